// The folders the monitored files lie in, each watched once for every
// record in it. The folder is watched rather than the file: an editor that
// saves by renaming a new file over the old one would leave a watch on the
// file itself on a file that no longer has the name.
#pragma once

#include "disk.h"
#include "monitored_file.h"

#include <cstddef>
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

    // Follows `files`: a folder a record lies in is watched, one none lies
    // in any more is not. The records not followed before go into `joined`:
    // whatever changed before their folder's watch began was told to no one.
    void follow(const std::vector<monitored_file>& files, std::vector<fs::path>& joined);

    // Takes in what the system told since the last call: each monitored
    // file a change named goes into `named`. False when silence no longer
    // means anything: the queue overflowed, a watched folder moved or went,
    // or a file system was mounted or unmounted somewhere. Then renew the
    // watches and look at every file.
    bool take_changes(std::vector<fs::path>& named);

    // Every folder watched anew, through a new watch of the system's.
    void renew();

    // What no watch tells: a watched folder's path that leads elsewhere now
    // (a folder above it renamed, another put in its place) or nowhere.
    // Each such folder is watched anew where its path leads, and each
    // folder not watched is tried again (it may be back, or the watches
    // others held freed). The files of every folder re-watched or still not
    // watched go into `to_look_at`. One look per folder: meant for every
    // look interval, not every step.
    void check_places(std::vector<fs::path>& to_look_at);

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
    std::unique_ptr<file_system::folder_watch> watch_;
    bool watch_asked_for_ = false;
};
