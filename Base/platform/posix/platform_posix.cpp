// The POSIX side of the platform layer: the data folder under the XDG
// rules, and every file primitive as the kernel's own calls.
#include "disk.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <wx/app.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cwctype>
#include <map>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* step, const fs::path& path, int error)
{
    throw fs::filesystem_error(step, path, boost::system::error_code(error, boost::system::system_category()));
}

[[noreturn]] void fail(const char* step, const fs::path& from, const fs::path& to, int error)
{
    throw fs::filesystem_error(step, from, to, boost::system::error_code(error, boost::system::system_category()));
}

// Store files, shadow copies and versions are made by us and are regular
// files; the permissions others get on them are never wider than these.
constexpr mode_t private_folder_mode = 0700;
constexpr mode_t private_file_mode = 0600;
constexpr mode_t permission_bits = 0777;  // no setuid, setgid or sticky bit

// Opens `path` for a step that needs a regular file. O_NONBLOCK keeps a pipe
// or a device from holding the program up at the open; fstat then refuses
// anything but a regular file before a byte is read or written. With
// O_NOFOLLOW a link fails as well.
// With `seen`, what fstat told is handed back.
// With `from`, `name` is looked up from that folder (see look_from below);
// errors name `path` all the same.
int open_regular_file(const char* step, const fs::path& path, int flags, mode_t mode = 0,
                      struct stat* seen = nullptr, int from = AT_FDCWD, const char* name = nullptr)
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

// Closes a descriptor on every path out of a function.
class file_descriptor {
public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // close() reports errors that a delayed write met; they must not be lost.
    int close()
    {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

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

// Fills `size` bytes from `fd`; fewer only at the end of the file.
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

// In-kernel copy where the file systems allow it, plain reads and writes
// where they do not.
void copy_contents(int in, int out, const fs::path& from, const fs::path& to)
{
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

// Whether `name` in the folder `at` is a symbolic link. Opening a link with
// O_NOFOLLOW | O_DIRECTORY fails as "not a folder", the same as a file.
bool is_link_at(int at, const char* name)
{
    struct stat info;
    return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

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

// What the program may trust of the file system holding a path, by its type.
struct file_system_kind {
    // Nanosecond times that the kernel sets itself; anything else (FAT,
    // exFAT, NFS, SMB, FUSE, ...) has its folders listed every time.
    bool exact_times = false;
    // Every change goes through this kernel, so inotify sees it. ZFS can be
    // rolled back beneath it, an overlay's layers changed beneath it.
    bool changes_all_seen = false;
};

file_system_kind known_file_system(const struct statfs& info)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
        return {true, true};
    case 0x2FC12FC1:  // ZFS
    case 0x794C7630:  // overlayfs
        return {true, false};
    default:
        return {};
    }
}

// Whether syncfs() on the file system makes every file and name on it
// durable. A file system through FUSE is told nothing of it (only
// virtiofs is), network ones and anything unknown may not honour it.
bool honours_whole_flush(const struct statfs& info)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs (nothing to write, and nothing lost)
    case 0xF2F52010:  // F2FS
        return true;
    default:
        return false;
    }
}

// Linux reports a failed write-back to syncfs() from 5.8 on; before that
// it returned 0 whatever was lost.
bool syncfs_reports_errors()
{
    static const bool reports = [] {
        struct utsname system;
        int major = 0;
        int minor = 0;
        if (::uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2)
            return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

enum class case_rule { exact, ignored, ask_the_folder };

// What the kind of a file system tells of its names' case. A local file
// system of Linux's own compares names exactly unless the folder has
// casefold on; FAT, exFAT and SMB shares ignore case; anything else (FUSE
// above all) may do either.
case_rule case_rule_of(const struct statfs& info, int folder)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4D44:      // FAT (msdos, vfat)
    case 0x2011BAB0:  // exFAT
    case 0xFF534D42:  // SMB (cifs)
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB (smbfs)
        return case_rule::ignored;
    case 0xEF53:      // ext4
    case 0xF2F52010:  // F2FS
    case 0x01021994:  // tmpfs
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    {
        int flags = 0;
        if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0)
            return case_rule::ignored;
        return case_rule::exact;
    }
    default:
        return case_rule::ask_the_folder;
    }
}

