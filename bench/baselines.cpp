/*
 * Does file copying, folder scanning and paired saves with direct system calls, and turns a failed
 * call into a filesystem_error built from errno. The scan object turns its paths into strings
 * once, so its two runs spend their time on stat and readdir rather than on path conversion. The
 * copying functions create new files only, so a scratch folder must be emptied with clear_folder
 * before the same copy is repeated in it. Copies into separate folders also need
 * make_folder_per_file first, with a count no smaller than the number of files.
 */
#include "baselines.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& step, const std::string& path)
{
    throw fs::filesystem_error(step, path, boost::system::error_code(errno, boost::system::system_category()));
}

std::uint64_t copy_file(const std::string& from, const std::string& to, bool sync)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("open", from);
    // O_EXCL makes an existing target an error, so a copy left by an earlier run is never
    // overwritten.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        fail("create", to);
    }
    std::uint64_t total = 0;
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions, so each pass
        // continues where the last ended. One pass moves at most 1 GiB and may move less: a 2.5
        // GiB file needs at least three, then one returning 0 to end the loop.
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied < 0) {
            ::close(in);
            ::close(out);
            fail("copy_file_range", to);
        }
        if (copied == 0)
            break;
        total += static_cast<std::uint64_t>(copied);
    }
    if (sync && ::fsync(out) != 0)
        fail("fsync", to);
    ::close(in);
    if (::close(out) != 0)
        fail("close", to);
    return total;
}

void write_synced(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create", path);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
        ::close(fd);
        fail("write", path);
    }
    if (::close(fd) != 0)
        fail("close", path);
}

}  // namespace

scan_baseline::scan_baseline(const std::vector<fs::path>& files, const std::vector<fs::path>& version_folders)
{
    for (const fs::path& file : files)
        files_.push_back(file.string());
    for (const fs::path& folder : version_folders)
        folders_.push_back(folder.string());
}

size_t scan_baseline::run() const
{
    size_t entries = 0;
    struct stat info;
    for (const std::string& file : files_) {
        if (::stat(file.c_str(), &info) != 0)
            fail("stat", file);
        // The low bit of the time makes the result depend on each stat, so the sum is not a plain
        // entry count.
        entries += static_cast<size_t>(info.st_mtime & 1);
    }
    for (const std::string& folder : folders_) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            fail("opendir", folder);
        // "." and ".." count too where the file system lists them: a folder of three files then
        // adds 5.
        while (::readdir(dir) != nullptr)
            ++entries;
        ::closedir(dir);
    }
    return entries;
}

size_t scan_baseline::run_stats_only() const
{
    size_t seen = 0;
    struct stat info;
    for (const std::vector<std::string>* paths : {&files_, &folders_}) {
        for (const std::string& path : *paths) {
            if (::stat(path.c_str(), &info) != 0)
                fail("stat", path);
            seen += static_cast<size_t>(info.st_mtime & 1);
        }
    }
    return seen;
}

std::uint64_t copy_once(const std::vector<fs::path>& files, const fs::path& scratch, bool sync_each)
{
    std::uint64_t total = 0;
    // Numbering the copies keeps files of the same name from different folders apart.
    for (size_t i = 0; i < files.size(); ++i)
        total += copy_file(files[i].string(), (scratch / ("copy_" + std::to_string(i))).string(), sync_each);
    return total;
}

void make_folder_per_file(size_t count, const fs::path& scratch)
{
    for (size_t i = 0; i < count; ++i)
        fs::create_directory(scratch / ("folder_" + std::to_string(i)));
}

std::uint64_t copy_into_own_folders(const std::vector<fs::path>& files, const fs::path& scratch)
{
    std::uint64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i)
        total += copy_file(files[i].string(), (scratch / ("folder_" + std::to_string(i)) / "copy").string(), false);
    return total;
}

void flush_file_system(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("open", folder.string());
    // Flushes the whole file system that holds the folder, including other programs' pending
    // writes.
    int result = ::syncfs(fd);
    ::close(fd);
    if (result != 0)
        fail("syncfs", folder.string());
}

void clear_folder(const fs::path& scratch)
{
    for (fs::directory_iterator it(scratch), end; it != end; ++it)
        fs::remove_all(it->path());
}

void save_two_files(const fs::path& folder, const std::string& first, const std::string& second)
{
    const std::string one = (folder / "first.db").string();
    const std::string two = (folder / "second.db").string();
    // Both temporaries are flushed before either rename, so neither final name can point to
    // unflushed contents.
    write_synced(one + ".new", first);
    write_synced(two + ".new", second);
    if (::rename((one + ".new").c_str(), one.c_str()) != 0)
        fail("rename", one);
    if (::rename((two + ".new").c_str(), two.c_str()) != 0)
        fail("rename", two);
    // One flush of the folder, after both renames, makes the two new names durable together.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        fail("fsync", folder.string());
    ::close(fd);
}
