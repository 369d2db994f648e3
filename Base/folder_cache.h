// Remembers, in memory only, which version folders were found in order at
// their last listing, so that Refresh lists a folder again only when it can
// have changed: one look at the folder and at each of its sub-folders tells
// whether a name was added, removed or renamed in any of them since.
#pragma once

#include "platform.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class version_folder_cache {
public:
    // True when the listing of `folder` begun at a remembered moment found it
    // in order with `version_count` versions, and neither the folder nor any
    // of its sub-folders has changed since. Never raises: a folder that
    // cannot be looked at is simply listed.
    bool in_order_as_before(const fs::path& folder, std::int32_t version_count);

    // Notes that the listing begun at `listed_at` (disk().clock_ns(), read
    // before the listing started) found `folder` in order with
    // `version_count` versions. The folder and its sub-folders are stamped
    // now, after the listing: a change made meanwhile carries a time after
    // `listed_at`, which this rule never trusts. Not remembered when any
    // time lies too close to `listed_at` (a change in the same tick of the
    // file system's clock would not move it), or on a file system whose
    // times cannot be trusted at all.
    void remember(const fs::path& folder, const std::vector<fs::path>& sub_folders, std::int32_t version_count,
                  std::int64_t listed_at);

    // The folder is changed by the program itself: list it next time.
    void forget(const fs::path& folder);

    // Times closer to the start of a listing than this are not trusted. It
    // covers the kernel's coarse clock, file systems that keep whole seconds
    // and FAT's two-second steps.
    static constexpr std::int64_t racy_window_ns = 2'000'000'000;

private:
    struct folder_state {
        std::int32_t version_count = 0;
        std::vector<std::pair<fs::path, file_stamp>> folders;  // the folder first
    };
    bool keeps_exact_times(const fs::path& folder, const file_stamp& stamp);

    std::unordered_map<fs::path::string_type, folder_state> folders_;
    std::unordered_map<std::uint64_t, bool> exact_times_by_device_;
};