// Every ASCII letter of the name in the other case.
std::string with_case_swapped(const std::string& name)
{
    std::string swapped = name;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

// Asks the folder: a new file of a name of our own, looked up in the other
// case, is found there only where case is ignored. Nil when the folder
// cannot be asked (it cannot be written).
std::optional<bool> found_in_other_case(int folder)
{
    std::string name = temp_path_beside("x").filename().string();
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    struct stat info;
    bool found = ::fstatat(folder, with_case_swapped(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folder, name.c_str(), 0);
    return found;
}

file_stamp stamp_of(const struct stat& info)
{
    auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// The path that leads to exactly what an open descriptor holds.
std::string descriptor_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

void (*end_request_handler)() = nullptr;

// Called by the toolkit from its event loop, not in signal context: the
// toolkit's own signal handler only notes the signal and wakes the loop.
void on_end_signal(int)
{
    if (end_request_handler != nullptr)
        end_request_handler();
}

}  // namespace

fs::path system_user_data_folder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return fs::path(xdg) / "Orlendax";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return fs::path();
    return fs::path(home) / ".local" / "share" / "Orlendax";
}

wxString login_name()
{
    return wxGetUserId();
}

wxString instance_lock_folder()
{
    // The runtime folder belongs to the user alone and is emptied when the
    // last session ends, so no stale lock outlives a logout.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return wxString(runtime, *wxConvFileName);
    return wxGetHomeDir();
}

wxString chooser_start_folder(const wxString& folder)
{
    bool drive = folder.length() >= 2 && wxIsalpha(folder[0]) && folder[1] == ':';
    bool root = folder == "/" || folder == "\\";
    return drive || root ? wxGetHomeDir() : folder;
}

void call_on_end_request(void (*handler)())
{
    end_request_handler = handler;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        wxAppConsole::GetInstance()->SetSignalHandler(signal, on_end_signal);
}

std::size_t longest_file_name(const fs::path& folder)
{
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;  // NAME_MAX where it cannot tell
}

bool same_file_name(const fs::path& a, const fs::path& b)
{
    return a.native() == b.native();
}

fs::path::string_type file_name_key(const fs::path& path)
{
    return path.native();
}

fs::path::string_type file_name_key_ignoring_case(const fs::path& path)
{
    // The C.UTF-8 locale carries the Unicode case tables whatever the
    // user's locale is; without it only ASCII letters are folded.
    static locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const std::string& text = path.native();
    std::wstring letters = wxString::FromUTF8(text.data(), text.size()).ToStdWstring();
    if (letters.empty() || unicode == static_cast<locale_t>(0)) {
        // A name that is not UTF-8 keeps its other bytes as they are.
        std::string key = text;
        for (char& c : key)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        return key;
    }
    for (wchar_t& letter : letters)
        letter = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(letter), unicode));
    return std::string(wxString(letters).utf8_str());
}

fs::path system_file_name(const fs::path& name)
{
    return name;
}

// Linux takes paths of any length as they are.
fs::path system_path(const fs::path& path)
{
    return path;
}

fs::path resolved_path(const fs::path& path, boost::system::error_code& error)
{
    return fs::canonical(path, error);
}

void set_hidden_attribute(const fs::path&) {}
void set_normal_attribute(const fs::path&) {}

std::string store_text(const fs::path& path)
{
    return path.native();
}

fs::path path_from_store_text(const std::string& text)
{
    return fs::path(text);
}

const char* const store_line_end = "\n";

unsigned long process_id()
{
    return static_cast<unsigned long>(::getpid());
}

bool is_letter_or_digit(char32_t code_point)
{
    // The C.UTF-8 locale carries the Unicode classes whatever the user's
    // locale is; without it only ASCII counts.
    static locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode == static_cast<locale_t>(0))
        return code_point < 0x80 && std::isalnum(static_cast<int>(code_point));
    return ::iswalnum_l(static_cast<wint_t>(code_point), unicode) != 0;
}

