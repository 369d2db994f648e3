// The file_system members on Linux: every look at the disk and every change
// made to files, as the kernel's own calls. Each call on a path acts at its
// place (confined_paths.h), so that below the versions folder no link is
// followed; the whole flush, the folder watch and the listing of a folder
// have files of their own.
#include "confined_paths.h"
#include "disk.h"
#include "file_descriptor.h"
#include "file_system_kinds.h"
#include "posix_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

using namespace posix;

// ---- The object and its kept folders -----------------------------------------

file_system::file_system() = default;
file_system::~file_system() = default;

void file_system::keep_folders_open(bool keep)
{
    if (keep)
        open_folder_ = std::make_unique<open_folder>();
    else
        open_folder_.reset();
}

// ---- Looks -------------------------------------------------------------------


fs::file_status file_system::status(const fs::path& path)
{
    if (below_confined_root(path.native()) == nullptr)
        return fs::status(path);
    struct stat info;
    boost::system::error_code failed = open_folder::at_place(
        open_folder_.get(), path, false, [&](int at, const char* name) { return ::fstatat(at, name, &info, 0); });
    if (!failed)
        return fs::file_status(type_of_mode(info.st_mode), static_cast<fs::perms>(info.st_mode & fs::perms_mask));
    if (is_not_found(failed))
        return fs::file_status(fs::file_not_found);
    throw fs::filesystem_error("status", path, failed);
}

fs::file_status file_system::symlink_status(const fs::path& path)
{
    struct stat info;
    boost::system::error_code failed =
        open_folder::at_place(open_folder_.get(), path, true, [&](int at, const char* name) {
            return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW);
        });
    if (!failed)
        return fs::file_status(type_of_mode(info.st_mode), static_cast<fs::perms>(info.st_mode & fs::perms_mask));
    if (is_not_found(failed))
        return fs::file_status(fs::file_not_found);
    if (below_confined_root(path.native()) != nullptr)
        throw fs::filesystem_error("symlink_status", path, failed);
    // Any other failure is told as a look at the whole path tells it.
    return fs::symlink_status(path);
}

std::int32_t file_system::last_write_time(const fs::path& path)
{
    struct stat info;
    boost::system::error_code failed = open_folder::at_place(
        open_folder_.get(), path, true, [&](int at, const char* name) { return ::fstatat(at, name, &info, 0); });
    if (failed)
        throw fs::filesystem_error("last_write_time", path, failed);
    return static_cast<std::int32_t>(info.st_mtime);
}

file_stamp file_system::stamp(const fs::path& path)
{
    struct stat info;
    boost::system::error_code failed =
        open_folder::at_place(open_folder_.get(), path, true, [&](int at, const char* name) {
            return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW);
        });
    if (failed)
        throw fs::filesystem_error("lstat", path, failed);
    return stamp_of(info);
}

std::int64_t file_system::clock_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// ---- What the file system keeps ----------------------------------------------

bool file_system::keeps_exact_times(const fs::path& path)
{
    struct statfs info;
    return ::statfs(path.c_str(), &info) == 0 && known_file_system(info).exact_times;
}

