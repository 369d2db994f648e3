// The results of one run and the two tables printed from them: every
// workload at every size against its baseline and its peer, and how each
// cost grows with the number of files.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

const double not_measured = std::nan("");

enum class unit { seconds, mebibytes };

struct measurement {
    std::string workload;
    int files = 0;
    unit kind = unit::seconds;
    double ours = not_measured;
    double baseline = not_measured;
    double peer = not_measured;
};

class report {
public:
    void add(const measurement& result) { results_.push_back(result); }
    void print_table(std::ostream& out) const;
    // For each workload, the cost per file at each size and the exponent k
    // of cost ~ files^k between the smallest and the largest size (1 means
    // linear; fixed costs such as fsyncs pull it below 1).
    void print_growth(std::ostream& out) const;
    // A line printed after the tables.
    void note(const std::string& text) { notes_.push_back(text); }
    void print_notes(std::ostream& out) const;

private:
    std::vector<std::string> workloads() const;
    std::vector<measurement> results_;
    std::vector<std::string> notes_;
};

// The fastest of several runs: on a shared machine every disturbance adds
// time, so the minimum is the steadiest estimate of what the work costs.
std::string format_value(double value, unit kind);

double fastest(const std::vector<double>& values);
