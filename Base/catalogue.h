// The monitored files: one `monitored_file` record per file, held in order by
// the one `core` object, and the global paths the program works with.
#pragma once

#include "folder_cache.h"
#include "platform.h"

#include <cstdint>
#include <memory>
#include <vector>

// The versions folder, the data folder and the three store files in it.
extern fs::path home_folder;
extern fs::path data_folder;
extern fs::path homefolder_db;
extern fs::path file_path_db;
extern fs::path total_versions_db;

// Sets data_folder and the three store file paths; calling it again gives the
// same values.
void compute_paths();

class monitored_file {
public:
    // Reads the file's last write time; raises when it cannot be read.
    explicit monitored_file(const fs::path& file_path);

    void update_write_time();
    // Brings version_count and the version numbers back in line with what the
    // version folder holds.
    void repair_versions();

    fs::path path;
    fs::path version_folder;
    fs::path shadow_copy;
    std::int32_t write_time;
    std::int32_t version_count;
};

class core {
public:
    // Creates the versions folder when it is missing (its parent must exist).
    explicit core(const fs::path& versions_folder);
    // Deletes every record's shadow copy; the version files stay.
    ~core();
    core(const core&) = delete;
    core& operator=(const core&) = delete;

    // Appends a record with its version folder and a fresh shadow copy.
    // Raises on failure, and then nothing of the new record is left behind.
    void add_file(const fs::path& file_path);
    void remove_file(std::int32_t index);
    // Repairs every version sequence, captures changed files, drops missing
    // ones and saves the catalogue.
    void refresh();

    std::vector<monitored_file> files;
    fs::path home_folder;
    // Which version folders need no listing at the next Refresh; empty at
    // start, so the first Refresh lists every one.
    version_folder_cache listed_folders;
};

extern std::shared_ptr<core> catalogue;

// The folder a file's versions live in: the versions folder joined with the
// stem of the file's name.
fs::path version_folder_for(const fs::path& versions_folder, const fs::path& file_path);
// The file holding a record's last captured content: "stem.~" in its folder.
fs::path shadow_copy_for(const fs::path& version_folder, const fs::path& file_path);
// How many versions a version folder holds by its file count: every file but
// the shadow copy, never below 0. Temporaries do not count.
std::int32_t count_versions_in_folder(const fs::path& version_folder);
