// The folder watch on Linux: inotify for the names in each watched folder,
// and the mount table (/proc/self/mountinfo) for a file system mounted,
// unmounted or moved behind a watched path, which inotify never tells of.
#include "disk.h"
#include "file_descriptor.h"
#include "file_system_kinds.h"
#include "posix_calls.h"
#include "watch_budget.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <optional>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

using namespace posix;

namespace {

// ---- The mount table ---------------------------------------------------------

// The mount table as /proc/self/mountinfo gives it: each mount's line by
// its number. A number freed by an unmount may be given to the next mount,
// so a mount is the same only when its whole line is.
using mount_table = std::map<int, std::string>;

bool read_mount_table(int mountinfo, mount_table& table)
{
    if (::lseek(mountinfo, 0, SEEK_SET) != 0)
        return false;
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = ::read(mountinfo, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    table.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty())
            table[std::atoi(line.c_str())] = std::move(line);
    }
    return true;
}

// The mount point of a mountinfo line: its fifth field, with the space, tab,
// line break and backslash that the kernel wrote as octal escapes restored.
fs::path mount_point_of(const std::string& line)
{
    size_t at = 0;
    for (int field = 1; field < 5; ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos)
            return {};
        ++at;
    }
    std::string point;
    for (; at < line.size() && line[at] != ' '; ++at) {
        if (line[at] == '\\' && at + 3 < line.size()) {
            point += static_cast<char>(std::strtol(line.substr(at + 1, 3).c_str(), nullptr, 8));
            at += 3;
        } else {
            point += line[at];
        }
    }
    return point;
}

// Where the mounts of `before` and `after` differ: a mount made, ended,
// moved or made anew under a freed number. False when a line names no
// mount point.
bool add_changed_mount_points(const mount_table& before, const mount_table& after, std::vector<fs::path>& points)
{
    bool all_named = true;
    auto add_missing_from = [&](const mount_table& from, const mount_table& in) {
        for (const auto& [id, line] : from) {
            auto same = in.find(id);
            if (same != in.end() && same->second == line)
                continue;
            fs::path point = mount_point_of(line);
            all_named = all_named && point.is_absolute();
            points.push_back(std::move(point));
        }
    };
    add_missing_from(after, before);
    add_missing_from(before, after);
    return all_named;
}

// ---- inotify -----------------------------------------------------------------

// The path that leads to exactly what an open descriptor holds.
std::string descriptor_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// inotify for the names in each folder; the mount table, which the kernel
// marks changed to a poll of /proc/self/mountinfo, for what lies behind the
// paths.
class inotify_watch final : public file_system::folder_watch {
public:
    inotify_watch(int inotify, int mounts, mount_table seen, size_t budget)
        : inotify_(inotify), mounts_(mounts), mounts_seen_(std::move(seen)), budget_(budget)
    {
    }

    int watch(const fs::path& folder, file_stamp& watched) override
    {
        if (in_use_ >= budget_)
            return -1;
        // Watched through a descriptor, so that the stamp is surely the
        // folder's the watch is on, even if another is renamed into its
        // place meanwhile.
        file_descriptor at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct statfs kind;
        if (at.get() < 0 || ::fstatfs(at.get(), &kind) != 0 || !known_file_system(kind).changes_all_seen)
            return -1;
        // IN_MASK_CREATE: a folder watched already (reached by another path)
        // is refused rather than given the same watch, which could not tell
        // which of the two a change concerns.
        // IN_MODIFY and IN_CLOSE_WRITE tell of an entry's content written in
        // place; the kernel folds a run of identical events into one while
        // they wait unread, so a long write does not fill the queue.
        constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                         IN_ONLYDIR | IN_MASK_CREATE;
        int id = ::inotify_add_watch(inotify_.get(), descriptor_path(at.get()).c_str(), events);
        if (id < 0)
            return -1;
        struct stat info;
        if (::fstat(at.get(), &info) != 0) {
            ::inotify_rm_watch(inotify_.get(), id);
            return -1;
        }
        watched = stamp_of(info);
        ++in_use_;
        return id;
    }

    // Also for a watch the kernel ended itself (its folder gone): it is
    // no longer in use either way.
    void stop_watching(int id) override
    {
        ::inotify_rm_watch(inotify_.get(), id);
        if (in_use_ > 0)
            --in_use_;
    }

