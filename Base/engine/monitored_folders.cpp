#include "monitored_folders.h"

#include "names.h"

#include <utility>

monitored_folders::monitored_folders() = default;

monitored_folders::~monitored_folders() = default;

void monitored_folders::follow(const std::vector<monitored_file>& files, std::vector<fs::path>& joined)
{
    for (auto& [path, known] : folders_)
        known.files.clear();
    std::unordered_set<key> now_followed;
    std::vector<folder*> new_folders;
    for (const monitored_file& record : files) {
        fs::path parent = record.path.parent_path();
        auto [place, added] = folders_.try_emplace(parent.native());
        folder& in = place->second;
        if (added) {
            in.path = parent;
            try {
                in.names_ignore_case = disk().names_ignore_case(parent);
            } catch (const fs::filesystem_error&) {
                in.names_ignore_case = false;  // a name told in another case is then missed
            }
            new_folders.push_back(&in);
        }
        in.files[name_key(in, record.path.filename())].push_back(record.path);
        now_followed.insert(record.path.native());
        if (files_.count(record.path.native()) == 0)
            joined.push_back(record.path);
    }
    files_ = std::move(now_followed);
    for (auto place = folders_.begin(); place != folders_.end();) {
        if (place->second.files.empty()) {
            end_watch(place->second);
            place = folders_.erase(place);
        } else {
            ++place;
        }
    }
    for (folder* in : new_folders)
        begin_watch(*in);
}

bool monitored_folders::take_changes(std::vector<fs::path>& named)
{
    if (!watch_)
        return true;
    std::vector<file_system::folder_watch::change> told;
    std::vector<fs::path> mount_points;
    if (!watch_->changes(told, mount_points) || !mount_points.empty())
        return false;
    for (const auto& change : told) {
        auto watched = by_watch_.find(change.id);
        if (watched == by_watch_.end())
            continue;  // a watch already ended
        if (change.name.empty())
            return false;  // the folder itself moved, went or changed
        const folder& in = *watched->second;
        auto files = in.files.find(name_key(in, change.name));
        if (files != in.files.end())
            named.insert(named.end(), files->second.begin(), files->second.end());
    }
    return true;
}

// Ending the system's watch ends every folder's at once: ending each would
// queue one more event per folder, enough to overflow the queue again.
void monitored_folders::renew()
{
    by_watch_.clear();
    watch_.reset();
    watch_asked_for_ = false;
    for (auto& [path, known] : folders_) {
        known.watch = not_watched;
        begin_watch(known);
    }
}

void monitored_folders::check_places(std::vector<fs::path>& to_look_at)
{
    for (auto& [path, known] : folders_) {
        if (known.watch != not_watched && still_in_place(known))
            continue;
        end_watch(known);
        begin_watch(known);
        add_files_of(known, to_look_at);
    }
}

std::vector<fs::path> monitored_folders::all_files() const
{
    std::vector<fs::path> files;
    for (const auto& [path, known] : folders_)
        add_files_of(known, files);
    return files;
}

void monitored_folders::add_files_of(const folder& in, std::vector<fs::path>& files)
{
    for (const auto& [name, named] : in.files)
        files.insert(files.end(), named.begin(), named.end());
}

bool monitored_folders::still_in_place(const folder& watched) const
{
    try {
        file_stamp now = disk().stamp(watched.path);
        return now.device == watched.place.device && now.inode == watched.place.inode;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void monitored_folders::begin_watch(folder& watched)
{
    if (!watch_asked_for_) {
        watch_ = disk().watch_folders();
        watch_asked_for_ = true;
    }
    watched.watch = not_watched;
    if (watch_) {
        try {
            watched.watch = watch_->watch(watched.path, watched.place);
        } catch (const fs::filesystem_error&) {
            watched.watch = not_watched;
        }
    }
    if (watched.watch < 0)
        watched.watch = not_watched;
    else
        by_watch_[watched.watch] = &watched;
}

void monitored_folders::end_watch(folder& watched)
{
    if (watched.watch == not_watched)
        return;
    by_watch_.erase(watched.watch);
    if (watch_)
        watch_->stop_watching(watched.watch);
    watched.watch = not_watched;
}

monitored_folders::key monitored_folders::name_key(const folder& in, const fs::path& name) const
{
    return in.names_ignore_case ? file_name_key_ignoring_case(name) : file_name_key(name);
}
