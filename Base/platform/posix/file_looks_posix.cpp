// The looks of a Refresh at many monitored files on Linux: each folder
// opened once and its files looked up from it, the folders shared out
// between a few threads. Only the looks run there; every answer lands in its
// path's own slot, so the caller reads them in order and decides alone.
#include "confined_paths.h"
#include "disk.h"
#include "file_descriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posix;

namespace {

// Fewer looks than this cost less than starting a thread.
constexpr size_t looks_per_thread = 512;
// A few threads are enough to keep the kernel's lookups busy; more would
// take cores from the person's own work for little.
constexpr unsigned most_threads = 4;

struct folder_group {
    std::string folder;
    std::vector<size_t> members;  // indices into the paths
};

boost::system::error_code last_error()
{
    return {errno, boost::system::system_category()};
}

// One look at `name` from `at`: the entry itself first, which tells
// whether it is a lone regular file, then what a link leads to, whose
// time is the one Refresh compares.
void look_at(int at, const char* name, bool wants_lone, path_look& look)
{
    struct stat info;
    if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        look.error = last_error();
        return;
    }
    look.lone_regular_file = wants_lone && S_ISREG(info.st_mode) && info.st_nlink == 1;
    if (S_ISLNK(info.st_mode) && ::fstatat(at, name, &info, 0) != 0) {
        look.error = last_error();
        return;
    }
    look.write_time = static_cast<std::int32_t>(info.st_mtime);
}

void look_in_group(const folder_group& group, const std::vector<fs::path>& paths, const std::vector<bool>& lone,
                   std::vector<path_look>& looks)
{
    auto wants_lone = [&](size_t n) { return n < lone.size() && lone[n]; };
    // One file alone costs one look at its whole path; more share the
    // folder's descriptor, which no link at the folder's own name can be.
    file_descriptor folder(group.members.size() > 1
                               ? ::open(group.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                               : -1);
    for (size_t n : group.members) {
        const std::string& path = paths[n].native();
        if (folder.get() >= 0)
            look_at(folder.get(), path.c_str() + group.folder.size() + 1, wants_lone(n), looks[n]);
        else
            look_at(AT_FDCWD, path.c_str(), wants_lone(n), looks[n]);
    }
}

}  // namespace

bool file_system::look_at_files_together(const std::vector<fs::path>& paths, const std::vector<bool>& lone,
                                         std::vector<path_look>& looks)
{
    std::vector<folder_group> groups;
    std::unordered_map<std::string, size_t> group_of;
    for (size_t n = 0; n < paths.size(); ++n) {
        const std::string& path = paths[n].native();
        size_t slash = path.rfind('/');
        // Below the versions folder every look keeps its own confinement,
        // and a name that is no plain "folder/name" is the walk's own case.
        if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size() ||
            below_confined_root(path) != nullptr)
            return false;
        std::string folder = path.substr(0, std::max<size_t>(slash, 1));
        if (slash == 0)
            folder = "";  // a file in the root: its whole path is looked at
        auto [place, added] = group_of.try_emplace(folder, groups.size());
        if (added)
            groups.push_back({folder, {}});
        groups[place->second].members.push_back(n);
    }
    unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = std::min<size_t>({paths.size() / looks_per_thread, hardware, most_threads, groups.size()});
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t at = next++; at < groups.size(); at = next++) {
            if (groups[at].folder.empty()) {
                for (size_t n : groups[at].members)
                    look_at(AT_FDCWD, paths[n].c_str(), n < lone.size() && lone[n], looks[n]);
            } else {
                look_in_group(groups[at], paths, lone, looks);
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: the looks are shared among those there are.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return true;
}