std::uint64_t file_system::free_bytes(const fs::path& folder)
{
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        fail("look at the free space of", folder, errno);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool file_system::names_ignore_case(const fs::path& folder)
{
    file_descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statfs info;
    if (fd.get() < 0 || ::fstatfs(fd.get(), &info) != 0)
        return false;  // nothing can be put there either
    switch (case_rule_of(info, fd.get())) {
    case case_rule::exact:
        return false;
    case case_rule::ignored:
        return true;
    case case_rule::ask_the_folder:
        break;
    }
    // A folder that cannot be asked is taken to ignore case: refusing a
    // clash that is none costs less than two files sharing one folder.
    return found_in_other_case(fd.get()).value_or(true);
}

// ---- Reading -----------------------------------------------------------------

bool file_system::same_content(const fs::path& a, const fs::path& b)
{
    struct stat seen_a;
    struct stat seen_b;
    file_descriptor in_a(open_folder::open_regular(open_folder_.get(), "open", a, O_RDONLY, false, 0, &seen_a));
    file_descriptor in_b(
        open_folder::open_regular(open_folder_.get(), "open", b, O_RDONLY | O_NOFOLLOW, false, 0, &seen_b));
    if (seen_a.st_size != seen_b.st_size)
        return false;
    // Pieces no larger than the files (and one byte over, so that a short
    // read tells the end): most files compared are small, and zeroing a
    // megabyte for each would cost more than reading them.
    std::vector<char> piece_a(static_cast<size_t>(std::min<off_t>(seen_a.st_size, 1 << 20)) + 1);
    std::vector<char> piece_b(piece_a.size());
    for (;;) {
        size_t got_a = read_piece(in_a.get(), piece_a.data(), piece_a.size(), a);
        size_t got_b = read_piece(in_b.get(), piece_b.data(), piece_b.size(), b);
        if (got_a != got_b || std::memcmp(piece_a.data(), piece_b.data(), got_a) != 0)
            return false;
        if (got_a < piece_a.size())
            return true;
    }
}

std::string file_system::read_file(const fs::path& path)
{
    file_descriptor fd(open_folder::open_regular(open_folder_.get(), "open", path, O_RDONLY, false));
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0)
            return text;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("read", path, errno);
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

// ---- Folders -----------------------------------------------------------------

void file_system::create_directory(const fs::path& path)
{
    place where;
    boost::system::error_code failed = open_folder::find(open_folder_.get(), path, where, false);
    if (failed)
        throw fs::filesystem_error("create_directory", path, failed);
    if (::mkdirat(where.at, where.name, private_folder_mode) == 0)
        return;
    int error = errno;
    struct stat info;
    if (error == EEXIST && ::fstatat(where.at, where.name, &info, where.confined ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        if (S_ISLNK(info.st_mode))
            throw fs::filesystem_error("create_directory", path, link_not_folder());
    }
    fail("create_directory", path, error);
}

void file_system::create_directories(const fs::path& path)
{
    if (path.empty())
        return;
    struct stat info;
    boost::system::error_code missing =
        open_folder::at_place(open_folder_.get(), path, false, [&](int at, const char* name) {
            return ::fstatat(at, name, &info, below_confined_root(path.native()) ? AT_SYMLINK_NOFOLLOW : 0);
        });
    if (!missing && S_ISDIR(info.st_mode))
        return;
    fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path)
        create_directories(parent);
    create_directory(path);
}

// ---- Copies and permissions --------------------------------------------------

std::int32_t file_system::copy_new_file(const fs::path& from, const fs::path& to)
{
    struct stat info;
    file_descriptor in(open_folder::open_regular(open_folder_.get(), "copy", from, O_RDONLY, true, 0, &info));
    // Looked up only now: looking up `to` may close the folder `from` was.
    place target;
    boost::system::error_code failed = open_folder::find(open_folder_.get(), to, target, true);
    if (failed)
        throw fs::filesystem_error("create", to, failed);
    // The source's permissions less what the user's umask takes away: a copy
    // is never readable by more people than the file, and never runs as
    // another user. O_EXCL: a link at the name is never followed.
    file_descriptor out(::openat(target.at, target.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 info.st_mode & permission_bits));
    if (out.get() < 0)
        fail("create", to, errno);
    try {
        copy_contents(in.get(), out.get(), from, to);
        // The copy carries the time its source was saved, as `cp -p` does:
        // a version's time is when its state was made, not when it was kept.
        const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        if (::futimens(out.get(), times) != 0)
            fail("set the write time of", to, errno);
        if (out.close() != 0)
            fail("close", to, errno);
    } catch (...) {
        ::unlinkat(target.at, target.name, 0);
        throw;
    }
    return static_cast<std::int32_t>(info.st_mtime);
}

void file_system::ready_to_replace(const fs::path& replacement, const fs::path& original)
{
    file_descriptor fd(
        open_folder::open_regular(open_folder_.get(), "open", replacement, O_RDONLY | O_NOFOLLOW, false));
    struct stat seen;
    boost::system::error_code failed = open_folder::at_place(
        open_folder_.get(), original, false, [&](int at, const char* name) { return ::fstatat(at, name, &seen, 0); });
    if (!failed) {
        // Before the mode: a change of owner clears the set-id bits. Only
        // root may give a file away; anyone else keeps a file of their own.
        if (::fchown(fd.get(), seen.st_uid, seen.st_gid) != 0 && errno != EPERM)
            fail("set the owner of", replacement, errno);
        if (::fchmod(fd.get(), seen.st_mode & permission_bits) != 0)
            fail("set the permissions of", replacement, errno);
    } else if (failed != boost::system::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("stat", original, failed);
    }
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd.get(), now) != 0)
        fail("set the write time of", replacement, errno);
}

