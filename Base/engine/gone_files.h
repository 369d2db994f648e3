// Files the program no longer monitors but whose versions it still holds:
// the ones a person removed and the ones Refresh dropped as missing, written
// down in a file of the program's own in the data folder (never in the
// store files), and the version folders no monitored file uses, listed so
// that their states can be got back.
#pragma once

#include "catalogue.h"
#include "version_history.h"

#include <cstdint>
#include <string>
#include <vector>

// What the program wrote down when it stopped monitoring a file.
struct gone_file_line {
    fs::path path;              // where the file was
    fs::path version_folder;    // where its versions are
    std::int64_t stopped = 0;   // when, in seconds since 1970 (UTC)
};

// The file of those lines in the data folder (compute_paths must have run).
fs::path gone_files_file();

// The lines stored in `file`, oldest first; none when it is missing. A file
// that cannot be read is told through notices(); a block it cannot take is
// left out. Never raises.
std::vector<gone_file_line> read_gone_files(const fs::path& file);
// Writes `lines` to `file` as the store files are written: a temporary,
// then a rename, then the folder flushed. Raises on failure, leaving the
// old file as it was.
void write_gone_files(const fs::path& file, const std::vector<gone_file_line>& lines);

// Writes down the records `list` let go since the last call (Remove File,
// Refresh's missing files) with the time of the disk's clock, replacing
// an older line of the same version folder; lines whose folder is gone are
// left out. A failure is told through notices(): the records are let go
// all the same, and their folders are still listed (by folder name).
void note_files_gone(core& list);

// A version folder no monitored file uses, and what it holds.
struct gone_file {
    fs::path version_folder;
    // The file's old path, from its line; empty when the folder has no line
    // (from an older store, or a folder a person moved there).
    fs::path path;
    // The file's name: from the path, else read back from its versions'
    // names, else the folder's own name.
    fs::path name;
    std::int64_t stopped = 0;     // 0 when there is no line
    std::int32_t versions = 0;    // numbered regular files
    std::int64_t last_saved_ns = 0;  // the newest version's write time
    // Whether anything (a file, a folder, a link) is at `path` now.
    bool something_at_path = false;
    bool regular_file_at_path = false;

    bool path_known() const { return !path.empty(); }
    // The record the history window shows: for a folder without a line its
    // path is the name alone, which names no file on disk.
    monitored_file as_record() const;
};

// Every folder directly in the versions folder of `list` that no record
// uses and that holds at least one version, by name. Never raises: a
// versions folder that cannot be listed gives none, told in `problem`.
struct gone_files_listing {
    std::vector<gone_file> files;
    std::string problem;
};
gone_files_listing list_gone_files(const core& list);

// Why `gone` cannot be monitored again at its old path now, as the text to
// show; empty when it can (a regular file is there and no record uses the
// name or the folder).
std::string why_not_monitored_again(const core& list, const gone_file& gone);
// Monitors the file at gone.path again as Add File does, its version folder
// (and so its versions and their numbers) kept; the store is saved. Raises
// when a step fails, leaving no new record.
void monitor_again(core& list, const gone_file& gone);

// Why the newest version of `gone` cannot be put back at its old path, as
// the text to show; empty when it can (nothing is there now and the folder
// it lay in is).
std::string why_not_restored_to_old_place(const core& list, const gone_file& gone);
// Writes `version` at gone.path, which must be free, through a flushed
// temporary renamed without replacing anything (so a file that appeared
// meanwhile is never overwritten), then monitors it again as monitor_again
// does. Raises when a step fails: before the file is in place nothing has
// changed; after, the file stays and is told as not monitored.
void restore_to_old_place(core& list, const gone_file& gone, const version_entry& version);
