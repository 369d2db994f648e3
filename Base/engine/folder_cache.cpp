#include "folder_cache.h"

#include "disk.h"

#include <algorithm>

version_folder_cache::version_folder_cache() = default;

version_folder_cache::~version_folder_cache() = default;

void version_folder_cache::catch_up()
{
    if (!watch_)
        return;
    std::vector<file_system::folder_watch::change> told;
    std::vector<fs::path> mount_points;
    if (!watch_->changes(told, mount_points) || !parents_are_where_they_were()) {
        forget_all();
        return;
    }
    for (const fs::path& mount_point : mount_points)
        forget_what_a_mount_covers(mount_point);
    for (const auto& change : told) {
        if (auto folder = folder_by_watch_.find(change.id); folder != folder_by_watch_.end()) {
            forget(fs::path(*folder->second));
        } else if (auto parent = parent_by_watch_.find(change.id); parent != parent_by_watch_.end()) {
            // A name in the parent is a version folder; the parent itself
            // moving or changing its status concerns them all.
            if (change.name.empty()) {
                forget_all();
                return;
            }
            forget(parent->second / change.name);
        }
        // Anything else is about a watch already stopped.
    }
}

bool version_folder_cache::in_order_as_before(const fs::path& folder, std::int32_t version_count)
{
    auto known = folders_.find(folder.native());
    if (known == folders_.end() || known->second.version_count == listing_under_way ||
        known->second.version_count != version_count)
        return false;
    if (!known->second.watches.empty())
        return true;  // watched since before it was listed, and nothing told
    try {
        for (const auto& [path, stamp] : known->second.folders) {
            if (disk().stamp(path) != stamp)
                return false;
        }
    } catch (const fs::filesystem_error&) {
        return false;
    }
    return true;
}

void version_folder_cache::listing_begins(const fs::path& folder)
{
    forget(folder);
    if (!watch_asked_for_) {
        watch_ = disk().watch_folders();
        watch_asked_for_ = true;
    }
    if (!watch_ || !watch_parent(folder.parent_path()))
        return;
    file_stamp stamp;
    int id = watch_->watch(folder, stamp);
    if (id < 0)
        return;
    // In place at once, so that its watches can name it by the table's own key.
    auto placed = folders_.emplace(folder.native(), folder_state{listing_under_way, {{folder, stamp}}, {id}}).first;
    folder_by_watch_.emplace(id, &placed->first);
}

void version_folder_cache::remember(const fs::path& folder, const std::vector<fs::path>& files,
                                    const std::vector<fs::path>& sub_folders, std::int32_t version_count,
                                    std::int64_t listed_at)
{
    auto known = folders_.find(folder.native());
    if (known != folders_.end() && known->second.version_count == listing_under_way &&
        watch_sub_folders(known->first, known->second, sub_folders)) {
        if (sub_folders.empty() || listed_alike(folder, files, sub_folders))
            known->second.version_count = version_count;
        else
            forget(folder);
        return;
    }
    remember_by_stamps(folder, sub_folders, version_count, listed_at);
}

void version_folder_cache::forget(const fs::path& folder)
{
    auto known = folders_.find(folder.native());
    if (known == folders_.end())
        return;
    stop_watching(known->second.watches);
    folders_.erase(known);
}

// Adds a watch on each sub-folder to those of the folder; false when one
// cannot be had.
bool version_folder_cache::watch_sub_folders(const key& owner, folder_state& state,
                                             const std::vector<fs::path>& sub_folders)
{
    for (const fs::path& sub_folder : sub_folders) {
        file_stamp stamp;
        int id = watch_->watch(sub_folder, stamp);
        if (id < 0)
            return false;
        folder_by_watch_.emplace(id, &owner);
        state.watches.push_back(id);
        state.folders.emplace_back(sub_folder, stamp);
    }
    return true;
}

