#include "folder_cache.h"

version_folder_cache::version_folder_cache() = default;

version_folder_cache::~version_folder_cache() = default;

void version_folder_cache::catch_up()
{
    if (!watch_)
        return;
    std::vector<file_system::folder_watch::change> told;
    if (!watch_->changes(told) || !parents_are_where_they_were()) {
        forget_all();
        return;
    }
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
    if (known == folders_.end() || known->second.version_count != version_count)
        return false;
    if (!known->second.watches.empty())
        return true;  // watched since it was stamped, and nothing told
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

void version_folder_cache::remember(const fs::path& folder, const std::vector<fs::path>& sub_folders,
                                    std::int32_t version_count, std::int64_t listed_at)
{
    forget(folder);
    // In place at once, so that its watches can name it by the table's own key.
    auto placed = folders_.emplace(folder.native(), folder_state{version_count, {}, {}}).first;
    folder_state& state = placed->second;
    state.folders.reserve(sub_folders.size() + 1);
    state.folders.emplace_back(folder, file_stamp{});
    for (const fs::path& sub_folder : sub_folders)
        state.folders.emplace_back(sub_folder, file_stamp{});
    state.watches = watch_all(placed->first, state);
    try {
        if (state.watches.empty()) {
            for (auto& [path, stamp] : state.folders)
                stamp = disk().stamp(path);
        }
    } catch (const fs::filesystem_error&) {
        forget(folder);  // a sub-folder went away while it was listed: list again
        return;
    }
    for (const auto& [path, stamp] : state.folders) {
        if (stamp.modified_ns >= listed_at - racy_window_ns || stamp.changed_ns >= listed_at - racy_window_ns ||
            !keeps_exact_times(path, stamp)) {
            forget(folder);
            return;
        }
    }
}

void version_folder_cache::forget(const fs::path& folder)
{
    auto known = folders_.find(folder.native());
    if (known == folders_.end())
        return;
    stop_watching(known->second.watches);
    folders_.erase(known);
}

bool version_folder_cache::keeps_exact_times(const fs::path& folder, const file_stamp& stamp)
{
    // Asked once per device, not once per folder.
    auto known = exact_times_by_device_.find(stamp.device);
    if (known == exact_times_by_device_.end())
        known = exact_times_by_device_.emplace(stamp.device, disk().keeps_exact_times(folder)).first;
    return known->second;
}

// Watches the folder, its sub-folders and the folder that holds it, filling
// in the stamps of what is watched; nothing is watched, and the stamps are
// left to the caller, unless all of them can be.
std::vector<int> version_folder_cache::watch_all(const key& owner, folder_state& state)
{
    if (!watch_asked_for_) {
        watch_ = disk().watch_folders();
        watch_asked_for_ = true;
    }
    if (!watch_ || !watch_parent(state.folders.front().first.parent_path()))
        return {};
    std::vector<int> watches;
    for (auto& [path, stamp] : state.folders) {
        int id = watch_->watch(path, stamp);
        if (id < 0) {
            stop_watching(watches);
            return {};
        }
        folder_by_watch_.emplace(id, &owner);
        watches.push_back(id);
    }
    return watches;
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

void version_folder_cache::forget_all()
{
    for (const auto& [path, state] : folders_)
        stop_watching(state.watches);
    folders_.clear();
    for (const auto& [id, parent] : parent_by_watch_)
        watch_->stop_watching(id);
    parent_by_watch_.clear();
    parents_.clear();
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
