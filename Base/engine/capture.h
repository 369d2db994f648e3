// A changed file's shadow copy flushed and published as its next version:
// for one file (Remove File, Restore) or for every file a walk found changed,
// in passes over all of them so the disk sees the work together.
#pragma once

#include "disk.h"
#include "monitored_file.h"
#include "safe_steps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One changed file on its way to a new version. Captures go in passes over
// all changed files, so the disk sees the work together: one flush of every
// shadow copy about to become a version, then the renames; the new shadow
// copies are taken once the store counts the versions (see
// take_new_shadow_copies).
struct capture_job {
    size_t index;             // of the record in core::files
    std::int32_t seen_time;   // the file's time before it was copied
    monitored_file* record = nullptr;
    bool failed = false;
    std::int32_t number = 0;  // the version the shadow copy became
    // At exit, where no Refresh comes after: a capture that fails leaves
    // the shadow copy on disk for the next start, and says so.
    bool at_exit = false;
};

// Keeps each job's shadow copy as its record's next version, flushed before
// it is renamed (with `whole` when it covers them), counted in the record;
// every version folder changed goes into `changed`. A job that fails is told
// and marked failed.
void capture_all(std::vector<capture_job>& jobs, folders_to_flush& changed, file_system::whole_flush* whole);
// Takes each captured file's new shadow copy, once the store counts the
// version the old one became.
void take_new_shadow_copies(std::vector<capture_job>& jobs);

// The text telling that keeping the record's shadow copy as a version
// failed for `error`, and that the state stays in the shadow copy.
std::string state_left_in_shadow_copy(const monitored_file& record, const fs::filesystem_error& error);

// Whether the file's content may differ from its last capture, which the
// shadow copy holds.
bool changed_since_capture(const monitored_file& record);
// Whether the record's shadow copy is one it can keep as a version.
bool has_usable_shadow_copy(const monitored_file& record);

// Renames `file`, a finished and flushed copy in the record's version
// folder, to the first free version name from version_count + 1 on (a file
// that already has one of those names is kept) with the normal attribute,
// and returns its number. The caller counts it and flushes the folder.
std::int32_t publish_as_next_version(const monitored_file& record, const fs::path& file);

// Makes the record's shadow copy its next version, counted: flushed first,
// so that no version is ever torn, then renamed. The record has no shadow
// copy afterwards; the caller flushes the folder.
void keep_shadow_copy_as_version(monitored_file& record);

// The shadow copy holds the file's state at its last capture. When the file
// changed since or is gone, that state is nowhere else: it becomes the
// file's next version (flushed, its name made durable) rather than being
// deleted with the shadow copy. Returns false, having told the user, only
// when it had to be kept and could not be.
bool keep_last_capture_if_changed(monitored_file& record);
