// Which of the versions stay when the person bounds what they may take: one
// pure function from every file's versions, the chosen rules and the
// present instant to the versions that stay. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the rules know of one version.
struct version_facts {
    std::int32_t number = 0;
    // The version's own write time, in seconds since 1970: the instant the
    // person saved that state.
    std::int64_t saved_time = 0;
    std::uint64_t size = 0;
    bool labelled = false;
    // Two versions next to each other (by number) with the same value hold
    // the same bytes; any value will do, as long as neighbours that differ
    // carry different ones.
    std::uint64_t content = 0;
};

// One monitored file's versions, in any order. The key names the file (its
// version folder, say): it breaks ties between files so that the outcome
// never depends on the order files are given in.
struct file_versions {
    std::string key;
    std::vector<version_facts> versions;
};

// The rules the person chose; with every one off, every version stays.
struct retention_choice {
    // Every version of the last day, then the newest of each hour for a
    // week, of each day for a month, of each week after that.
    bool thin_out = false;
    // With thin_out: versions older than this many days go (0: none go for
    // their age alone).
    std::int32_t none_older_than_days = 0;
    // Keep at most this many versions of each file (0: no limit).
    std::int32_t most_versions_per_file = 0;
    // All versions together take at most this many bytes (0: no limit).
    std::uint64_t most_bytes_total = 0;
};

bool any_rule_on(const retention_choice& choice);

// The bands of "Thin out older versions", by a version's age in seconds.
constexpr std::int64_t keep_all_for = 24 * 3600;
constexpr std::int64_t keep_hourly_for = 7 * 24 * 3600;
constexpr std::int64_t keep_daily_for = 30 * 24 * 3600;

// For each file given, in the same order, the numbers of the versions that
// stay, lowest first. Whatever the rules, the newest version of each file
// and every labelled version stay. Running it again on what stays, at the
// same instant, removes nothing more.
std::vector<std::vector<std::int32_t>> versions_that_stay(const std::vector<file_versions>& files,
                                                          const retention_choice& choice, std::int64_t now);
