#include "folder_cache.h"

bool version_folder_cache::in_order_as_before(const fs::path& folder, std::int32_t version_count)
{
    auto known = folders_.find(folder.native());
    if (known == folders_.end() || known->second.version_count != version_count)
        return false;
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
    folder_state state{version_count, {}};
    state.folders.reserve(sub_folders.size() + 1);
    try {
        state.folders.emplace_back(folder, disk().stamp(folder));
        for (const fs::path& sub_folder : sub_folders)
            state.folders.emplace_back(sub_folder, disk().stamp(sub_folder));
    } catch (const fs::filesystem_error&) {
        return;  // a sub-folder went away while it was listed: list again
    }
    for (const auto& [path, stamp] : state.folders) {
        if (stamp.modified_ns >= listed_at - racy_window_ns || stamp.changed_ns >= listed_at - racy_window_ns)
            return;
        if (!keeps_exact_times(path, stamp))
            return;
    }
    folders_.emplace(folder.native(), std::move(state));
}

void version_folder_cache::forget(const fs::path& folder)
{
    folders_.erase(folder.native());
}

bool version_folder_cache::keeps_exact_times(const fs::path& folder, const file_stamp& stamp)
{
    // Asked once per device, not once per folder.
    auto known = exact_times_by_device_.find(stamp.device);
    if (known == exact_times_by_device_.end())
        known = exact_times_by_device_.emplace(stamp.device, disk().keeps_exact_times(folder)).first;
    return known->second;
}
