// A folder's listing on Linux (file_system::list_folder, look_in_folder):
// every file below it, one read of each folder, from descriptors all the way
// down, so that no link is ever entered and a folder swapped meanwhile
// cannot lead the listing elsewhere.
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

// Hands every file below the open folder `fd` (which it closes), named
// `folder`, to `found` (with the descriptor of the folder it lies in and its
// name there) and every sub-folder to the listing: one read of each folder, with the entry type the
// kernel already knows (a stat only where it does not say). Hidden files
// count like any other; folders are entered, not listed. A symbolic link is
// listed as a file and never entered, so a link cannot lead the listing in
// circles or out of the folder. Each sub-folder is opened from its parent's
// descriptor, so a folder above it swapped meanwhile cannot lead elsewhere.
template <typename Found>
void list_files_below(int fd, const fs::path& folder, std::vector<fs::path>& sub_folders, Found& found)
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
            found(::dirfd(dir.get()), entry->d_name, std::move(path));
            continue;
        }
        sub_folders.push_back(path);
        int sub = ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno == ELOOP)
                throw fs::filesystem_error("list", path, link_not_folder());
            // A sub-folder removed while we list it simply holds nothing.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            fail("list", path, errno);
        }
        list_files_below(sub, path, sub_folders, found);
    }
}

// Opens `folder` to list it, without following a link at its place;
// `at_place` is open_folder::at_place for the disk listing.
template <typename AtPlace>
int open_to_list(const fs::path& folder, AtPlace at_place)
{
    int fd = -1;
    boost::system::error_code failed = at_place([&](int at, const char* name) {
        fd = open_folder_to_list(at, name);
        return fd < 0 ? -1 : 0;
    });
    if (failed == boost::system::errc::too_many_symbolic_link_levels)
        failed = link_not_folder();
    if (failed)
        throw fs::filesystem_error("list", folder, failed);
    return fd;
}

}  // namespace

folder_listing file_system::list_folder(const fs::path& folder)
{
    auto at_place = [&](auto call) { return open_folder::at_place(open_folder_.get(), folder, false, call); };
    folder_listing listing;
    auto found = [&](int, const char*, fs::path&& path) { listing.files.push_back(std::move(path)); };
    list_files_below(open_to_list(folder, at_place), folder, listing.sub_folders, found);
    return listing;
}

std::vector<looked_file> file_system::look_in_folder(const fs::path& folder)
{
    auto at_place = [&](auto call) { return open_folder::at_place(open_folder_.get(), folder, false, call); };
    std::vector<looked_file> files;
    std::vector<fs::path> sub_folders;
    auto found = [&](int at, const char* name, fs::path&& path) {
        struct stat info;
        if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return;  // gone since the folder was read
        file_stamp stamp = stamp_of(info);
        files.push_back({std::move(path), type_of_mode(info.st_mode), stamp.modified_ns, stamp.size});
    };
    list_files_below(open_to_list(folder, at_place), folder, sub_folders, found);
    return files;
}