namespace {

class flock_on_folder final : public folder_lock {
public:
    explicit flock_on_folder(int fd) : fd_(fd) {}
    ~flock_on_folder() override { ::close(fd_); }  // closing lets the lock go

private:
    int fd_;
};

}  // namespace

std::unique_ptr<folder_lock> lock_folder(const fs::path& folder, int patience_ms)
{
    // A lock on the folder itself leaves no lock file behind to clean up.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("lock", folder, errno);
    auto lock = std::make_unique<flock_on_folder>(fd);
    const int pause_ms = 50;
    for (int waited = 0;; waited += pause_ms) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return lock;
        int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || waited >= patience_ms)
            fail("lock", folder, error);
        ::usleep(pause_ms * 1000);
    }
}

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

// The rest of `text` below the confined root ("stem/name"), or null when
// `text` lies elsewhere or is the root itself.
const char* below_confined_root(const std::string& text)
{
    const std::string& root = confined_root;
    if (!lies_below(text, root) || (!data_inside_root.empty() && (text == data_inside_root ||
                                                                   lies_below(text, data_inside_root))))
        return nullptr;
    size_t at = text.find_first_not_of('/', root.size());
    return at == std::string::npos ? nullptr : text.c_str() + at;
}

boost::system::error_code system_error(int error)
{
    return {error, boost::system::system_category()};
}

// Where a call on a path acts: the folder `at` and the `name` in it, for the
// *at() calls. Below the confined root, `at` is the path's own folder,
// reached from the root one folder at a time without following a link, and
// held open until the call is done; elsewhere it is a kept folder, or
// AT_FDCWD with the whole path.
struct place {
    int at = AT_FDCWD;
    const char* name = nullptr;
    bool confined = false;
    int kept = -1;  // the kept descriptor looked from, if any
    int held = -1;  // a descriptor opened for this call alone
    std::string last;

    place() = default;
    place(const place&) = delete;
    place& operator=(const place&) = delete;
    ~place()
    {
        if (held >= 0)
            ::close(held);
    }
    // Flags that keep a call from following a link at the path's own name,
    // where no link may be followed.
    int no_follow() const { return confined ? O_NOFOLLOW : 0; }
};

}  // namespace

void confine_below(const fs::path& folder)
{
    confined_root = without_trailing_slashes(folder.native());
    std::string data = without_trailing_slashes(user_data_folder().native());
    data_inside_root = lies_below(data, confined_root) ? data : std::string();
}

// The folders of the last paths looked at, each opened once a second path
// below it came (a path alone in its folder costs no more than a plain
// look). Two are kept: a start and a Refresh take turns between a monitored
// file's folder and the versions folder, each path below one of them.
struct file_system::open_folder {
    static constexpr int not_open = -1;
    static constexpr int cannot_open = -2;  // paths below it are looked at whole

    struct kept_folder {
        std::string path;  // empty: none yet
        int fd = not_open;
        std::uint64_t last_look = 0;

        void close()
        {
            if (fd >= 0)
                ::close(fd);
            fd = not_open;
        }

        void replace_by(const std::string& text, size_t slash, std::uint64_t look)
        {
            close();
            path.assign(text, 0, slash);
            last_look = look;
        }

        // Whether `text` names something below this folder, by a name that
        // is no full path of its own.
        bool holds(const std::string& text) const
        {
            return !path.empty() && text.size() > path.size() + 1 && text[path.size()] == '/' &&
                   text[path.size() + 1] != '/' && text.compare(0, path.size(), path) == 0;
        }
    };

    std::array<kept_folder, 2> folders;
    std::uint64_t looks = 0;
    // The confined root, opened once for the whole run of looks.
    std::string root_path;
    int root_fd = not_open;

    ~open_folder()
    {
        for (kept_folder& folder : folders)
            folder.close();
        close_root();
    }

