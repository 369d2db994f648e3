// A folder's listing on Linux (file_system::list_folder): every file below
// it, one read of each folder, from descriptors all the way down, so that
// no link is ever entered and a folder swapped meanwhile cannot lead the
// listing elsewhere.
#include "confined_paths.h"
#include "disk.h"
#include "posix_calls.h"

#include <cerrno>
#include <memory>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posix;

namespace {

// Opens the folder `name` in `at` to list it, never through a link (not
// even the first one): a link there fails with ELOOP.
int open_folder_to_list(int at, const char* name)
{
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR && is_link_at(at, name))
        errno = ELOOP;
    return fd;
}

// Appends every file below the open folder `fd` (which it closes), named
// `folder`, to the listing: one read of each folder, with the entry type the
// kernel already knows (a stat only where it does not say). Hidden files
// count like any other; folders are entered, not listed. A symbolic link is
// listed as a file and never entered, so a link cannot lead the listing in
// circles or out of the folder. Each sub-folder is opened from its parent's
// descriptor, so a folder above it swapped meanwhile cannot lead elsewhere.
void list_files_below(int fd, const fs::path& folder, folder_listing& listing)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        int error = errno;
        ::close(fd);
        fail("list", folder, error);
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                fail("list", folder, errno);
            return;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        fs::path path = folder / name;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            is_folder = ::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(info.st_mode);
        }
        if (!is_folder) {
            listing.files.push_back(std::move(path));
            continue;
        }
        listing.sub_folders.push_back(path);
        int sub = ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno == ELOOP)
                throw fs::filesystem_error("list", path, link_not_folder());
            // A sub-folder removed while we list it simply holds nothing.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            fail("list", path, errno);
        }
        list_files_below(sub, path, listing);
    }
}

}  // namespace

folder_listing file_system::list_folder(const fs::path& folder)
{
    int fd = -1;
    boost::system::error_code failed =
        open_folder::at_place(open_folder_.get(), folder, false, [&](int at, const char* name) {
            fd = open_folder_to_list(at, name);
            return fd < 0 ? -1 : 0;
        });
    if (failed == boost::system::errc::too_many_symbolic_link_levels)
        failed = link_not_folder();
    if (failed)
        throw fs::filesystem_error("list", folder, failed);
    folder_listing listing;
    list_files_below(fd, folder, listing);
    return listing;
}
