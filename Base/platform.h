// What the program needs from the operating system, in one place: where the
// per-user data lives, who the user is, and every change made to files.
//
// All file changes go through `disk()`, an interface in the manner of an
// environment object: the real one talks to the kernel, tests put a
// fault-injecting one in its place to make any single step fail.
#pragma once

#include <boost/filesystem.hpp>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

// The folder of the program's store files: the one tests set with
// set_user_data_folder, else the system's (below).
fs::path user_data_folder();
// Linux: $XDG_DATA_HOME/Orlendax, or $HOME/.local/share/Orlendax when
// XDG_DATA_HOME is unset, empty or not absolute. Windows: the user's local
// application-data folder joined with Orlendax.
fs::path system_user_data_folder();
// Puts `folder` in place of the system's data folder (empty: the system's
// again). Tests use it where the system offers no variable to point it
// elsewhere.
void set_user_data_folder(const fs::path& folder);

// The login name of the user running the program (empty when unknown).
wxString login_name();

// Whether two paths name the same file by the system's rule for names:
// byte for byte here; Windows compares names without regard to case.
bool same_file_name(const fs::path& a, const fs::path& b);

// The hidden attribute of a shadow copy and the normal one of a new version,
// set once the file is in place; a failure is not an error. Linux has no
// such attributes (a leading dot is the convention, and the shadow copy keeps
// its name "stem.~"), so nothing is done there.
void set_hidden_attribute(const fs::path& file);
void set_normal_attribute(const fs::path& file);

// How a path is written into the store files, and read back. Linux: the
// name's own bytes. Windows: UTF-8, and a line that is not valid UTF-8 is
// read in the ANSI code page, the form older stores hold.
std::string store_text(const fs::path& path);
fs::path path_from_store_text(const std::string& text);
// What ends a line of the store files the program writes: LF on Linux,
// CR LF on Windows. Both are read on either system.
extern const char* const store_line_end;

// Every temporary file the program makes starts with this prefix, so it
// never looks like a version and can be swept away after a crash.
extern const char* const temp_prefix;
bool is_temp_name(const fs::path& file);
// A fresh temporary name in the folder of `target`.
fs::path temp_path_beside(const fs::path& target);

class file_system {
public:
    virtual ~file_system() = default;

    // Raises for any failure except "not found" (then type file_not_found).
    virtual fs::file_status status(const fs::path& path);
    // Last modification time in whole seconds since 1970, held in 32 bits.
    virtual std::int32_t last_write_time(const fs::path& path);
    // All files below `folder`, sub-folders and hidden files included; folders
    // themselves are not listed.
    virtual std::vector<fs::path> list_files(const fs::path& folder);
    virtual std::string read_file(const fs::path& path);

    // One folder; no error when a folder is already there.
    virtual void create_directory(const fs::path& path);
    virtual void create_directories(const fs::path& path);
    // Copies into a file that must not exist yet. A failed copy removes what
    // it started. The copy is not flushed: see sync_file.
    virtual void copy_new_file(const fs::path& from, const fs::path& to);
    // Flushes a file's content to disk.
    virtual void sync_file(const fs::path& path);
    // Creates or truncates `path`, writes `bytes` and flushes them to disk.
    virtual void write_file(const fs::path& path, const std::string& bytes);
    virtual void rename_replace(const fs::path& from, const fs::path& to);
    // Like rename_replace, but fails with EEXIST instead of replacing.
    virtual void rename_no_replace(const fs::path& from, const fs::path& to);
    // Returns false when there was nothing to remove.
    virtual bool remove(const fs::path& path);
    virtual void sync_folder(const fs::path& folder);
};

file_system& disk();
// Puts `replacement` in place of the current disk (nullptr: the real one)
// and returns the one it replaced.
file_system* set_disk(file_system* replacement);

// Whether anything is at `path` (Boost's rule: only "not found" means no);
// raises when the system cannot tell.
bool exists_on_disk(const fs::path& path);
// Removes a temporary that a failed step leaves behind, ignoring a failure:
// the failure that got us here is the one worth reporting.
void discard_temporary(const fs::path& temp);

// Copies `from` over `to` so that `to` is either its old self or a complete
// copy, never partial: copy to a temporary beside it, then rename.
void copy_into_place(const fs::path& from, const fs::path& to);
// Copies `from` to `to`, which must not exist; an existing file is kept and
// the copy fails with EEXIST.
void copy_as_new(const fs::path& from, const fs::path& to);
// Replaces `path` with `bytes` through a temporary and a rename, then makes
// the rename durable.
void write_into_place(const fs::path& path, const std::string& bytes);
// Removes temporaries left directly in `folder` by an interrupted run.
void remove_stale_temporaries(const fs::path& folder);

// "<step> <path>: <system's reason>", for messages shown to the user.
std::string describe_failure(const std::string& step, const fs::filesystem_error& error);
