// One monitored file's record: its path, its version folder and shadow copy,
// the write time its last capture saw, and how many versions it has.
#pragma once

#include "fs.h"

#include <cstdint>

class monitored_file {
public:
    // Reads the file's last write time; raises when it cannot be read.
    explicit monitored_file(const fs::path& file_path);
    // A record whose write time is already known (0: unknown).
    monitored_file(const fs::path& file_path, std::int32_t known_write_time);

    void update_write_time();
    // Takes the file's time as a new shadow copy found it (see
    // saved_near_copy).
    void copied_at(std::int32_t file_time);

    fs::path path;
    fs::path version_folder;
    fs::path shadow_copy;
    std::int32_t write_time;
    std::int32_t version_count;
    // Set when the record was kept without a shadow copy made by this run:
    // whatever has the shadow copy's name (a crash's leftover, a copy cut
    // short) may not hold the file's content, and is never made a version.
    // Refresh replaces it with a fresh copy, which clears this.
    bool shadow_copy_unproven = false;
    // Set when the shadow copy was taken within a step of the file system's
    // clock after the file's last save: a second save in that step leaves
    // the time as it was, so the next Refresh compares the file's bytes
    // with the shadow copy as well. Never stored: each start copies afresh.
    bool saved_near_copy = false;
};

// The record's version folder joined with the name of version `number`.
fs::path version_file_path(const monitored_file& record, std::int32_t number);

// A stem that is empty, "." or ".." makes the record's version folder the
// versions folder itself (or its parent): counting there would take in the
// versions of every other monitored file and renumber them as one sequence.
// Such records are refused when added or loaded; the steps that write in a
// version folder ask this all the same.
bool has_own_version_folder(const monitored_file& record);