// Whether `folder` lists again as it did. Each sub-folder was watched only
// once it was listed: a change made to it in between shows here, and any
// later one is told.
bool version_folder_cache::listed_alike(const fs::path& folder, const std::vector<fs::path>& files,
                                        const std::vector<fs::path>& sub_folders)
{
    auto sorted = [](std::vector<fs::path> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    try {
        folder_listing again = disk().list_folder(folder);
        return sorted(again.files) == sorted(files) && sorted(again.sub_folders) == sorted(sub_folders);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void version_folder_cache::remember_by_stamps(const fs::path& folder, const std::vector<fs::path>& sub_folders,
                                              std::int32_t version_count, std::int64_t listed_at)
{
    forget(folder);
    folder_state state{version_count, {}, {}};
    state.folders.reserve(sub_folders.size() + 1);
    try {
        state.folders.emplace_back(folder, disk().stamp(folder));
        for (const fs::path& sub_folder : sub_folders)
            state.folders.emplace_back(sub_folder, disk().stamp(sub_folder));
    } catch (const fs::filesystem_error&) {
        return;  // a sub-folder went away while it was listed: list again
    }
    // Read once the stamps are taken: a clock set back during the listing
    // reads earlier now than when the listing began.
    std::int64_t trusted_before = std::min(listed_at, disk().clock_ns()) - racy_window_ns;
    for (const auto& [path, stamp] : state.folders) {
        if (stamp.modified_ns >= trusted_before || stamp.changed_ns >= trusted_before ||
            !keeps_exact_times(path, stamp))
            return;
    }
    folders_.emplace(folder.native(), std::move(state));
}

bool version_folder_cache::keeps_exact_times(const fs::path& folder, const file_stamp& stamp)
{
    // Asked once per device, not once per folder.
    auto known = exact_times_by_device_.find(stamp.device);
    if (known == exact_times_by_device_.end())
        known = exact_times_by_device_.emplace(stamp.device, disk().keeps_exact_times(folder)).first;
    return known->second;
}

bool version_folder_cache::watch_parent(const fs::path& parent)
{
    if (parents_.count(parent.native()) != 0)
        return true;
    file_stamp stamp;
    int id = watch_->watch(parent, stamp);
    if (id < 0)
        return false;
    parents_.emplace(parent.native(), parent_state{id, stamp});
    parent_by_watch_.emplace(id, parent);
    return true;
}

void version_folder_cache::stop_watching(const std::vector<int>& watches)
{
    for (int id : watches) {
        folder_by_watch_.erase(id);
        watch_->stop_watching(id);
    }
}

// Ends every watch at once by ending the system's watch itself: stopping
// each would queue an event for each, and with more of them than the system
// queues, that overflow would make the next catch_up forget everything
// again, and so at every Refresh. A watch is asked for anew when the next
// listing begins.
void version_folder_cache::forget_all()
{
    folders_.clear();
    folder_by_watch_.clear();
    parents_.clear();
    parent_by_watch_.clear();
    watch_.reset();
    watch_asked_for_ = false;
}

// A file system mounted or unmounted at `mount_point` changes what the
// paths through it lead to, and no watch tells of it. Below a folder that
// holds version folders, it concerns the version folder it lies in (or
// is): that one is listed again. At or above such a holding folder, it
// moves that folder's path, which parents_are_where_they_were sees; it
// concerns no other watched folder. Folders are known by their identity,
// since a mount point is named without links and ours may not be.
void version_folder_cache::forget_what_a_mount_covers(const fs::path& mount_point)
{
    fs::path below = mount_point.filename();
    fs::path above = mount_point.parent_path();
    while (!parents_.empty() && !above.empty()) {
        try {
            file_stamp stamp = disk().stamp(above);
            for (const auto& [path, parent] : parents_) {
                if (stamp.device == parent.stamp.device && stamp.inode == parent.stamp.inode)
                    forget(fs::path(path) / below);
            }
        } catch (const fs::filesystem_error&) {
            // Nothing is there to hold version folders.
        }
        if (!above.has_relative_path())
            break;  // the root
        below = above.filename();
        above = above.parent_path();
    }
}

// A watch follows its folder: should a path above a version folder lead
// elsewhere now (a parent renamed, another put in its place), the watches
// say nothing of what the paths hold.
bool version_folder_cache::parents_are_where_they_were()
{
    for (const auto& [path, parent] : parents_) {
        try {
            file_stamp now = disk().stamp(fs::path(path));
            if (now.device != parent.stamp.device || now.inode != parent.stamp.inode)
                return false;
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }
    return true;
}
