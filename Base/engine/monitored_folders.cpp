/*
 * Keeps one system watch for each folder monitored files lie in, and matches what it tells to
 * those files. follow_if_moved brings the folders and their watches in line with the records.
 * catch_up reads the watch, erases the unchanged marks of the files named, and queues the names
 * for a listener. by_watch_ and the watch numbers in folders_ must agree, so begin_watch and
 * end_watch change both together. When the told changes cannot be relied on, renew drops every
 * mark and watches each folder again.
 */
#include "monitored_folders.h"

#include "names.h"

#include <utility>

monitored_folders::monitored_folders() = default;

monitored_folders::~monitored_folders() = default;

void monitored_folders::take_joined(std::vector<fs::path>& joined)
{
    // Handed over once: the waiting list is emptied after the copy.
    joined.insert(joined.end(), joined_for_listener_.begin(), joined_for_listener_.end());
    joined_for_listener_.clear();
}

void monitored_folders::follow_if_moved(const std::vector<monitored_file>& files, std::uint64_t membership)
{
    // The stored membership starts at 0, so without followed_once_ a first call with membership 0
    // would return here and follow nothing.
    if (followed_once_ && membership == followed_membership_)
        return;
    std::vector<fs::path> joined;
    join(files, joined);
    if (listening_)
        joined_for_listener_.insert(joined_for_listener_.end(), joined.begin(), joined.end());
    // Set only after join returned: had it raised, the next call would try again.
    followed_membership_ = membership;
    followed_once_ = true;
}

void monitored_folders::join(const std::vector<monitored_file>& files, std::vector<fs::path>& joined)
{
    // Only the file lists are rebuilt; folders keep their watches. A list still empty after the
    // loop below marks a folder no record lies in any more.
    for (auto& [path, known] : folders_)
        known.files.clear();
    std::unordered_set<key> now_followed;
    std::vector<folder*> new_folders;
    for (const monitored_file& record : files) {
        fs::path parent = record.path.parent_path();
        // Pointers to the elements of an unordered_map survive rehashing, so new_folders and
        // by_watch_ may hold them while folders are added.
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
        // One key can stand for several records, such as "A.txt" and "a.txt" in a folder that
        // ignores case, so each key holds a list.
        in.files[name_key(in, record.path.filename())].push_back(record.path);
        now_followed.insert(record.path.native());
        // files_ still holds the set of the previous follow here, so only records new since then
        // count as joined.
        if (files_.count(record.path.native()) == 0)
            joined.push_back(record.path);
    }
    files_ = std::move(now_followed);
    // Marks of files no longer followed are dropped here, because end_watch below finds the
    // emptied folder's list without them. A file added again later thus starts unmarked.
    for (auto mark = unchanged_.begin(); mark != unchanged_.end();) {
        if (files_.count(mark->first) == 0)
            mark = unchanged_.erase(mark);
        else
            ++mark;
    }
    for (auto place = folders_.begin(); place != folders_.end();) {
        if (place->second.files.empty()) {
            // The watch ends before the entry is erased, or by_watch_ would keep a pointer to a
            // destroyed folder.
            end_watch(place->second);
            place = folders_.erase(place);
        } else {
            ++place;
        }
    }
    // Each new folder holds at least one file, so the loop above erased none of them and these
    // pointers are valid.
    for (folder* in : new_folders)
        begin_watch(*in);
}

bool monitored_folders::take_changes(std::vector<fs::path>& named)
{
    // Listening is turned on for this one read, so that catch_up queues the names even when no
    // listener is set.
    bool was_listening = listening_;
    listening_ = true;
    catch_up();
    listening_ = was_listening;
    named.insert(named.end(), named_for_listener_.begin(), named_for_listener_.end());
    named_for_listener_.clear();
    bool lost = lost_for_listener_;
    lost_for_listener_ = false;
    return !lost;
}

void monitored_folders::catch_up()
{
    if (!watch_)
        return;
    std::vector<file_system::folder_watch::change> told;
    std::vector<fs::path> mount_points;
    // Mount points are followed only when the read itself was complete; otherwise renew starts
    // everything over anyway.
    bool complete = watch_->changes(told, mount_points) && (mount_points.empty() || follow_mounts(mount_points));
    for (const auto& change : told) {
        if (!complete)
            break;
        auto watched = by_watch_.find(change.id);
        if (watched == by_watch_.end())
            continue;  // a watch already ended
        if (change.name.empty()) {
            complete = false;  // the folder itself moved, went or changed
            break;
        }
        const folder& in = *watched->second;
        auto files = in.files.find(name_key(in, change.name));
        if (files == in.files.end())
            continue;
        for (const fs::path& file : files->second) {
            // The mark goes whether or not anyone listens, since unchanged_since_look relies on
            // it.
            unchanged_.erase(file.native());
            if (listening_)
                named_for_listener_.push_back(file);
        }
    }
    if (complete)
        return;
    // Watched anew before any look, so that a change made while the looks
    // run is told.
    renew();
    if (listening_) {
        // Single names are pointless now: take_changes will return false, which asks for a look at
        // every file.
        named_for_listener_.clear();
        lost_for_listener_ = true;
    }
}

