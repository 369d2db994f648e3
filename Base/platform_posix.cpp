// The POSIX side of the platform layer: the data folder under the XDG
// rules, and every file primitive as the kernel's own calls.
#include "platform.h"

#include <wx/utils.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Closes a descriptor on every path out of a function.
class file_descriptor {
public:
    // Takes ownership of a descriptor. A failed open may be passed in as it is: callers test get()
    // < 0, and the destructor skips a negative value.
    explicit file_descriptor(int fd) : fd_(fd) {}
    ~file_descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return fd_; }
    // close() reports errors that a delayed write met; they must not be lost.
    int close()
    {
        int result = ::close(fd_);
        // Forgotten even when close failed, so the destructor cannot close the same number again
        // after the system has given it to another open.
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
        // write may take fewer bytes than asked: of 10 bytes it may accept 6, and the next turn
        // then offers the 4 that remain.
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// In-kernel copy where the file systems allow it, plain reads and writes
// where they do not.
void copy_contents(int in, int out, const fs::path& from, const fs::path& to)
{
    // With null offsets the kernel copy moves the descriptors' own positions, so if it gives way
    // to read and write part way through, the loop below goes on from the byte where it stopped.
    bool kernel_copy = true;
    while (kernel_copy) {
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These four codes mean the copy cannot be done this way and lead to the fallback; another
        // error, such as a full disk, is raised at once.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            fail("copy", from, to, errno);
        kernel_copy = false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("read", from, errno);
        }
        write_all(out, buffer.data(), static_cast<size_t>(got), to);
    }
}

// Appends every file below `folder` to `files`: one read of each folder,
// with the entry type the kernel already knows (a stat only where it does
// not say). Hidden files count like any other; folders are entered, not
// listed. A symbolic link is listed as a file and never entered, so a link
// cannot lead the listing in circles or out of the folder.
void list_files_below(const fs::path& folder, std::vector<fs::path>& files, bool top)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        // A sub-folder removed while we list it simply holds nothing.
        if (!top && (errno == ENOENT || errno == ENOTDIR))
            return;
        fail("list", folder, errno);
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each turn because the work on the previous entry may have left a value in
        // it.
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
            // lstat looks at a link itself, not at its target. If it fails, the entry is listed as
            // a file.
            is_folder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (is_folder)
            list_files_below(path, files, false);
        else
            files.push_back(std::move(path));
    }
}

// Atomic, so that threads asking at the same moment still get different numbers.
std::atomic<unsigned> temp_counter{0};

}  // namespace

fs::path system_user_data_folder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as the XDG rules ask. Without HOME as well, the result is
    // /.local/share/Orlendax.
    if (xdg != nullptr && xdg[0] == '/')
        return fs::path(xdg) / "Orlendax";
    const char* home = std::getenv("HOME");
    fs::path base = home != nullptr ? fs::path(home) : fs::path("/");
    return base / ".local" / "share" / "Orlendax";
}

wxString login_name()
{
    return wxGetUserId();
}

bool same_file_name(const fs::path& a, const fs::path& b)
{
    // Compares byte for byte, so "A.txt" and "a.txt" are two different names.
    return a.native() == b.native();
}

// Nothing to set here: a leading dot in the name is what hides a file on POSIX systems.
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

// temp_path_beside writes this prefix and is_temp_name looks for it, so leftovers are recognised
// only while both use the same text.
const char* const temp_prefix = ".orlendax-temp-";

bool is_temp_name(const fs::path& file)
{
    // Asked of every listed file at every Refresh: look at the bytes of the
    // last name in place instead of building it.
    const std::string& text = file.native();
    // For "/v/a/.orlendax-temp-12-0" the last slash is at 4 and the comparison starts at 5. A name
    // shorter than the prefix compares unequal.
    size_t slash = text.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return text.compare(name_start, std::strlen(temp_prefix), temp_prefix) == 0;
}