    void close_root()
    {
        if (root_fd >= 0)
            ::close(root_fd);
        root_fd = not_open;
    }

    // The confined root's descriptor, opened at its first use; negative
    // when it cannot be opened.
    int root()
    {
        if (root_path != confined_root) {
            close_root();
            root_path = confined_root;
        }
        if (root_fd == not_open)
            root_fd = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return root_fd;
    }

    // A kept folder that may have been replaced since it was opened: the
    // next look opens its path afresh.
    void forget(int fd)
    {
        if (fd == root_fd)
            close_root();
        for (kept_folder& folder : folders)
            if (folder.fd == fd)
                folder.close();
    }

    // Finds the place of a call on `path` (see place). Below the confined
    // root, the folders on the way are opened one by one from the root,
    // never through a link: one there fails with link_not_folder, at
    // whatever instant it was put in place. Elsewhere, with `look`, the path
    // is looked up from a kept folder that holds it. `kept` may be null
    // (no run of looks). The error names no path: the caller names it.
    static boost::system::error_code find(open_folder* kept, const fs::path& path, place& where, bool look)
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

    // The places of both ends of a rename of `from` to `to`; a failure to
    // find either is the rename's.
    static void find_rename_ends(open_folder* kept, const fs::path& from, const fs::path& to, place& source,
                                 place& target)
    {
        boost::system::error_code failed = find(kept, from, source, false);
        if (!failed)
            failed = find(kept, to, target, false);
        if (failed)
            throw fs::filesystem_error("rename", from, to, failed);
    }

    // Runs `call` (at, name) at the place of `path`, which returns 0 or -1
    // with errno. A "not found" met through a kept folder is asked again
    // from that folder's path opened afresh: the folder may have been
    // replaced since it was opened (moved aside, a copy put in its place),
    // and every file may still be at its path.
    template <typename Call>
    static boost::system::error_code at_place(open_folder* kept, const fs::path& path, bool look, Call call)
    {
        for (bool again = false;; again = true) {
            place where;
            boost::system::error_code failed = find(kept, path, where, look);
            if (!failed && call(where.at, where.name) == 0)
                return {};
            if (!failed)
                failed = system_error(errno);
            if (again || where.kept < 0 || !is_not_found(failed))
                return failed;
            kept->forget(where.kept);
        }
    }

    // open_regular_file at the place of `path`, asked again as at_place asks.
    // Below the confined root a link is not followed at the name either.
    static int open_regular(open_folder* kept, const char* step, const fs::path& path, int flags, bool look,
                            mode_t mode = 0, struct stat* seen = nullptr)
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

    // Where to look `text` up from: the deepest kept folder it lies below,
    // with `name` the rest of the path; else AT_FDCWD with `name` the whole
    // path, and the path's folder takes the place of the one looked in
    // longest ago.
    int look_from(const std::string& text, const char*& name)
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
};

namespace {

fs::file_type type_of(mode_t mode)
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

}  // namespace

fs::file_status file_system::status(const fs::path& path)
{
    if (below_confined_root(path.native()) == nullptr)
        return fs::status(path);
    struct stat info;
    boost::system::error_code failed = open_folder::at_place(
        open_folder_.get(), path, false, [&](int at, const char* name) { return ::fstatat(at, name, &info, 0); });
    if (!failed)
        return fs::file_status(type_of(info.st_mode), static_cast<fs::perms>(info.st_mode & fs::perms_mask));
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
        return fs::file_status(type_of(info.st_mode), static_cast<fs::perms>(info.st_mode & fs::perms_mask));
    if (is_not_found(failed))
        return fs::file_status(fs::file_not_found);
    if (below_confined_root(path.native()) != nullptr)
        throw fs::filesystem_error("symlink_status", path, failed);
    // Any other failure is told as a look at the whole path tells it.
    return fs::symlink_status(path);
}

file_system::file_system() = default;
file_system::~file_system() = default;

