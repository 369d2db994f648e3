// The kernel-call helpers of posix_calls.h: each wraps one call the same
// way for every file of this folder, so that EINTR, a short count, a file
// that is no regular file and a copy across file systems are handled once.
#include "posix_calls.h"

#include <cerrno>
#include <cstdint>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace posix {

// ---- Errors ------------------------------------------------------------------

[[noreturn]] void fail(const char* step, const fs::path& path, int error)
{
    throw fs::filesystem_error(step, path, boost::system::error_code(error, boost::system::system_category()));
}

[[noreturn]] void fail(const char* step, const fs::path& from, const fs::path& to, int error)
{
    throw fs::filesystem_error(step, from, to, boost::system::error_code(error, boost::system::system_category()));
}

boost::system::error_code system_error(int error)
{
    return {error, boost::system::system_category()};
}

// ---- Reading and writing -----------------------------------------------------

int open_regular_file(const char* step, const fs::path& path, int flags, mode_t mode, struct stat* seen, int from,
                      const char* name)
{
    int fd = ::openat(from, name != nullptr ? name : path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ELOOP && (flags & O_NOFOLLOW) != 0)
            throw fs::filesystem_error(step, path, not_a_regular_file());
        fail(step, path, errno);
    }
    struct stat own;
    struct stat& info = seen != nullptr ? *seen : own;
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        fail(step, path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            fail(step, path, EISDIR);
        throw fs::filesystem_error(step, path, not_a_regular_file());
    }
    return fd;
}

void write_all(int fd, const char* data, size_t size, const fs::path& path)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("write", path, errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

size_t read_piece(int fd, char* data, size_t size, const fs::path& path)
{
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd, data + filled, size - filled);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("read", path, errno);
        }
        filled += static_cast<size_t>(got);
    }
    return filled;
}

bool clone_contents(int in, int out, const fs::path& to)
{
    // Only into an empty file: a clone leaves whatever lay past the source's
    // end, and the plain copy's callers count on the copy's end being where
    // the writing stopped.
    struct stat target;
    if (::fstat(out, &target) != 0 || target.st_size != 0)
        return false;
    int refused = 0;
    do
        refused = ::ioctl(out, FICLONE, in) == 0 ? 0 : errno;
    while (refused == EINTR);
    if (refused != 0) {
        // Refused for whatever reason (a file system that cannot share these
        // blocks, two files on different ones, a driver that knows no such
        // request, or a real fault): the plain copy does the work, and meets
        // a real fault again and reports it. Whatever part of a clone went
        // through goes first, so that the copy starts from an empty file.
        struct stat left;
        if (::fstat(out, &left) == 0 && left.st_size != 0 && ::ftruncate(out, 0) != 0)
            fail("truncate", to, errno);
        return false;
    }
    // The clone moves neither file's offset; callers go on from the copy's end.
    struct stat cloned;
    if (::fstat(out, &cloned) != 0)
        fail("stat", to, errno);
    if (::lseek(out, cloned.st_size, SEEK_SET) < 0)
        fail("seek", to, errno);
    return true;
}

void copy_contents(int in, int out, const fs::path& from, const fs::path& to)
{
    if (clone_contents(in, out, to))
        return;
    bool kernel_copy = true;
    while (kernel_copy) {
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            fail("copy", from, to, errno);
        kernel_copy = false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        size_t got = read_piece(in, buffer.data(), buffer.size(), from);
        if (got == 0)
            return;
        write_all(out, buffer.data(), got, to);
    }
}

// ---- Looks -------------------------------------------------------------------

bool is_link_at(int at, const char* name)
{
    struct stat info;
    return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

fs::file_type type_of_mode(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return fs::regular_file;
    case S_IFDIR: return fs::directory_file;
    case S_IFLNK: return fs::symlink_file;
    case S_IFBLK: return fs::block_file;
    case S_IFCHR: return fs::character_file;
    case S_IFIFO: return fs::fifo_file;
    case S_IFSOCK: return fs::socket_file;
    default: return fs::type_unknown;
    }
}

file_stamp stamp_of(const struct stat& info)
{
    auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
            static_cast<std::uint64_t>(info.st_nlink), S_ISREG(info.st_mode)};
}

}  // namespace posix
