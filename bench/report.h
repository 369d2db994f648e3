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

// One value per round for each contender; the rounds are interleaved, so
// values at the same index were measured side by side, and their ratio is
// taken within that round.
struct measurement {
    std::string workload;
    int files = 0;  // or, for a versions sweep, versions kept per file
    unit kind = unit::seconds;
    std::vector<double> ours;
    std::vector<double> baseline;
    std::vector<double> peer;
};

class report {
public:
    void add(const measurement& result) { results_.push_back(result); }
    void print_table(std::ostream& out) const;
    // For each workload, the median cost per file at each size and the
    // exponent k of cost ~ size^k between the smallest and the largest size
    // (1 means linear; fixed costs such as fsyncs pull it below 1).
    void print_growth(std::ostream& out) const;
    // A line printed after the tables.
    void note(const std::string& text) { notes_.push_back(text); }
    void print_notes(std::ostream& out) const;

private:
    std::vector<std::string> workloads() const;
    std::vector<measurement> results_;
    std::vector<std::string> notes_;
};

std::string format_value(double value, unit kind);

// The median of the values (not_measured when there are none).
double median(std::vector<double> values);
// Round by round, ours / other (empty when either is missing).
std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& other);
