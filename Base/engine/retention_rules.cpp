// The rules apply one after another to each file (the bands, then runs of
// identical content, then the per-file limit), then the total limit across
// files; the whole is repeated until nothing more goes, since a removal can
// make two identical versions neighbours.
#include "retention_rules.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace {

struct candidate {
    const version_facts* facts;
    bool stays = true;
};

bool protected_version(const std::vector<candidate>& sorted, size_t at)
{
    return sorted[at].facts->labelled || at + 1 == sorted.size();
}

// Which band a version's age puts it in, and which of the band's hours, days
// or weeks it was saved in. Weeks begin on Monday (1970-01-01 was a
// Thursday). Times are UTC: the rules never depend on the zone the program
// runs in.
std::pair<int, std::int64_t> band_and_slot(std::int64_t saved_time, std::int64_t now)
{
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
    std::int64_t age = now - saved_time;
    if (age < keep_hourly_for)
        return {1, floor_div(saved_time, 3600)};
    if (age < keep_daily_for)
        return {2, floor_div(saved_time, 86400)};
    return {3, floor_div(saved_time + 3 * 86400, 7 * 86400)};
}

void thin_bands(std::vector<candidate>& sorted, const retention_choice& choice, std::int64_t now)
{
    // The newest (by saved time, then number) of each slot.
    std::map<std::pair<int, std::int64_t>, size_t> newest_of_slot;
    for (size_t at = 0; at < sorted.size(); ++at) {
        if (!sorted[at].stays || now - sorted[at].facts->saved_time < keep_all_for)
            continue;
        auto slot = band_and_slot(sorted[at].facts->saved_time, now);
        auto found = newest_of_slot.find(slot);
        if (found == newest_of_slot.end() || sorted[found->second].facts->saved_time <= sorted[at].facts->saved_time)
            newest_of_slot[slot] = at;
    }
    const std::int64_t too_old = static_cast<std::int64_t>(choice.none_older_than_days) * 86400;
    for (size_t at = 0; at < sorted.size(); ++at) {
        if (!sorted[at].stays || protected_version(sorted, at))
            continue;
        std::int64_t age = now - sorted[at].facts->saved_time;
        if (too_old > 0 && age > too_old) {
            sorted[at].stays = false;
            continue;
        }
        if (age < keep_all_for)
            continue;
        if (newest_of_slot.at(band_and_slot(sorted[at].facts->saved_time, now)) != at)
            sorted[at].stays = false;
    }
}

// Of a run of neighbours holding the same bytes, the newest stays (and the
// labelled ones).
void keep_newest_of_identical_runs(std::vector<candidate>& sorted)
{
    size_t next = sorted.size();
    for (size_t at = sorted.size(); at-- > 0;) {
        if (!sorted[at].stays)
            continue;
        if (next < sorted.size() && sorted[next].facts->content == sorted[at].facts->content &&
            !protected_version(sorted, at))
            sorted[at].stays = false;
        else
            next = at;
    }
}

void keep_at_most(std::vector<candidate>& sorted, std::int32_t most)
{
    if (most <= 0)
        return;
    std::int64_t staying = std::count_if(sorted.begin(), sorted.end(), [](const candidate& c) { return c.stays; });
    for (size_t at = 0; at < sorted.size() && staying > most; ++at) {
        if (sorted[at].stays && !protected_version(sorted, at)) {
            sorted[at].stays = false;
            --staying;
        }
    }
}

void keep_within_total(std::vector<std::vector<candidate>>& all, const std::vector<file_versions>& files,
                       std::uint64_t most_bytes)
{
    if (most_bytes == 0)
        return;
    std::uint64_t total = 0;
    struct removable {
        std::int64_t saved_time;
        const std::string* key;
        std::int32_t number;
        candidate* version;
    };
    std::vector<removable> oldest_first;
    for (size_t file = 0; file < all.size(); ++file) {
        for (size_t at = 0; at < all[file].size(); ++at) {
            candidate& version = all[file][at];
            if (!version.stays)
                continue;
            total += version.facts->size;
            if (!protected_version(all[file], at))
                oldest_first.push_back({version.facts->saved_time, &files[file].key, version.facts->number, &version});
        }
    }
    if (total <= most_bytes)
        return;
    std::sort(oldest_first.begin(), oldest_first.end(), [](const removable& a, const removable& b) {
        return std::tie(a.saved_time, *a.key, a.number) < std::tie(b.saved_time, *b.key, b.number);
    });
    for (removable& version : oldest_first) {
        if (total <= most_bytes)
            break;
        version.version->stays = false;
        total -= version.version->facts->size;
    }
}

// What still stays, in number order, as the next round's input.
std::vector<candidate> survivors(const std::vector<candidate>& sorted)
{
    std::vector<candidate> kept;
    for (const candidate& version : sorted)
        if (version.stays)
            kept.push_back({version.facts, true});
    return kept;
}

}  // namespace

bool any_rule_on(const retention_choice& choice)
{
    return choice.thin_out || choice.most_versions_per_file > 0 || choice.most_bytes_total > 0;
}

std::vector<std::vector<std::int32_t>> versions_that_stay(const std::vector<file_versions>& files,
                                                          const retention_choice& choice, std::int64_t now)
{
    std::vector<std::vector<candidate>> all(files.size());
    for (size_t file = 0; file < files.size(); ++file) {
        for (const version_facts& version : files[file].versions)
            all[file].push_back({&version, true});
        std::sort(all[file].begin(), all[file].end(),
                  [](const candidate& a, const candidate& b) { return a.facts->number < b.facts->number; });
    }
    if (any_rule_on(choice)) {
        // Every round but the last removes at least one version.
        for (bool removed = true; removed;) {
            for (std::vector<candidate>& sorted : all) {
                if (choice.thin_out)
                    thin_bands(sorted, choice, now);
                keep_newest_of_identical_runs(sorted);
                keep_at_most(sorted, choice.most_versions_per_file);
            }
            keep_within_total(all, files, choice.most_bytes_total);
            removed = false;
            for (std::vector<candidate>& sorted : all) {
                std::vector<candidate> kept = survivors(sorted);
                removed = removed || kept.size() != sorted.size();
                sorted = std::move(kept);
            }
        }
    }
    std::vector<std::vector<std::int32_t>> staying(files.size());
    for (size_t file = 0; file < files.size(); ++file)
        for (const candidate& version : all[file])
            staying[file].push_back(version.facts->number);
    return staying;
}