void file_system::keep_folders_open(bool keep)
{
    if (keep)
        open_folder_ = std::make_unique<open_folder>();
    else
        open_folder_.reset();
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

bool file_system::keeps_exact_times(const fs::path& path)
{
    struct statfs info;
    return ::statfs(path.c_str(), &info) == 0 && known_file_system(info).exact_times;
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


bool file_system::same_content(const fs::path& a, const fs::path& b)
{
    struct stat seen_a;
    struct stat seen_b;
    file_descriptor in_a(open_folder::open_regular(open_folder_.get(), "open", a, O_RDONLY, false, 0, &seen_a));
    file_descriptor in_b(
        open_folder::open_regular(open_folder_.get(), "open", b, O_RDONLY | O_NOFOLLOW, false, 0, &seen_b));
    if (seen_a.st_size != seen_b.st_size)
        return false;
    std::vector<char> piece_a(1 << 20);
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
        if (::fchmod(fd.get(), seen.st_mode & permission_bits) != 0)
            fail("set the permissions of", replacement, errno);
    } else if (failed != boost::system::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("stat", original, failed);
    }
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd.get(), now) != 0)
        fail("set the write time of", replacement, errno);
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
    // fsyncs a hidden copy.
    file_descriptor fd(open_folder::open_regular(open_folder_.get(), "open", path, O_RDONLY | O_NOFOLLOW, false));
    if (::sync_file_range(fd.get(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        fail("sync_file_range", path, errno);
}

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

namespace {

// syncfs() on a folder opened before the writes: a write-back failure after
// the open is reported to this descriptor whoever else met it.
class file_system_flush final : public file_system::whole_flush {
public:
    file_system_flush(int fd, dev_t device, fs::path folder) : fd_(fd), device_(device), folder_(std::move(folder))
    {
    }

    bool finish(const std::vector<fs::path>& paths) override
    {
        for (const fs::path& path : paths) {
            struct stat info;
            if (::lstat(path.c_str(), &info) != 0 || info.st_dev != device_)
                return false;
        }
        if (::syncfs(fd_.get()) != 0)
            fail("syncfs", folder_, errno);
        return true;
    }

private:
    file_descriptor fd_;
    dev_t device_;
    fs::path folder_;
};

}  // namespace

bool file_system::whole_flush_reaches_disk(const fs::path& folder)
{
    struct statfs info;
    return syncfs_reports_errors() && ::statfs(folder.c_str(), &info) == 0 && honours_whole_flush(info);
}

std::unique_ptr<file_system::whole_flush> file_system::start_whole_flush(const fs::path& folder)
{
    file_descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return nullptr;
    return std::make_unique<file_system_flush>(fd.release(), info.st_dev, folder);
}

namespace {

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
        constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_CREATE;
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

// A user's inotify watches are shared with every other program of theirs
// (editors, file managers, sync tools): at most a quarter of them are ours.
size_t watch_budget()
{
    std::unique_ptr<FILE, int (*)(FILE*)> limit(std::fopen("/proc/sys/fs/inotify/max_user_watches", "re"),
                                                 std::fclose);
    unsigned long watches = 0;
    if (!limit || std::fscanf(limit.get(), "%lu", &watches) != 1)
        return 0;
    return watches / 4;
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

namespace {

std::string user_name(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? entry->pw_name : "user " + std::to_string(uid);
}

std::string group_name(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : "group " + std::to_string(gid);
}

}  // namespace

std::string others_can_change(const fs::path& folder)
{
    struct stat info;
    // Followed: a versions folder the user put on another drive through a
    // link is judged by the folder that holds the files.
    if (::stat(folder.c_str(), &info) != 0)
        return "";
    std::string why;
    if (info.st_uid != ::geteuid())
        why = "it belongs to " + user_name(info.st_uid);
    else if ((info.st_mode & S_IWOTH) != 0)
        why = "every user may write to it";
    // A group of the user's own (the usual private group) is no stranger.
    else if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid())
        why = "the group " + group_name(info.st_gid) + " may write to it";
    if (why.empty())
        return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return why + " (owner " + user_name(info.st_uid) + ", mode " + mode + ")";
}
