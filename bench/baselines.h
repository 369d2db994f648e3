// The least work each measured operation needs, written with plain system
// calls on the same files, so a ratio to it says how much the program adds.
#pragma once

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace fs = boost::filesystem;

// What Refresh must do at least when nothing changed: one stat of every
// monitored file and one read of every version folder.
class scan_baseline {
public:
    scan_baseline(const std::vector<fs::path>& files, const std::vector<fs::path>& version_folders);
    // Returns the number of directory entries seen, so nothing is optimised away.
    size_t run() const;
    // A lower floor that a Refresh could reach by reading a version folder
    // only when the folder's own time stamp moved: one stat of every file
    // and one of every version folder, no directory read.
    size_t run_stats_only() const;

private:
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

// Copies each file once into `scratch` with copy_file_range, as cp does;
// with `sync_each`, also fsyncs every copy. Returns the bytes copied.
std::uint64_t copy_once(const std::vector<fs::path>& files, const fs::path& scratch, bool sync_each);
// The same copy with each file going into a folder of its own, as the
// program keeps them: the folders are made first by make_folder_per_file
// (not timed).
void make_folder_per_file(size_t count, const fs::path& scratch);
std::uint64_t copy_into_own_folders(const std::vector<fs::path>& files, const fs::path& scratch);
// Flushes everything written to the file system holding `folder` in one
// go (syncfs): the least a batch of copies needs to be on disk.
void flush_file_system(const fs::path& folder);
// Empties `scratch` (not timed).
void clear_folder(const fs::path& scratch);

// The least a crash-safe save of the two catalogue files needs: each text
// to a temporary, fsync, rename into place, one fsync of the folder.
void save_two_files(const fs::path& folder, const std::string& first, const std::string& second);
