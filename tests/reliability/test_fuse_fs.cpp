// A FUSE file system for the tests on real mounts: it passes every call
// through to a source folder, and can behave as the file systems people
// keep versions on do through FUSE.
//
//   test_fuse_fs SOURCE MOUNT_POINT [--log FILE] [--ignore-case]
//                [--refuse-rename-flags] [--refuse-links]
//
// --log FILE appends a line for every flush that reaches the file system
// ("fsync PATH", "fsyncdir PATH") and every file made ("create PATH"); a
// whole-file-system flush (syncfs) never reaches it, as on every FUSE mount
// but virtiofs.
// --ignore-case takes names that differ in case alone for one name, keeping
// the case a name was made with (as FAT, exFAT and SMB shares do).
// --refuse-rename-flags refuses renameat2 flags (RENAME_NOREPLACE) with
// EINVAL, and --refuse-links refuses hard links with EPERM, as FAT and exFAT
// drivers through FUSE do.
//
// It runs in the foreground, single-threaded, until unmounted. Linux only:
// the tests that mount it are.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <climits>
#include <cstdlib>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct settings {
    std::string source;
    FILE* log = nullptr;
    bool ignore_case = false;
    bool refuse_rename_flags = false;
    bool refuse_links = false;
};

settings options;

void note(const char* call, const char* path)
{
    if (options.log == nullptr)
        return;
    std::fprintf(options.log, "%s %s\n", call, path);
    std::fflush(options.log);
}

// The entry of `folder` that `name` names: itself, or with --ignore-case the
// one spelt otherwise; `name` itself when there is none (a name to make).
std::string entry_in(const std::string& folder, const std::string& name)
{
    struct stat info;
    std::string exact = folder + "/" + name;
    if (!options.ignore_case || ::lstat(exact.c_str(), &info) == 0)
        return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return exact;
    std::string found = exact;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = folder + "/" + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The source path of a path in the mount.
std::string real(const char* path)
{
    std::string result = options.source;
    std::string rest = path;
    size_t at = 0;
    while (at < rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos)
            slash = rest.size();
        if (slash > at)
            result = entry_in(result, rest.substr(at, slash - at));
        at = slash + 1;
    }
    return result;
}

int result(int value)
{
    return value < 0 ? -errno : 0;
}

int do_getattr(const char* path, struct stat* info, fuse_file_info* file)
{
    if (file != nullptr)
        return result(::fstat(static_cast<int>(file->fh), info));
    return result(::lstat(real(path).c_str(), info));
}

int do_readlink(const char* path, char* buffer, size_t size)
{
    ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int do_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr)
        return -errno;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int do_mkdir(const char* path, mode_t mode)
{
    return result(::mkdir(real(path).c_str(), mode));
}

int do_unlink(const char* path)
{
    return result(::unlink(real(path).c_str()));
}

int do_rmdir(const char* path)
{
    return result(::rmdir(real(path).c_str()));
}

int do_symlink(const char* target, const char* path)
{
    return result(::symlink(target, real(path).c_str()));
}

int do_rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0 && options.refuse_rename_flags)
        return -EINVAL;
    return result(static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags)));
}

int do_link(const char* from, const char* to)
{
    if (options.refuse_links)
        return -EPERM;
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int do_chmod(const char* path, mode_t mode, fuse_file_info*)
{
    return result(::chmod(real(path).c_str(), mode));
}

int do_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return result(::lchown(real(path).c_str(), uid, gid));
}

int do_truncate(const char* path, off_t size, fuse_file_info* file)
{
    if (file != nullptr)
        return result(::ftruncate(static_cast<int>(file->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int do_utimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    if (file != nullptr)
        return result(::futimens(static_cast<int>(file->fh), times));
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int do_create(const char* path, mode_t mode, fuse_file_info* file)
{
    note("create", path);
    int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int do_open(const char* path, fuse_file_info* file)
{
    int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int do_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int do_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    ssize_t written = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return written < 0 ? -errno : static_cast<int>(written);
}

int do_statfs(const char* path, struct statvfs* info)
{
    return result(::statvfs(real(path).c_str(), info));
}

int do_release(const char*, fuse_file_info* file)
{
    ::close(static_cast<int>(file->fh));
    return 0;
}

int do_fsync(const char* path, int, fuse_file_info* file)
{
    note("fsync", path);
    return result(::fsync(static_cast<int>(file->fh)));
}

int do_fsyncdir(const char* path, int, fuse_file_info*)
{
    note("fsyncdir", path);
    int fd = ::open(real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    int done = ::fsync(fd);
    int error = errno;
    ::close(fd);
    return done < 0 ? -error : 0;
}

void* do_init(fuse_conn_info*, fuse_config* config)
{
    // Paths in every call, and nothing cached: each look reaches the source.
    config->nullpath_ok = 0;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: test_fuse_fs SOURCE MOUNT_POINT [--log FILE] [--ignore-case] "
                             "[--refuse-rename-flags] [--refuse-links]\n");
        return 2;
    }
    char resolved[PATH_MAX];
    if (::realpath(argv[1], resolved) == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    options.source = resolved;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--log" && i + 1 < argc)
            options.log = std::fopen(argv[++i], "a");
        else if (arg == "--ignore-case")
            options.ignore_case = true;
        else if (arg == "--refuse-rename-flags")
            options.refuse_rename_flags = true;
        else if (arg == "--refuse-links")
            options.refuse_links = true;
        else {
            std::fprintf(stderr, "test_fuse_fs: unknown option %s\n", arg.c_str());
            return 2;
        }
    }

    fuse_operations operations{};
    operations.getattr = do_getattr;
    operations.readlink = do_readlink;
    operations.mkdir = do_mkdir;
    operations.unlink = do_unlink;
    operations.rmdir = do_rmdir;
    operations.symlink = do_symlink;
    operations.rename = do_rename;
    operations.link = do_link;
    operations.chmod = do_chmod;
    operations.chown = do_chown;
    operations.truncate = do_truncate;
    operations.open = do_open;
    operations.read = do_read;
    operations.write = do_write;
    operations.statfs = do_statfs;
    operations.release = do_release;
    operations.fsync = do_fsync;
    operations.readdir = do_readdir;
    operations.fsyncdir = do_fsyncdir;
    operations.init = do_init;
    operations.create = do_create;
    operations.utimens = do_utimens;

    std::vector<char*> fuse_args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s")};
    return fuse_main(static_cast<int>(fuse_args.size()), fuse_args.data(), &operations, nullptr);
}
