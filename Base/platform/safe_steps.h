// File steps that never leave a partial file: copies and writes go to a
// temporary beside their target and are renamed into place; the folders whose
// names changed are flushed once each. Built on the disk's primitives.
#pragma once

#include "disk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// Every temporary file the program makes is named by this prefix, a process
// id, "-", a counter, "-" and a random token drawn once per run, so it never
// looks like a version, never clashes with one a dead process of the same
// id left, and can be swept away after a crash. Only that exact form (or the
// same without the token, which earlier versions made) is a temporary: a
// user's own ".orlendax-temp-notes.txt" is not.
extern const char* const temp_prefix;
bool is_temp_name(const fs::path& file);
// A fresh temporary name in the folder of `target`.
fs::path temp_path_beside(const fs::path& target);

// Removes a temporary that a failed step leaves behind, ignoring a failure:
// the failure that got us here is the one worth reporting.
void discard_temporary(const fs::path& temp);

// Below this many files or folders to flush, flushing each one costs less
// than waiting for all that other programs left unwritten on the same file
// system, which a whole flush also writes.
constexpr size_t paths_worth_a_whole_flush = 8;

// Folders whose entries changed (a file made, renamed or removed in them):
// each is flushed once, however many of its entries changed, before
// anything that counts on those entries is written.
class folders_to_flush {
public:
    void add(const fs::path& folder);
    // A file written unflushed whose content must last along with the
    // folders' names (its own folder is added apart).
    void add_file_content(const fs::path& file);
    bool empty() const { return folders_.empty() && files_.empty(); }
    // Flushes every file added, then every folder, in the order added, and
    // forgets them; raises at the first that fails. With `whole`, many
    // paths are flushed by it in one go.
    void flush(file_system::whole_flush* whole = nullptr);

private:
    std::vector<fs::path> files_;
    std::vector<fs::path> folders_;
    std::unordered_set<fs::path::string_type> seen_;
};

// Copies `from` over `to` so that `to` is either its old self or a complete
// copy, never partial: copy to a temporary beside it, then rename. Returns
// the source's last write time as the copy found it (see copy_new_file).
std::int32_t copy_into_place(const fs::path& from, const fs::path& to);
// Copies `from` to `to`, which must not exist; an existing file is kept and
// the copy fails with EEXIST. Returns the source's last write time as the
// copy found it.
std::int32_t copy_as_new(const fs::path& from, const fs::path& to);
// Replaces `path` with `bytes` through a temporary and a rename, then makes
// the rename durable.
void write_into_place(const fs::path& path, const std::string& bytes);
// Removes temporaries left directly in `folder` by an interrupted run.
void remove_stale_temporaries(const fs::path& folder);
