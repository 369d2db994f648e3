// Every look at the disk and every change made to files goes through
// `disk()`, an interface in the manner of an environment object: the real one
// talks to the kernel, tests put a fault-injecting one in its place to make
// any single step fail.
#pragma once

#include "fs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    std::uint64_t links = 1;       // names the file has (hard links); not compared
    bool regular_file = false;     // a regular file, not a link to one; not compared
};

// What one look at a monitored file tells: its last write time (a link
// followed, as last_write_time does), or the failure met.
struct path_look {
    boost::system::error_code error;  // none: `write_time` holds
    std::int32_t write_time = 0;
    // Asked only when the look wants it: the name is the file's own (not a
    // link) and its only one, so that no change of its content can come
    // through a name in another folder.
    bool lone_regular_file = false;
};
bool operator==(const file_stamp& a, const file_stamp& b);
bool operator!=(const file_stamp& a, const file_stamp& b);

// The files below a folder, and the sub-folders entered to find them.
struct folder_listing {
    std::vector<fs::path> files;
    std::vector<fs::path> sub_folders;
};

// A file a listing found, with what one look at the entry itself told (a
// link is not followed): enough to show it, without a second look.
struct looked_file {
    fs::path path;
    fs::file_type type = fs::status_error;
    std::int64_t modified_ns = 0;  // its last write time
    std::uint64_t size = 0;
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
    // The same files as list_folder, each looked at once as the listing
    // finds it, from the folder it lies in, which stays open meanwhile: a
    // folder of many entries costs one read of it and one look each, never
    // a walk of each whole path. An entry gone before its look is left out.
    virtual std::vector<looked_file> look_in_folder(const fs::path& folder);
    // Raises for any failure, "not found" included.
    virtual file_stamp stamp(const fs::path& path);
    // Looks at each of `paths` as last_write_time does, without raising;
    // where `lone[n]` is set, also whether the path is a lone regular file.
    // The real disk spreads the looks over a few threads and opens each
    // folder once (the answers come back in order); any other (a test's)
    // is asked one path at a time, through its own last_write_time and
    // stamp.
    void look_at_files(const std::vector<fs::path>& paths, const std::vector<bool>& lone,
                       std::vector<path_look>& looks);
    // Whether look_at_files must ask last_write_time and stamp path by path:
    // true for any disk but the real one, which may change what they do. A
    // disk that leaves them as they are may say false.
    virtual bool looks_one_at_a_time() const;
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
    // The bytes this user may still write on the file system holding
    // `folder` (what is kept back for the administrator left out). Raises
    // when the system cannot tell.
    virtual std::uint64_t free_bytes(const fs::path& folder);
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
    // Where the process may, it also gets the original's owner and group.
    virtual void ready_to_replace(const fs::path& replacement, const fs::path& original);
    // Rewrites the content of the existing regular file `to` with that of
    // `from` and flushes it, keeping the file itself (its other names, owner
    // and permissions). Not whole at every instant: only for a file whose
    // every state is kept elsewhere first. A link at `to` is not followed.
    virtual void overwrite_content(const fs::path& from, const fs::path& to);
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
    // own or an entry's status, of an entry's content being written (at
    // least once for a run of writes, and again when the file written to is
    // closed), and of the folder itself moving or going.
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
        // Whether a write to an entry is told by the time the write returns,
        // so that silence means the entry's content and time are as last
        // seen. Windows tells of a changed write time only once its cache
        // writes the file out, which can come long after a save: there the
        // watch cannot spare Refresh a look.
        virtual bool tells_writes_at_once() const { return true; }
    };
    // Null where the system has no such watch or it cannot be had.
    virtual std::unique_ptr<folder_watch> watch_folders();

protected:
    // The system's flush of the whole file system holding `folder`, whatever
    // that file system does with it; null where there is none.
    virtual std::unique_ptr<whole_flush> start_whole_flush(const fs::path& folder);

private:
    // The real disk's looks for look_at_files; false where the system has
    // none of its own (then they are asked one at a time).
    bool look_at_files_together(const std::vector<fs::path>& paths, const std::vector<bool>& lone,
                                std::vector<path_look>& looks);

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

// Boost's rule for existence on this system: these two mean "not there".
bool is_not_found(const boost::system::error_code& error);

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

// The hidden attribute of a shadow copy and the normal one of a new version,
// set once the file is in place; a failure is not an error. Linux has no
// such attributes (a leading dot is the convention, and the shadow copy keeps
// its name "stem.~"), so nothing is done there.
void set_hidden_attribute(const fs::path& file);
void set_normal_attribute(const fs::path& file);
