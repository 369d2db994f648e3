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
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace fs = boost::filesystem;

// The folder of the program's store files: the one tests set with
// set_user_data_folder, else the system's (below).
fs::path user_data_folder();
// Linux: $XDG_DATA_HOME/Orlendax, or $HOME/.local/share/Orlendax when
// XDG_DATA_HOME is unset, empty or not absolute; empty when neither is an
// absolute path, since a relative data folder would move with the working
// directory. Windows: the user's local application-data folder joined with
// Orlendax.
fs::path system_user_data_folder();
// Puts `folder` in place of the system's data folder (empty: the system's
// again). Tests use it where the system offers no variable to point it
// elsewhere.
void set_user_data_folder(const fs::path& folder);

// The login name of the user running the program (empty when unknown).
wxString login_name();

// The folder that holds the per-user single-instance lock: one private to
// the user's session where the system has one ($XDG_RUNTIME_DIR), else the
// home folder. Empty means the toolkit's own choice.
wxString instance_lock_folder();

// Where a file or folder chooser opens when the program names a start
// folder in its Windows form: "/" (the current drive's root) or a drive
// such as "c:\\". A system without drives opens the user's home folder
// instead; any other folder is kept.
wxString chooser_start_folder(const wxString& folder);

// Has `handler` called on the main thread, from the toolkit's event loop,
// whenever the system asks the program to end. Linux: SIGTERM, SIGINT and
// SIGHUP; nothing else runs in the signal handler itself. Windows: WM_CLOSE
// sent to the program's hidden window of class "Orlendax end request", which
// the installer sends (the end of the session is the toolkit's event).
// Needs the toolkit's application object to exist.
void call_on_end_request(void (*handler)());

// The longest name a file in `folder` may have, counted as fs::path counts
// (bytes here, UTF-16 units on Windows).
std::size_t longest_file_name(const fs::path& folder);

// A name for a file the program makes (a version, a version folder) as
// the system keeps it. Windows drops the spaces and dots a name ends with
// when it is given the ordinary way, while its long "\\?\" form would keep
// them, making a name that Explorer cannot open: the program names the file
// as the ordinary way would, whatever the path's length. Linux keeps every
// name as it is.
fs::path system_file_name(const fs::path& name);

// The path to give a Boost.Filesystem call, so that it reaches the system
// as this layer's own calls do: on Windows, beyond MAX_PATH, the long
// "\\?\" form with the system's own reading of the name; elsewhere the path
// itself. Every Boost call that touches the disk takes its path through
// this (tests/check_system_calls.sh checks it).
fs::path system_path(const fs::path& path);
// `path` with every link resolved, as the system finds it, in the form the
// program writes paths (never the long form); sets `error` when it cannot.
fs::path resolved_path(const fs::path& path, boost::system::error_code& error);

// Whether two paths name the same file by the system's rule for names:
// byte for byte here; Windows compares names without regard to case.
bool same_file_name(const fs::path& a, const fs::path& b);
// A text that two paths share exactly when same_file_name holds for them,
// for looking names up in a table.
fs::path::string_type file_name_key(const fs::path& path);
// A text that two paths share when they differ in the case of their letters
// alone, for names in a folder whose file system takes such names for one
// (see file_system::names_ignore_case): letters are compared in upper case,
// as FAT and exFAT compare them; bytes that are not UTF-8 as they are.
fs::path::string_type file_name_key_ignoring_case(const fs::path& path);

// The hidden attribute of a shadow copy and the normal one of a new version,
// set once the file is in place; a failure is not an error. Linux has no
// such attributes (a leading dot is the convention, and the shadow copy keeps
// its name "stem.~"), so nothing is done there.
void set_hidden_attribute(const fs::path& file);
void set_normal_attribute(const fs::path& file);

// The error of a step that needs a regular file and finds a pipe, a socket,
// a device or a link in its place: "not a regular file". Such an entry is
// never read, written or waited on.
boost::system::error_code not_a_regular_file();
// The error of a step that meets a symbolic link where it needs one of its
// own folders: it does not go through the link.
boost::system::error_code link_not_folder();

