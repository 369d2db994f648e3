/*
 * Lists, copies and renames files through direct system calls, turning failures into
 * filesystem_error exceptions that carry the step, the path and the errno value. Listing recurses
 * through sub-folders and gathers everything in one vector. Copying creates a new target and
 * removes it again if a later step fails. The copy is left unflushed, so the rename must sync a
 * ".~" file before it hands over to the base class.
 */
#include "proposed_disk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error comes in as an argument because a clean-up call such as close may overwrite errno
// before the exception is built.
[[noreturn]] void fail(const char* step, const fs::path& path, int error)
{
    throw fs::filesystem_error(step, path, boost::system::error_code(error, boost::system::system_category()));
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Files below `folder`, sub-folders followed; symbolic links are followed
// as wxDir follows them.
void list_into(const std::string& folder, std::vector<fs::path>& files, bool top)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (top)
            fail("list", folder, errno);
        return;  // an unreadable sub-folder is skipped, as wxDir skips it
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        std::string path = folder + "/" + entry->d_name;
        unsigned char type = entry->d_type;
        // Some file systems report no type, and a link's own type says nothing about its target,
        // so both need a stat. A dangling link fails it and is left out.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat info;
            if (::stat(path.c_str(), &info) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR)
            list_into(path, files, false);
        else
            files.emplace_back(std::move(path));
    }
    ::closedir(dir);
}

void copy_bytes(int in, int out, const fs::path& to)
{
    for (;;) {
        // Null offsets make both descriptors advance by the bytes copied, so the next call carries
        // on there. Zero means end of input; an interrupted call is retried.
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return;
        if (copied < 0 && errno != EINTR)
            fail("copy", to, errno);
    }
}

}  // namespace

std::vector<fs::path> proposed_disk::list_files(const fs::path& folder)
{
    std::vector<fs::path> files;
    list_into(folder.string(), files, true);
    return files;
}

void proposed_disk::copy_new_file(const fs::path& from, const fs::path& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("open", from, errno);
    struct stat info;
    if (::fstat(in, &info) != 0) {
        int error = errno;
        ::close(in);
        fail("stat", from, error);
    }
    // O_EXCL refuses an existing target, so the unlink calls below remove a file created here, not
    // an older one.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        fail("create", to, error);
    }
    try {
        copy_bytes(in, out, to);
    } catch (...) {
        ::close(in);
        ::close(out);
        ::unlink(to.c_str());
        throw;
    }
    ::close(in);
    // A write error may surface as late as close, so its result counts as part of the copy.
    if (::close(out) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        fail("close", to, error);
    }
}

void proposed_disk::rename_no_replace(const fs::path& from, const fs::path& to)
{
    // A shadow copy ("stem.~") becoming a version must be on disk first.
    if (from.extension() == ".~") {
        int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("open", from, errno);
        int result = ::fsync(fd);
        int error = errno;
        ::close(fd);
        if (result != 0)
            fail("fsync", from, error);
    }
    file_system::rename_no_replace(from, to);
}