void file_system::overwrite_content(const fs::path& from, const fs::path& to)
{
    file_descriptor in(open_folder::open_regular(open_folder_.get(), "copy", from, O_RDONLY, true));
    file_descriptor out(open_folder::open_regular(open_folder_.get(), "open", to, O_WRONLY | O_NOFOLLOW, false));
    copy_contents(in.get(), out.get(), from, to);
    off_t end = ::lseek(out.get(), 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(out.get(), end) != 0)
        fail("truncate", to, errno);
    if (::fsync(out.get()) != 0)
        fail("fsync", to, errno);
    if (out.close() != 0)
        fail("close", to, errno);
}

void file_system::set_read_only(const fs::path& path, bool read_only)
{
    file_descriptor fd(open_folder::open_regular(open_folder_.get(), "open", path, O_RDONLY | O_NOFOLLOW, false));
    struct stat seen;
    if (::fstat(fd.get(), &seen) != 0)
        fail("stat", path, errno);
    mode_t mode = seen.st_mode & permission_bits;
    mode = read_only ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (::fchmod(fd.get(), mode) != 0)
        fail("set the permissions of", path, errno);
}

// ---- Writing -----------------------------------------------------------------

namespace {

// Writes into `fd`, a file just opened for writing, which it closes.
void write_private_file(int fd, const fs::path& path, const std::string& bytes, bool flush)
{
    file_descriptor out(fd);
    write_all(out.get(), bytes.data(), bytes.size(), path);
    if (flush && ::fsync(out.get()) != 0)
        fail("fsync", path, errno);
    if (out.close() != 0)
        fail("close", path, errno);
}

}  // namespace

void file_system::write_file(const fs::path& path, const std::string& bytes)
{
    write_private_file(open_folder::open_regular(open_folder_.get(), "create", path,
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, false, private_file_mode),
                       path, bytes, true);
}

void file_system::write_file_unflushed(const fs::path& path, const std::string& bytes)
{
    write_private_file(open_folder::open_regular(open_folder_.get(), "create", path,
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, false, private_file_mode),
                       path, bytes, false);
}

void file_system::create_empty_file(const fs::path& path)
{
    place where;
    boost::system::error_code failed = open_folder::find(open_folder_.get(), path, where, false);
    if (failed)
        throw fs::filesystem_error("create", path, failed);
    file_descriptor out(::openat(where.at, where.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | where.no_follow(), 0666));
    if (out.get() < 0)
        fail("create", path, errno);
    if (out.close() != 0)
        fail("close", path, errno);
}

// ---- Renaming and removing ---------------------------------------------------

void file_system::rename_replace(const fs::path& from, const fs::path& to)
{
    place source;
    place target;
    open_folder::find_rename_ends(open_folder_.get(), from, to, source, target);
    if (::renameat(source.at, source.name, target.at, target.name) != 0)
        fail("rename", from, to, errno);
}