// Names the versions folder. From then on every path below it is reached
// from the folder itself, one folder at a time, and no symbolic link below
// it is followed on the way, nor at the name a call writes: at whatever
// instant a folder there is swapped for a link, a call fails with
// link_not_folder (or not_a_regular_file) rather than act on the link's
// target. The folder's own path is followed, as the user chose it. An empty
// path names none. Windows keeps its own checks of reparse points.
void confine_below(const fs::path& folder);

// When users other than this one could change what `folder` holds (it
// belongs to another user, or others may write to it), says so with its
// owner and mode; empty when they cannot or when the folder cannot be seen.
std::string others_can_change(const fs::path& folder);

// Every temporary file the program makes is named by this prefix, a process
// id, "-" and a counter, so it never looks like a version and can be swept
// away after a crash. Only that exact form is a temporary: a user's own
// ".orlendax-temp-notes.txt" is not.
// How a path is written into the store files, and read back. Linux: the
// name's own bytes. Windows: UTF-8, and a line that is not valid UTF-8 is
// read in the ANSI code page, the form older stores hold.
std::string store_text(const fs::path& path);
fs::path path_from_store_text(const std::string& text);
// What ends a line of the store files the program writes: LF on Linux,
// CR LF on Windows. Both are read on either system.
extern const char* const store_line_end;

extern const char* const temp_prefix;
bool is_temp_name(const fs::path& file);
// A fresh temporary name in the folder of `target`.
fs::path temp_path_beside(const fs::path& target);
// This process's id, which names its temporaries.
unsigned long process_id();

// Whether a character outside ASCII is a letter or a digit, by the
// system's Unicode tables.
bool is_letter_or_digit(char32_t code_point);

// An exclusive lock on a folder, held while the object lives. It keeps out
// other processes and other locks in this one; the system lets it go when
// the process ends, however it ends.
class folder_lock {
public:
    virtual ~folder_lock() = default;
};
// Waits up to `patience_ms` for the lock; raises when it cannot be had then
// (EWOULDBLOCK) or the folder cannot be opened.
std::unique_ptr<folder_lock> lock_folder(const fs::path& folder, int patience_ms);

// Which file a name leads to and when it last changed, as one look at the
// entry itself gives them (a link is not followed). Two stamps of a folder
// are equal only when nothing was added, removed or renamed in it between
// them, or when both changes fell in one tick of the file system's clock.
struct file_stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // content (a folder's: its names)
    std::int64_t changed_ns = 0;   // content or status
};
bool operator==(const file_stamp& a, const file_stamp& b);
bool operator!=(const file_stamp& a, const file_stamp& b);

// The files below a folder, and the sub-folders entered to find them.
struct folder_listing {
    std::vector<fs::path> files;
    std::vector<fs::path> sub_folders;
};

class file_system {
public:
    file_system();
    virtual ~file_system();
    file_system(const file_system&) = delete;
    file_system& operator=(const file_system&) = delete;

    // Raises for any failure except "not found" (then type file_not_found).
    virtual fs::file_status status(const fs::path& path);
    // Like status, but a symbolic link is reported as a link, not followed.
    virtual fs::file_status symlink_status(const fs::path& path);
    // Last modification time in whole seconds since 1970, held in 32 bits.
    virtual std::int32_t last_write_time(const fs::path& path);
    // All files below `folder`, sub-folders and hidden files included; folders
    // themselves are not listed, and none is entered through a link (`folder`
    // itself included: a link there fails with link_not_folder).
    std::vector<fs::path> list_files(const fs::path& folder);
    // The same listing, with the sub-folders it went through.
    virtual folder_listing list_folder(const fs::path& folder);
    // Raises for any failure, "not found" included.
    virtual file_stamp stamp(const fs::path& path);
    // The time a change made now would carry, in nanoseconds since 1970.
    virtual std::int64_t clock_ns();
    // Whether the file system holding `path` keeps times fine and exact
    // enough that an unchanged stamp means an unchanged folder. False where
    // they are coarse (FAT) or may be cached (network shares), and for any
    // file system not known to keep them.
    virtual bool keeps_exact_times(const fs::path& path);
    // Whether the file system takes two names in `folder` that differ only
    // in case for the same name (FAT, exFAT, SMB shares, a folder with
    // casefold on ext4 or F2FS; Windows' own). Asked of the folder itself
    // where its kind does not tell: a file system through FUSE can be
    // either.
    virtual bool names_ignore_case(const fs::path& folder);
    // Only a regular file is read (through a link too); anything else fails
    // at once with not_a_regular_file.
    virtual std::string read_file(const fs::path& path);
    // Whether two regular files hold the same bytes, read side by side a
    // piece at a time; `a` may be reached through a link, `b` not. Raises
    // when either cannot be read.
    virtual bool same_content(const fs::path& a, const fs::path& b);