fs::path temp_path_beside(const fs::path& target)
{
    // The process id separates running programs and the counter separates calls within one:
    // process 12 gets ".orlendax-temp-12-0", then "-1". Staying in the target's folder lets a
    // later rename replace a copy across file systems.
    std::string name = std::string(temp_prefix) + std::to_string(::getpid()) + "-" +
                       std::to_string(temp_counter.fetch_add(1));
    return target.parent_path() / name;
}

fs::file_status file_system::status(const fs::path& path)
{
    return fs::status(path);
}

std::int32_t file_system::last_write_time(const fs::path& path)
{
    // stat follows a symbolic link, so the time is the target's. A missing file raises ENOENT,
    // which Refresh takes as the file being gone.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        fail("last_write_time", path, errno);
    return static_cast<std::int32_t>(info.st_mtime);
}

std::vector<fs::path> file_system::list_files(const fs::path& folder)
{
    std::vector<fs::path> files;
    list_files_below(folder, files, true);
    return files;
}

std::string file_system::read_file(const fs::path& path)
{
    file_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", path, errno);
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
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    // Kept before stat below can overwrite errno. An existing folder, or a link to one, counts as
    // success; a file of that name raises EEXIST.
    int error = errno;
    struct stat info;
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    fail("create_directory", path, error);
}

void file_system::create_directories(const fs::path& path)
{
    struct stat info;
    if (path.empty() || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return;
    fs::path parent = path.parent_path();
    // Parents come first: for /a/b/c with only /a present, the calls stop at /a, then make b, then
    // c. The comparison with path ends the recursion at a root.
    if (!parent.empty() && parent != path)
        create_directories(parent);
    create_directory(path);
}

void file_system::copy_new_file(const fs::path& from, const fs::path& to)
{
    file_descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail("open", from, errno);
    struct stat info;
    if (::fstat(in.get(), &info) != 0)
        fail("stat", from, errno);
    if (!S_ISREG(info.st_mode))
        fail("copy", from, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    // O_EXCL refuses an existing name, so the unlink below can only concern a file this call
    // created. The source's permission bits are passed on, less the umask.
    file_descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0)
        fail("create", to, errno);
    try {
        copy_contents(in.get(), out.get(), from, to);
        // Closed inside the try, so that an error reported this late also removes the incomplete
        // copy.
        if (out.close() != 0)
            fail("close", to, errno);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

void file_system::sync_file(const fs::path& path)
{
    // fsync flushes the file's data whichever descriptor wrote it, so opening for reading is
    // enough.
    file_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", path, errno);
    if (::fsync(fd.get()) != 0)
        fail("fsync", path, errno);
}

void file_system::write_file(const fs::path& path, const std::string& bytes)
{
    file_descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0)
        fail("create", path, errno);
    write_all(out.get(), bytes.data(), bytes.size(), path);
    // A save writes its commit marker after its pending files, so their bytes must have reached
    // the disk before this returns.
    if (::fsync(out.get()) != 0)
        fail("fsync", path, errno);
    if (out.close() != 0)
        fail("close", path, errno);
}

void file_system::rename_replace(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("rename", from, to, errno);
}

void file_system::rename_no_replace(const fs::path& from, const fs::path& to)
{
    // The kernel checks and renames in one step. A taken name gives EEXIST, on which
    // publish_previous_state tries the next number.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS) {
        fail("rename", from, to, errno);
    }
    // A file system without renameat2 flags: link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        fail("rename", from, to, errno);
    // The old name goes only after the new one exists, so the content has a name throughout.
    if (::unlink(from.c_str()) != 0)
        fail("rename", from, to, errno);
}

bool file_system::remove(const fs::path& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    // A file already gone is reported by the result, not raised.
    if (errno == ENOENT)
        return false;
    fail("remove", path, errno);
}

void file_system::sync_folder(const fs::path& folder)
{
    file_descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", folder, errno);
    // Flushing a file does not cover its entry in the folder; this makes creations, renames and
    // removals last, which a save needs before it drops its marker.
    if (::fsync(fd.get()) != 0)
        fail("fsync", folder, errno);
}
