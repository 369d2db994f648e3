// A monitored file's earlier states as its version folder holds them, and
// the ways to get one back: a private read-only copy to look at, a copy
// saved elsewhere, and Restore, which puts a version in the file's place
// while keeping every state the file had as a version.
//
// Nothing here repairs a sequence: a gap or a stray file is shown as it is,
// and the next Refresh puts the numbers in order.
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of a version folder, or the monitored file itself.
struct version_entry {
    fs::path file;
    std::int32_t number = 0;    // 0: the name carries no version number
    std::int64_t saved_ns = 0;  // its last write time, in nanoseconds since 1970
    std::uint64_t size = 0;
    bool regular = false;       // only a regular file is opened, copied or restored from
};

struct version_listing_result {
    // Whether the monitored file is there now; `current` describes it then.
    bool current_exists = false;
    version_entry current;
    // Numbered versions newest first (files of one number by name), then
    // whatever else the folder holds, by name. The shadow copy and the
    // program's temporaries are left out.
    std::vector<version_entry> versions;
    // Why the folder could not be listed (missing, a link, unreadable), as
    // one line for the user; empty when it was listed.
    std::string problem;
};

// Lists `record`'s version folder and looks at the file itself. Never
// raises: what cannot be looked at is left out or told in `problem`.
version_listing_result list_versions(const monitored_file& record);

// "STEM (version N).EXT": the name a copy of version N goes by outside the
// versions folder, so that whoever sees it knows which state it is.
fs::path copy_name_for(const fs::path& file_path, std::int32_t number);

// The private folder of the copies made to be looked at: in the program's
// cache folder (see user_cache_folder), readable by this user alone.
fs::path opened_copies_folder();
// Copies `version` into opened_copies_folder() under copy_name_for(file,
// number) (a number added when that name is taken; the stem cut, between
// characters, where the copy's path would be longer than the desktop can
// open or its name longer than the folder takes), read-only, writes the
// copy down as the program's, and returns its path. The folder and its
// parent are made without following a link. Raises when `version` is not
// a regular file or a step fails.
fs::path copy_for_opening(const fs::path& file_path, const version_entry& version);
// Deletes the copies copy_for_opening made that are still the very files it
// made; whatever else the folder holds (a person's draft saved there, a
// file that took a copy's name) stays. Called at exit and at start; a
// failure is not an error (the next start tries again).
void remove_opened_copies();

// Removes the program's temporaries (safe_steps.h) that an interrupted run
// left beside the monitored files of `list` and in their version folders.
// Called at start, once the list is loaded; a failure is not an error.
void remove_leftover_temporaries(const core& list);

// Why a copy of `version` of `record` may not be saved at `target`, as the
// text to show; empty when it may. Not over the monitored file itself
// (Restore puts a version there, and keeps the file's state first), and
// nowhere in the versions folder of `list`, which holds only what the
// program puts there.
std::string why_not_a_copy_target(const core& list, const monitored_file& record, const version_entry& version,
                                  const fs::path& target);

// Writes a copy of `version` to `target` through a temporary beside it,
// flushed, then renamed over whatever `target` was. Raises when `version`
// is not a regular file or a step fails; `target` is then as it was.
void save_copy_of_version(const version_entry& version, const fs::path& target);

// Puts `version` (an entry list_versions gave for record `index`) back in
// the file's place:
//  1. the states the file had that are no version yet become versions,
//     flushed and counted in the saved store: the shadow copy (as Refresh
//     keeps it when the file changed since its last capture, or the last
//     state known of a missing file), then the file as it is now when that
//     differs;
//  2. the version's bytes replace the file through a flushed temporary in
//     the file's folder with the file's permissions (a missing file is put
//     back);
//  3. a fresh shadow copy is taken of the restored file.
// So every earlier state stays a version, and the newest version is the
// state the Restore replaced: restoring it undoes the Restore. Raises a
// filesystem_error naming the step when one fails (std::runtime_error when
// the store cannot be saved); the file is then as it was before that step,
// and no version is lost. A link or a folder at the file's path is never
// replaced.
void restore_version(core& list, size_t index, const version_entry& version);
