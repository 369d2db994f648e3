// Figures: what the kills found, counted for the report.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace crash_harness {

struct figures {
    long kills = 0;
    std::map<std::string, long> kills_per_step;
    // Defects, in the order they are printed; any non-zero one fails the run.
    std::vector<std::pair<std::string, long>> defects;
    // Facts worth printing that are not defects.
    std::vector<std::pair<std::string, long>> notes;
    std::vector<std::string> first_problems;  // the first few, in words

    long& defect(const std::string& name) { return entry(defects, name); }
    long& note(const std::string& name) { return entry(notes, name); }
    void problem(long kill, const std::string& text);

private:
    static long& entry(std::vector<std::pair<std::string, long>>& list, const std::string& name);
};

}  // namespace crash_harness
