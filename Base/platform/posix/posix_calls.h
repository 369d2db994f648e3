// The kernel's calls as every file of this folder makes them: a failure
// raised as the step's filesystem_error, writes and reads that go on after
// EINTR and a short count, a copy made inside the kernel where it can be, a
// regular file opened so that nothing else is ever read or waited on, and
// the stamp that a stat gives. Private to posix/: the layers above see the
// shared headers only.
#pragma once
#include "disk.h"

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>

namespace posix {

// ---- Errors ------------------------------------------------------------------

// Raises the failure of `step` on `path` (or on `from` and `to`) with the
// errno value `error`.
[[noreturn]] void fail(const char* step, const fs::path& path, int error);
[[noreturn]] void fail(const char* step, const fs::path& from, const fs::path& to, int error);

// The errno value `error` as an error code.
boost::system::error_code system_error(int error);

// ---- What the program makes --------------------------------------------------

// Store files, shadow copies and versions are made by us and are regular
// files; the permissions others get on them are never wider than these.
constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;
constexpr mode_t permission_bits = 0777;  // no setuid, setgid or sticky bit

// ---- Reading and writing -----------------------------------------------------

// Opens `path` for a step that needs a regular file. O_NONBLOCK keeps a pipe
// or a device from holding the program up at the open; fstat then refuses
// anything but a regular file before a byte is read or written. With
// O_NOFOLLOW a link fails as well.
// With `seen`, what fstat told is handed back.
// With `from`, `name` is looked up from that folder (see
// file_system::open_folder::look_from); errors name `path` all the same.
int open_regular_file(const char* step, const fs::path& path, int flags, mode_t mode = 0,
                      struct stat* seen = nullptr, int from = AT_FDCWD, const char* name = nullptr);

void write_all(int fd, const char* data, size_t size, const fs::path& path);

// Fills `size` bytes from `fd`; fewer only at the end of the file.
size_t read_piece(int fd, char* data, size_t size, const fs::path& path);

// Into an empty `out`, a clone of the whole of `in` where the file system
// shares blocks between files (Btrfs, XFS with reflink): the copy costs
// neither the bytes nor the time of writing them, and a later write to
// either file leaves the other as it was. False, with `out` left empty,
// where the file system refuses or the clone fails.
bool clone_contents(int in, int out, const fs::path& to);

// A clone where the file system shares blocks (see clone_contents), else an
// in-kernel copy where the file systems allow it, else plain reads and
// writes. Either way `out`'s offset ends at the copy's end.
void copy_contents(int in, int out, const fs::path& from, const fs::path& to);

// ---- Looks -------------------------------------------------------------------

// Whether `name` in the folder `at` is a symbolic link. Opening a link with
// O_NOFOLLOW | O_DIRECTORY fails as "not a folder", the same as a file.
bool is_link_at(int at, const char* name);

// The stamp of an entry, from what a look at the entry itself told.
file_stamp stamp_of(const struct stat& info);
// The kind of entry a look's mode tells.
fs::file_type type_of_mode(mode_t mode);

}  // namespace posix