    bool changes(std::vector<change>& told, std::vector<fs::path>& mount_points) override
    {
        bool complete = true;
        if (mount_table_changed()) {
            // Read after the poll: a mount made meanwhile marks the table
            // changed again, and is looked at once more next time.
            mount_table now;
            complete = read_mount_table(mounts_.get(), now) &&
                       add_changed_mount_points(mounts_seen_, now, mount_points);
            if (complete)
                mounts_seen_ = std::move(now);
        }
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0 && errno != EAGAIN)
                    complete = false;
                return complete;
            }
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    complete = false;
                else
                    told.push_back({event->wd, event->len > 0 ? fs::path(event->name) : fs::path()});
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    bool mount_table_changed()
    {
        pollfd mounts{mounts_.get(), POLLPRI, 0};
        int ready = ::poll(&mounts, 1, 0);
        return ready != 0 && (ready < 0 || (mounts.revents & (POLLPRI | POLLERR)) != 0);
    }

    file_descriptor inotify_;
    file_descriptor mounts_;
    mount_table mounts_seen_;
    size_t budget_;
    size_t in_use_ = 0;
};

// The number in a file of /proc/sys, or 0.
unsigned long read_limit(const char* path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> limit(std::fopen(path, "re"), std::fclose);
    unsigned long value = 0;
    if (!limit || std::fscanf(limit.get(), "%lu", &value) != 1)
        return 0;
    return value;
}

// The watches one inotify descriptor holds, as the kernel lists them in its
// fdinfo: one "inotify wd:" line each.
size_t watches_listed_in(int fdinfo_folder, const char* fd)
{
    file_descriptor info(::openat(fdinfo_folder, fd, O_RDONLY | O_CLOEXEC));
    if (info.get() < 0)
        return 0;
    std::unique_ptr<FILE, int (*)(FILE*)> text(::fdopen(info.get(), "re"), std::fclose);
    if (!text)
        return 0;
    info.release();
    size_t watches = 0;
    char line[512];
    bool at_line_start = true;
    while (std::fgets(line, sizeof line, text.get()) != nullptr) {
        if (at_line_start && std::strncmp(line, "inotify wd:", 11) == 0)
            ++watches;
        at_line_start = std::strchr(line, '\n') != nullptr;
    }
    return watches;
}

// The watches one process holds through each of its inotify descriptors.
size_t watches_of_process(int proc, const char* pid)
{
    file_descriptor fds(::openat(proc, (std::string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    file_descriptor fdinfo(
        ::openat(proc, (std::string(pid) + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.get() < 0 || fdinfo.get() < 0)
        return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fds.get()), ::closedir);
    if (!listing)
        return 0;
    fds.release();
    size_t watches = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        char target[64];
        ssize_t length = ::readlinkat(::dirfd(listing.get()), entry->d_name, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        if (std::strcmp(target, "anon_inode:inotify") == 0)
            watches += watches_listed_in(fdinfo.get(), entry->d_name);
    }
    return watches;
}

}  // namespace

namespace {

// The watches the user's other processes hold. Looking through every
// process costs milliseconds (every process on the machine, for root), and
// a list opened and closed many times in a row would pay it each time: the
// count is taken again only once it is a while old. Processes of other
// users (and those whose descriptors this one may not see) count nothing:
// the limit is the user's own.
size_t watches_held_by_others()
{
    constexpr auto counted_for = std::chrono::seconds(30);
    static std::optional<std::chrono::steady_clock::time_point> counted_at;
    static size_t held = 0;
    auto now = std::chrono::steady_clock::now();
    if (counted_at && now - *counted_at < counted_for)
        return held;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return 0;
    uid_t user = ::geteuid();
    std::string self = std::to_string(::getpid());
    held = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || self == entry->d_name)
            continue;
        struct stat owner;
        if (::fstatat(::dirfd(proc.get()), entry->d_name, &owner, 0) != 0 || owner.st_uid != user)
            continue;
        held += watches_of_process(::dirfd(proc.get()), entry->d_name);
    }
    counted_at = now;
    return held;
}

}  // namespace

size_t posix::inotify_watches_held_by_user()
{
    return watches_held_by_others() + watches_of_process(AT_FDCWD, "/proc/self");
}

// A user's inotify watches are shared with every other program of theirs
// (editors, file managers, sync tools), and the kernel refuses any beyond
// max_user_watches. What they hold now is counted; room is left for them
// to hold as many again, and at least an eighth of the limit, so that a
// program started later still finds watches. The rest may be ours.
size_t posix::inotify_watch_budget(size_t limit, size_t held_now)
{
    size_t reserve = std::max(held_now, limit / 8);
    return limit > held_now + reserve ? limit - held_now - reserve : 0;
}

namespace {

size_t watch_budget()
{
    return inotify_watch_budget(read_limit("/proc/sys/fs/inotify/max_user_watches"), inotify_watches_held_by_user());
}

}  // namespace

std::unique_ptr<file_system::folder_watch> file_system::watch_folders()
{
    file_descriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    file_descriptor mounts(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    mount_table seen;
    if (inotify.get() < 0 || mounts.get() < 0 || !read_mount_table(mounts.get(), seen))
        return nullptr;
    return std::make_unique<inotify_watch>(inotify.release(), mounts.release(), std::move(seen), watch_budget());
}
