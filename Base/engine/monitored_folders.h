// The folders the monitored files lie in, each watched once for every
// record in it. The folder is watched rather than the file: an editor that
// saves by renaming a new file over the old one would leave a watch on the
// file itself on a file that no longer has the name.
//
// The watches serve two readers: automatic capture, which captures what
// they name, and Refresh, which needs no look at a file they told nothing
// of since its last look (see unchanged_since_look). Both take what the
// system told through catch_up, so neither misses what the other took.
#pragma once

#include "disk.h"
#include "monitored_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class monitored_folders {
public:
    monitored_folders();
    ~monitored_folders();
    monitored_folders(const monitored_folders&) = delete;
    monitored_folders& operator=(const monitored_folders&) = delete;

    // Follows `files` when their membership moved since the last follow
    // (core::membership_changes): a folder a record lies in is watched, one
    // none lies in any more is not. While a listener is on, the records not
    // followed before wait for take_joined: whatever changed before their
    // folder's watch began was told to no one.
    void follow_if_moved(const std::vector<monitored_file>& files, std::uint64_t membership);
    void take_joined(std::vector<fs::path>& joined);

    // Takes in what the system told since the last call: each monitored
    // file a change named goes into `named`. False when silence no longer
    // means anything: the queue overflowed, a watched folder moved or went,
    // or a file system was mounted or unmounted somewhere. Then renew the
    // watches and look at every file.
    bool take_changes(std::vector<fs::path>& named);

    // Reads what the system told since the last read, for both readers:
    // each file named loses its mark of being unchanged; so does every file
    // when silence no longer means anything, and then every folder is
    // watched anew at once. While a listener is on, what was named (and
    // whether everything must be looked at) waits for take_changes.
    void catch_up();
    // Whether take_changes keeps what catch_up read for it (automatic
    // capture is on); off drops whatever waited.
    void set_listener(bool on);
    // Whether the record at `file` needs no look: the last look at it found
    // it at `write_time`, a plain file with no other name, in a folder
    // watched since before that look, and nothing was told of it since.
    // Valid right after catch_up (and check_places, at the interval the
    // caller chooses); a change told later shows at the next catch_up.
    bool unchanged_since_look(const fs::path& file, std::int32_t write_time) const;
    // Notes that a look begun after the last catch_up found the file at
    // `write_time`, a regular file with one name (a file with other names
    // can be written through a name in a folder no watch covers; a link,
    // through its target). Nothing is noted when its folder is not watched.
    void looked_at(const fs::path& file, std::int32_t write_time);
    // Whether the folder `file` lies in is watched now, so that a look at
    // it may be noted.
    bool folder_watched(const fs::path& file) const;

    // Every folder watched anew, through a new watch of the system's.
    void renew();

    // What no watch tells: a watched folder's path that leads elsewhere now
    // (a folder above it renamed, another put in its place) or nowhere.
    // Each such folder is watched anew where its path leads, and its files
    // go into `to_look_at` (unless null: Refresh looks at every file not
    // marked unchanged anyway). One look per watched folder: meant for a long
    // interval, not every step.
    void check_places(std::vector<fs::path>* to_look_at);
    // Each folder not watched is tried again (it may be back, or the
    // watches others held freed); the files of every such folder, watched
    // now or still not, go into `to_look_at`.
    void try_unwatched_again(std::vector<fs::path>* to_look_at);

    // Every monitored file followed.
    std::vector<fs::path> all_files() const;

private:
    using key = fs::path::string_type;
    static constexpr int not_watched = -1;
    struct folder {
        fs::path path;
        int watch = not_watched;
        file_stamp place;  // of the folder watched, as its watch began
        bool names_ignore_case = false;
        // The monitored files in it by the key of their name.
        std::unordered_map<key, std::vector<fs::path>> files;
    };

    void begin_watch(folder& watched);
    void end_watch(folder& watched);
    bool still_in_place(const folder& watched) const;
    static void add_files_of(const folder& in, std::vector<fs::path>& files);
    key name_key(const folder& in, const fs::path& name) const;

    std::unordered_map<key, folder> folders_;
    std::unordered_map<int, folder*> by_watch_;
    std::unordered_set<key> files_;
    void forget_looks_in(const folder& in);
    bool follow_mounts(const std::vector<fs::path>& mount_points);
    void join(const std::vector<monitored_file>& files, std::vector<fs::path>& joined);

    std::unique_ptr<file_system::folder_watch> watch_;
    bool watch_asked_for_ = false;
    // The write time each file had at its last look, while nothing was told
    // of it since.
    std::unordered_map<key, std::int32_t> unchanged_;
    // What catch_up read for automatic capture while it listens.
    bool listening_ = false;
    std::vector<fs::path> named_for_listener_;
    std::vector<fs::path> joined_for_listener_;
    bool lost_for_listener_ = false;
    std::uint64_t followed_membership_ = 0;
    bool followed_once_ = false;
};