namespace {

// For a file system that knows neither RENAME_NOREPLACE nor hard links
// (FAT and exFAT through FUSE): an empty file made with O_EXCL claims the
// name, so that an existing one is refused, and the rename replaces only
// that placeholder. A crash between the two leaves the placeholder, an
// empty file under the new name beside the old one: nothing is lost.
void rename_over_placeholder(const place& source, const place& target, const fs::path& from, const fs::path& to)
{
    file_descriptor placeholder(::openat(target.at, target.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         private_file_mode));
    if (placeholder.get() < 0)
        fail("rename", from, to, errno);
    placeholder.close();
    if (::renameat(source.at, source.name, target.at, target.name) != 0) {
        int error = errno;
        ::unlinkat(target.at, target.name, 0);
        fail("rename", from, to, error);
    }
}

}  // namespace

void file_system::rename_no_replace(const fs::path& from, const fs::path& to)
{
    place source;
    place target;
    open_folder::find_rename_ends(open_folder_.get(), from, to, source, target);
    if (::syscall(SYS_renameat2, source.at, source.name, target.at, target.name, 1u /* RENAME_NOREPLACE */) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS) {
        fail("rename", from, to, errno);
    }
    // A file system without renameat2 flags: link refuses an existing name too.
    if (::linkat(source.at, source.name, target.at, target.name, 0) != 0) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            fail("rename", from, to, errno);
        rename_over_placeholder(source, target, from, to);
        return;
    }
    if (::unlinkat(source.at, source.name, 0) != 0)
        fail("rename", from, to, errno);
}

bool file_system::remove(const fs::path& path)
{
    place where;
    boost::system::error_code failed = open_folder::find(open_folder_.get(), path, where, false);
    if (!failed && ::unlinkat(where.at, where.name, 0) == 0)
        return true;
    if (!failed)
        failed = system_error(errno);
    if (failed == boost::system::errc::no_such_file_or_directory)
        return false;
    throw fs::filesystem_error("remove", path, failed);
}

// ---- Flushing ----------------------------------------------------------------

void file_system::sync_file(const fs::path& path)
{
    file_descriptor fd(open_folder::open_regular(open_folder_.get(), "open", path, O_RDONLY | O_NOFOLLOW, false));
    if (::fsync(fd.get()) != 0)
        fail("fsync", path, errno);
}

void file_system::start_sync_file(const fs::path& path)
{
    place where;
    if (open_folder::find(open_folder_.get(), path, where, false))
        return;
    file_descriptor fd(::openat(where.at, where.name, O_RDONLY | O_CLOEXEC | where.no_follow()));
    if (fd.get() >= 0)
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void file_system::write_back_file(const fs::path& path)
{
    // Waiting here also reports a write-back that failed earlier: the kernel
    // keeps that mark on the file until an fsync of it, and nobody else
    // fsyncs a shadow copy.
    file_descriptor fd(open_folder::open_regular(open_folder_.get(), "open", path, O_RDONLY | O_NOFOLLOW, false));
    if (::sync_file_range(fd.get(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        fail("sync_file_range", path, errno);
}

void file_system::sync_folder(const fs::path& folder)
{
    place where;
    boost::system::error_code failed = open_folder::find(open_folder_.get(), folder, where, false);
    if (failed)
        throw fs::filesystem_error("open", folder, failed);
    file_descriptor fd(::openat(where.at, where.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | where.no_follow()));
    if (fd.get() < 0) {
        if (where.confined && errno == ENOTDIR && is_link_at(where.at, where.name))
            throw fs::filesystem_error("open", folder, link_not_folder());
        fail("open", folder, errno);
    }
    if (::fsync(fd.get()) != 0)
        fail("fsync", folder, errno);
}

// ---- Attributes --------------------------------------------------------------

void set_hidden_attribute(const fs::path&) {}
void set_normal_attribute(const fs::path&) {}