// A file system mounted, unmounted or moved somewhere can put another
// folder behind a watched path (then the path leads elsewhere, as after a
// folder above it was renamed), or another file behind a monitored file's
// own name (a mount on the file itself). False when a mount point cannot
// be looked at: then nothing is trusted.
bool monitored_folders::follow_mounts(const std::vector<fs::path>& mount_points)
{
    std::vector<fs::path> moved;
    // Folders whose path now leads elsewhere are watched anew first, so the loop below compares
    // against current places. A mount on /a/b is caught here when /a/b is watched; a mount on
    // /a/b/f.txt is caught below, through its parent /a/b.
    check_places(&moved);
    for (const fs::path& mount_point : mount_points) {
        file_stamp above;
        try {
            above = disk().stamp(mount_point.parent_path());
        } catch (const fs::filesystem_error& error) {
            if (is_not_found(error.code()))
                continue;  // nothing of ours is below a folder that is not there
            return false;
        }
        for (auto& [path, known] : folders_) {
            // Device and inode are compared rather than paths, so a folder reached by another
            // spelling still matches.
            if (known.watch == not_watched || known.place.device != above.device || known.place.inode != above.inode)
                continue;
            auto files = known.files.find(name_key(known, mount_point.filename()));
            if (files != known.files.end())
                moved.insert(moved.end(), files->second.begin(), files->second.end());
        }
    }
    for (const fs::path& file : moved) {
        unchanged_.erase(file.native());
        if (listening_)
            named_for_listener_.push_back(file);
    }
    return true;
}

void monitored_folders::set_listener(bool on)
{
    // Turning it on also starts with empty queues.
    listening_ = on;
    named_for_listener_.clear();
    joined_for_listener_.clear();
    lost_for_listener_ = false;
}

bool monitored_folders::unchanged_since_look(const fs::path& file, std::int32_t write_time) const
{
    // The time must match as well: a file marked at 100 whose record says 0 still needs a look.
    auto mark = unchanged_.find(file.native());
    return mark != unchanged_.end() && mark->second == write_time;
}

void monitored_folders::looked_at(const fs::path& file, std::int32_t write_time)
{
    // A mark is worth something only if a later write would be told, so nothing is noted without a
    // watch that tells writes at once.
    if (watch_ && watch_->tells_writes_at_once() && folder_watched(file))
        unchanged_[file.native()] = write_time;
}

bool monitored_folders::folder_watched(const fs::path& file) const
{
    auto in = folders_.find(file.parent_path().native());
    return in != folders_.end() && in->second.watch != not_watched;
}

void monitored_folders::forget_looks_in(const folder& in)
{
    if (unchanged_.empty())
        return;
    for (const auto& [name, named] : in.files)
        for (const fs::path& file : named)
            unchanged_.erase(file.native());
}

// Ending the system's watch ends every folder's at once: ending each would
// queue one more event per folder, enough to overflow the queue again.
void monitored_folders::renew()
{
    // Cleared before the new watch hands out numbers, so that none is looked up as a folder of the
    // old one.
    by_watch_.clear();
    unchanged_.clear();
    watch_.reset();
    // Makes the first begin_watch below ask the system for a new watch.
    watch_asked_for_ = false;
    for (auto& [path, known] : folders_) {
        known.watch = not_watched;
        begin_watch(known);
    }
}

void monitored_folders::check_places(std::vector<fs::path>* to_look_at)
{
    for (auto& [path, known] : folders_) {
        // Unwatched folders are left to try_unwatched_again.
        if (known.watch == not_watched || still_in_place(known))
            continue;
        end_watch(known);  // and the looks at its files with it
        begin_watch(known);
        if (to_look_at != nullptr)
            add_files_of(known, *to_look_at);
    }
}

void monitored_folders::try_unwatched_again(std::vector<fs::path>* to_look_at)
{
    for (auto& [path, known] : folders_) {
        if (known.watch != not_watched)
            continue;
        // The watch is tried before the files are listed, so a change made while the caller looks
        // at them is told if it took.
        begin_watch(known);
        if (to_look_at != nullptr)
            add_files_of(known, *to_look_at);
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
        // An inode number is unique only within its device, so both must match. A path that cannot
        // be read counts as moved.
        file_stamp now = disk().stamp(watched.path);
        return now.device == watched.place.device && now.inode == watched.place.inode;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void monitored_folders::begin_watch(folder& watched)
{
    // Asked for once: a null answer stays until renew clears the flag, and until then every folder
    // remains unwatched.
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
    // Any negative number becomes not_watched, so the other methods need to test for that one
    // value only.
    if (watched.watch < 0)
        watched.watch = not_watched;
    else
        by_watch_[watched.watch] = &watched;
}

void monitored_folders::end_watch(folder& watched)
{
    if (watched.watch == not_watched)
        return;
    // A mark holds only while its folder is watched, so the marks go with the watch.
    forget_looks_in(watched);
    // Changes still queued under this number then find no folder, and catch_up skips them.
    by_watch_.erase(watched.watch);
    if (watch_)
        watch_->stop_watching(watched.watch);
    watched.watch = not_watched;
}

monitored_folders::key monitored_folders::name_key(const folder& in, const fs::path& name) const
{
    // Stored names and told names both pass through here with the same folder's flag; keys made in
    // different ways would never meet.
    return in.names_ignore_case ? file_name_key_ignoring_case(name) : file_name_key(name);
}