    // One folder, readable by this user alone; no error when a folder is
    // already there (its permissions are then left as they are).
    virtual void create_directory(const fs::path& path);
    virtual void create_directories(const fs::path& path);
    // Copies a regular file into a file that must not exist yet; the copy
    // gets the source's permissions, never more. A failed copy removes what
    // it started. The copy carries the source's write time, so that a
    // version shows when its state was saved. The copy is not flushed: see
    // sync_file. Returns the
    // source's last write time as the copy found it on opening the source,
    // before reading a byte: a change the copy may have missed carries a
    // later time.
    virtual std::int32_t copy_new_file(const fs::path& from, const fs::path& to);
    // Readies a finished copy to take the place of `original`: it gets the
    // original's permission bits (when the original exists and the system
    // keeps such bits) and a write time of now, since putting it in place
    // is a change of the file. A link at `replacement` is not followed.
    virtual void ready_to_replace(const fs::path& replacement, const fs::path& original);
    // Makes a regular file read-only for everyone, or writable by its owner
    // again. A link is not followed.
    virtual void set_read_only(const fs::path& path, bool read_only);
    // Flushes a regular file's content to disk; a link is not followed.
    virtual void sync_file(const fs::path& path);
    // Starts writing a file's content to disk and returns without waiting,
    // so that many files can be flushed together: start each, then
    // sync_file each. Only a hint: a failure is met again at sync_file.
    virtual void start_sync_file(const fs::path& path);
    // Writes back what the system still holds of a file's content and waits
    // for that, without waiting for the disk to make it last: a whole flush
    // begun after the file was written does that. Raises when writing the
    // content back failed, now or at any time before; a link is not followed.
    virtual void write_back_file(const fs::path& path);
    // Creates or truncates `path`, readable by this user alone, writes
    // `bytes` and flushes them to disk. A link at `path` is not followed.
    virtual void write_file(const fs::path& path, const std::string& bytes);
    // The same without the flush, for a file whose content a later flush
    // (sync_file, or a whole flush taken anyway) makes durable before
    // anything counts on it.
    virtual void write_file_unflushed(const fs::path& path, const std::string& bytes);
    // Creates an empty file (or empties one). Nothing is flushed: an empty
    // file has no content to lose, and its name lasts once its folder is
    // flushed.
    virtual void create_empty_file(const fs::path& path);
    virtual void rename_replace(const fs::path& from, const fs::path& to);
    // Like rename_replace, but fails with EEXIST instead of replacing. Where
    // the file system refuses both the flag for that and hard links (FAT
    // and exFAT through FUSE), the name is claimed by a new empty file made
    // only if none is there, and the rename then replaces that one.
    virtual void rename_no_replace(const fs::path& from, const fs::path& to);
    // Returns false when there was nothing to remove.
    virtual bool remove(const fs::path& path);
    virtual void sync_folder(const fs::path& folder);

