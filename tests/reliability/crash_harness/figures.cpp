/*
 * Keeps named counters in order of first use, and the first ten problem texts.
 */
#include "figures.h"

namespace crash_harness {

void figures::problem(long kill, const std::string& text)
{
    if (first_problems.size() < 10)
        first_problems.push_back("kill " + std::to_string(kill) + ": " + text);
}

long& figures::entry(std::vector<std::pair<std::string, long>>& list, const std::string& name)
{
    for (auto& each : list)
        if (each.first == name)
            return each.second;
    // Growing the vector can invalidate references returned earlier, so use each one at once.
    list.emplace_back(name, 0);
    return list.back().second;
}

}  // namespace crash_harness
