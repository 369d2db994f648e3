// The confined root and the kept open folders: how the place of a call on a
// path is found (confined_paths.h). Below the versions folder no link is
// ever followed on the way, whatever is swapped in meanwhile; elsewhere a
// run of looks saves the walk of each whole path.
#include "confined_paths.h"
#include "posix_calls.h"
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace posix;

// ---- The confined root -------------------------------------------------------

namespace {

// The versions folder named by confine_below, without a trailing slash;
// empty: none. The data folder, when it lies inside (a versions folder
// chosen above it, the home folder say), is the user's to reach as the
// system does: its own path may hold links.
std::string confined_root;
std::string data_inside_root;

bool lies_below(const std::string& text, const std::string& folder)
{
    return !folder.empty() && text.size() > folder.size() + 1 && text[folder.size()] == '/' &&
           text.compare(0, folder.size(), folder) == 0;
}

std::string without_trailing_slashes(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

namespace posix {

const char* below_confined_root(const std::string& text)
{
    const std::string& root = confined_root;
    if (!lies_below(text, root) || (!data_inside_root.empty() && (text == data_inside_root ||
                                                                   lies_below(text, data_inside_root))))
        return nullptr;
    size_t at = text.find_first_not_of('/', root.size());
    return at == std::string::npos ? nullptr : text.c_str() + at;
}

}  // namespace posix

void confine_below(const fs::path& folder)
{
    confined_root = without_trailing_slashes(folder.native());
    std::string data = without_trailing_slashes(user_data_folder().native());
    data_inside_root = lies_below(data, confined_root) ? data : std::string();
}

// ---- The kept open folders ---------------------------------------------------

file_system::open_folder::~open_folder()
{
    for (kept_folder& folder : folders)
        folder.close();
    close_root();
}

void file_system::open_folder::close_root()
{
    if (root_fd >= 0)
        ::close(root_fd);
    root_fd = not_open;
}

int file_system::open_folder::root()
{
    if (root_path != confined_root) {
        close_root();
        root_path = confined_root;
    }
    if (root_fd == not_open)
        root_fd = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return root_fd;
}

void file_system::open_folder::forget(int fd)
{
    if (fd == root_fd)
        close_root();
    for (kept_folder& folder : folders)
        if (folder.fd == fd)
            folder.close();
}

boost::system::error_code file_system::open_folder::find(open_folder* kept, const fs::path& path, place& where,
                                                         bool look)
{
    const std::string& text = path.native();
    where.name = text.c_str();
    const char* rest = below_confined_root(text);
    if (rest == nullptr) {
        if (kept != nullptr && look)
            where.at = kept->look_from(text, where.name);
        if (where.at != AT_FDCWD)
            where.kept = where.at;
        return {};
    }
    where.confined = true;
    int at = kept != nullptr ? kept->root() : -1;
    if (at >= 0) {
        where.kept = at;
    } else {
        // The root's own path is followed: the user chose it, links and all.
        where.held = ::open(confined_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (where.held < 0)
            return system_error(errno);
        at = where.held;
    }
    for (;;) {
        const char* end = std::strchr(rest, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - rest) : std::strlen(rest);
        where.last.assign(rest, length);
        if (where.last == "." || where.last == "..")
            return system_error(EINVAL);  // no name of ours; it could lead out
        rest += length;
        while (*rest == '/')
            ++rest;
        if (*rest == '\0')
            break;
        int next = ::openat(at, where.last.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            if ((error == ENOTDIR || error == ELOOP) && is_link_at(at, where.last.c_str()))
                return link_not_folder();
            return system_error(error);
        }
        if (where.held >= 0)
            ::close(where.held);
        where.held = at = next;
    }
    where.at = at;
    where.name = where.last.c_str();
    return {};
}

void file_system::open_folder::find_rename_ends(open_folder* kept, const fs::path& from, const fs::path& to,
                                                place& source, place& target)
{
    boost::system::error_code failed = find(kept, from, source, false);
    if (!failed)
        failed = find(kept, to, target, false);
    if (failed)
        throw fs::filesystem_error("rename", from, to, failed);
}

int file_system::open_folder::open_regular(open_folder* kept, const char* step, const fs::path& path, int flags,
                                           bool look, mode_t mode, struct stat* seen)
{
    for (bool again = false;; again = true) {
        place where;
        boost::system::error_code failed = find(kept, path, where, look);
        if (!failed) {
            try {
                return open_regular_file(step, path, flags | where.no_follow(), mode, seen, where.at, where.name);
            } catch (const fs::filesystem_error& error) {
                failed = error.code();
                if (again || where.kept < 0 || !is_not_found(failed))
                    throw;
            }
        }
        if (again || where.kept < 0 || !is_not_found(failed))
            throw fs::filesystem_error(step, path, failed);
        kept->forget(where.kept);
    }
}

int file_system::open_folder::look_from(const std::string& text, const char*& name)
{
    name = text.c_str();
    size_t slash = text.rfind('/');
    // A bare name, a name in "/" or a path ending in "/" is looked at whole.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size())
        return AT_FDCWD;
    ++looks;
    kept_folder* below = nullptr;
    for (kept_folder& folder : folders)
        if (folder.holds(text) && (below == nullptr || folder.path.size() > below->path.size()))
            below = &folder;
    if (below == nullptr) {
        auto oldest = std::min_element(folders.begin(), folders.end(), [](const kept_folder& a, const kept_folder& b) {
            return a.last_look < b.last_look;
        });
        oldest->replace_by(text, slash, looks);
        return AT_FDCWD;
    }
    below->last_look = looks;
    if (below->fd == not_open) {
        // O_PATH: a folder this user may search but not read is enough.
        below->fd = ::open(below->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (below->fd < 0)
            below->fd = cannot_open;
    }
    if (below->fd < 0)
        return AT_FDCWD;
    name = text.c_str() + below->path.size() + 1;
    return below->fd;
}