    // Flushing each of many new files costs one wait for the disk per file.
    // A whole flush makes everything written to the file system holding
    // `folder` durable in one wait instead: file contents and folders'
    // names alike. It is begun before the writes it is to cover, so that a
    // failed write-back in between is reported to it even when another
    // program's flush met the failure first. Null where the system has no
    // such flush, where the file system is not known to honour one
    // (whole_flush_reaches_disk), or when it cannot be begun: then flush
    // each file and folder.
    class whole_flush {
    public:
        virtual ~whole_flush() = default;
        // Flushes the file system, when every one of `paths` lies on it,
        // and returns true; else does nothing and returns false (then flush
        // each). Raises when the flush fails. May be called again for later
        // writes.
        virtual bool finish(const std::vector<fs::path>& paths) = 0;
    };
    std::unique_ptr<whole_flush> begin_whole_flush(const fs::path& folder);
    // Whether a whole flush of the file system holding `folder` makes what
    // was written to it durable and reports a failed write-back. Through
    // FUSE (sshfs, exFAT or NTFS drivers, encrypted folders) it reaches
    // nothing, and before Linux 5.8 it reported no error: only local file
    // systems known to honour it, on a kernel that reports, qualify.
    virtual bool whole_flush_reaches_disk(const fs::path& folder);

    // A start and a Refresh look at thousands of paths in a row, taking
    // turns between a few folders: the one a run of monitored files lies in,
    // and the versions folder, which every version folder lies in. While
    // `keep` is on, stamp(), last_write_time(), symlink_status() and
    // copy_new_file() may keep the last few such folders open and look a
    // path below one of them up from there, saving the walk of the whole
    // path, which is most of a look's cost. A folder renamed meanwhile is
    // still looked in until paths in other folders take its place: the same
    // as if the rename had come a moment after the look.
    virtual void keep_folders_open(bool keep);

    // The system telling of changes to folders, so that a folder nothing was
    // told of needs no look at all. Once watched, a folder's watch tells of
    // every name added to, removed from or renamed in it, of a change to its
    // own or an entry's status, and of the folder itself moving or going.
    class folder_watch {
    public:
        virtual ~folder_watch() = default;
        // Starts watching `folder` itself (not what lies below it; a link is
        // not followed) and sets `watched` to the stamp of the very folder
        // watched, taken once the watch began: every later change is told.
        // Returns the number its changes carry, or -1 where changes could go
        // untold (a file system that may change without the system seeing
        // it, a link), the folder is watched already, or the watches that
        // other programs of the user's need would run short: then look at
        // the folder instead.
        virtual int watch(const fs::path& folder, file_stamp& watched) = 0;
        virtual void stop_watching(int id) = 0;
        struct change {
            int id;
            fs::path name;  // of the entry in the folder; empty: the folder itself
        };
        // Every change told since the last call, without waiting. A file
        // system mounted, unmounted or moved meanwhile tells no change of
        // its own, yet can put another folder behind a watched path: its
        // mount point goes into `mount_points` instead, as a whole path
        // without links. False when some changes may have gone untold (too
        // many at once, or the mount table could not be read): then no
        // watch's silence means anything.
        virtual bool changes(std::vector<change>& told, std::vector<fs::path>& mount_points) = 0;
    };
    // Null where the system has no such watch or it cannot be had.
    virtual std::unique_ptr<folder_watch> watch_folders();

protected:
    // The system's flush of the whole file system holding `folder`, whatever
    // that file system does with it; null where there is none.
    virtual std::unique_ptr<whole_flush> start_whole_flush(const fs::path& folder);

private:
    struct open_folder;  // each system's own
    std::unique_ptr<open_folder> open_folder_;
};

// Keeps the disk's folders open for a run of looks (see keep_folders_open).
class many_looks {
public:
    many_looks();
    ~many_looks();
    many_looks(const many_looks&) = delete;
    many_looks& operator=(const many_looks&) = delete;

private:
    file_system& disk_;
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

// "<step> <path>: <system's reason>", for messages shown to the user.
std::string describe_failure(const std::string& step, const fs::filesystem_error& error);
// `text` cut to a length a message box can show (300 characters, counted as
// UTF-8 where it is), ending in "…" when it was cut. For paths and lines read
// from the store, which can be anything.
std::string cut_for_message(const std::string& text);
