// Remembers, in memory only, which version folders were found in order at
// their last listing, so that Refresh lists a folder again only when it can
// have changed. Where the system tells of changes to folders, a folder it
// told nothing of needs no look at all; elsewhere one look at the folder and
// at each of its sub-folders tells whether a name was added, removed or
// renamed in any of them since.
#pragma once

#include "disk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class version_folder_cache {
public:
    version_folder_cache();
    ~version_folder_cache();
    version_folder_cache(const version_folder_cache&) = delete;
    version_folder_cache& operator=(const version_folder_cache&) = delete;

    // Takes in what the system told of the watched folders since the last
    // call, forgetting each folder it names. Called once at the start of
    // each Refresh, before in_order_as_before: a change told later shows at
    // the next Refresh, as if it came just after this one's listing.
    void catch_up();

    // True when the listing of `folder` begun at a remembered moment found it
    // in order with `version_count` versions, and neither the folder nor any
    // of its sub-folders has changed since. Never raises: a folder that
    // cannot be looked at is simply listed.
    bool in_order_as_before(const fs::path& folder, std::int32_t version_count);

    // Called just before `folder` is listed: it is watched from here on
    // where the system can, so that a change made while it is listed is
    // told. Unless remember follows, forget must.
    void listing_begins(const fs::path& folder);

    // Notes that the listing of `folder` begun at `listed_at`
    // (disk().clock_ns(), read before listing_begins) found it in order:
    // `files` and `sub_folders` as the listing gave them, `version_count`
    // versions. Sub-folders are watched too, each after it was listed, so a
    // folder that has any is listed once more to be sure that nothing
    // changed before its watch began. Where the system cannot watch them
    // all, the folder and its sub-folders are stamped instead, after the
    // listing: a change made meanwhile carries a time after `listed_at`, by
    // the clock as it ran then or, should it have been set back, as it runs
    // once they are stamped; the later stamp rule never trusts such times.
    // Not remembered then when any time lies too close to the earlier of
    // the two (a change in the same tick of the file system's clock would
    // not move it), or on a file system whose times cannot be trusted.
    void remember(const fs::path& folder, const std::vector<fs::path>& files,
                  const std::vector<fs::path>& sub_folders, std::int32_t version_count, std::int64_t listed_at);

    // The folder is changed by the program itself, or no longer a record's:
    // list it next time, and stop watching it meanwhile.
    void forget(const fs::path& folder);

    // Times closer to the start of a listing than this are not trusted. It
    // covers the kernel's coarse clock, file systems that keep whole seconds
    // and FAT's two-second steps.
    static constexpr std::int64_t racy_window_ns = 2'000'000'000;

private:
    using key = fs::path::string_type;
    struct folder_state {
        std::int32_t version_count = 0;
        std::vector<std::pair<fs::path, file_stamp>> folders;  // the folder first
        // One per entry of `folders` when the system watches them all; then
        // the stamps need no look while nothing is told.
        std::vector<int> watches;
    };
    // A folder that holds version folders: a change of one of its names
    // concerns the version folder of that name.
    struct parent_state {
        int watch;
        file_stamp stamp;  // which folder its path led to
    };

    // The count of a folder whose listing is under way: never in order.
    static constexpr std::int32_t listing_under_way = -1;

    bool keeps_exact_times(const fs::path& folder, const file_stamp& stamp);
    bool watch_sub_folders(const key& owner, folder_state& state, const std::vector<fs::path>& sub_folders);
    bool listed_alike(const fs::path& folder, const std::vector<fs::path>& files,
                      const std::vector<fs::path>& sub_folders);
    void remember_by_stamps(const fs::path& folder, const std::vector<fs::path>& sub_folders,
                            std::int32_t version_count, std::int64_t listed_at);
    bool watch_parent(const fs::path& parent);
    void stop_watching(const std::vector<int>& watches);
    void forget_all();
    void forget_what_a_mount_covers(const fs::path& mount_point);
    bool parents_are_where_they_were();

    std::unordered_map<key, folder_state> folders_;
    std::unordered_map<std::uint64_t, bool> exact_times_by_device_;

    std::unique_ptr<file_system::folder_watch> watch_;
    bool watch_asked_for_ = false;
    // A version folder's or sub-folder's watch: the key of that version
    // folder in folders_ (whose keys stay where they are while it lives).
    std::unordered_map<int, const key*> folder_by_watch_;
    std::unordered_map<key, parent_state> parents_;
    std::unordered_map<int, fs::path> parent_by_watch_;
};
