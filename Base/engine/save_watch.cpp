/*
 * Holds one entry per changed file, restarted by each further change, until a poll finds it quiet
 * long enough and hands it over.
 */
#include "save_watch.h"

#include <algorithm>
#include <utility>

void save_watch::note(const fs::path& file, std::int64_t now)
{
    pending& entry = last_change_[file.native()];
    entry.file = file;
    entry.since = now;
}

std::vector<fs::path> save_watch::take_quiet(std::int64_t now, std::int64_t quiet_ns)
{
    std::vector<pending> quiet;
    for (auto entry = last_change_.begin(); entry != last_change_.end();) {
        if (now - entry->second.since >= quiet_ns) {
            quiet.push_back(std::move(entry->second));
            // Erasing gives the next entry, so only the other branch advances.
            entry = last_change_.erase(entry);
        } else {
            ++entry;
        }
    }
    // The map has no useful order; equal instants stay in whatever order it gave.
    std::stable_sort(quiet.begin(), quiet.end(),
                     [](const pending& a, const pending& b) { return a.since < b.since; });
    std::vector<fs::path> files;
    for (pending& entry : quiet)
        files.push_back(std::move(entry.file));
    return files;
}
