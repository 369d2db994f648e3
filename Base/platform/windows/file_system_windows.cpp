// The Windows side of the disk (disk.h): every file primitive as the
// system's own wide-character call on the name system_name() gives, the
// listing of a folder's files, and the hidden and normal attributes.
// Windows keeps no folder open: every look goes to the system whole. The
// folder watch has a file of its own (folder_watch_windows.cpp).
#include "disk.h"

#include "names.h"
#include "windows_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Closes a handle on every path out of a function.
class file_handle {
public:
    explicit file_handle(HANDLE handle) : handle_(handle) {}
    ~file_handle()
    {
        if (ok())
            ::CloseHandle(handle_);
    }
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // A close can report a failed delayed write; it must not be lost.
    bool close()
    {
        bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_for_reading(const fs::path& path)
{
    return ::CreateFileW(system_name(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

void write_all(HANDLE file, const char* data, size_t size, const fs::path& path)
{
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr))
            fail("write", path, ::GetLastError());
        data += written;
        size -= written;
    }
}

// Reads `file` through to its end, handing each block to `take`.
template <typename Take>
void read_all(HANDLE file, const fs::path& path, Take take)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            fail("read", path, ::GetLastError());
        if (got == 0)
            return;
        take(buffer.data(), got);
    }
}

bool means_not_found(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME || error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NETPATH ||
           error == ERROR_NOT_READY;
}

bool is_folder(const fs::path& path)
{
    DWORD attributes = ::GetFileAttributesW(system_name(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Hands every file below `folder` to `found`, with what the directory read
// told of it, and every sub-folder to `sub_folders`: one directory read per
// folder. Hidden files count like any other; folders are entered, not
// listed. A link or junction is listed as a file and never entered, so it
// cannot lead the listing in circles or out of the folder.
template <typename Found>
void list_files_below(const fs::path& folder, std::vector<fs::path>& sub_folders, Found& found, bool top)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW(system_name(folder / "*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // A sub-folder removed while we list it simply holds nothing.
        if (!top && (means_not_found(error) || error == ERROR_DIRECTORY))
            return;
        fail("list", folder, error);
    }
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closer(search, ::FindClose);
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        fs::path path = folder / name;
        bool enter = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (enter) {
            sub_folders.push_back(path);
            list_files_below(path, sub_folders, found, false);
        } else {
            found(entry, std::move(path));
        }
    } while (::FindNextFileW(search, &entry));
    DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        fail("list", folder, error);
}

// The same in whole seconds, as write times are kept.
std::int32_t whole_seconds_since_1970(const FILETIME& time)
{
    std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int32_t>((ticks - 116444736000000000LL) / 10000000LL);
}

void set_attribute(const fs::path& file, DWORD attribute)
{
    // Not an error when it fails: the file itself is in place and whole.
    ::SetFileAttributesW(system_name(file).c_str(), attribute);
}

}  // namespace

void set_hidden_attribute(const fs::path& file)
{
    set_attribute(file, FILE_ATTRIBUTE_HIDDEN);
}

void set_normal_attribute(const fs::path& file)
{
    set_attribute(file, FILE_ATTRIBUTE_NORMAL);
}

// ---- Answers that need no look ----------------------------------------------

// Windows looks every path up whole: nothing is kept open.
struct file_system::open_folder {};

file_system::file_system() = default;
file_system::~file_system() = default;

void file_system::keep_folders_open(bool) {}

// Links and junctions are refused by the reparse-point checks of each step.
void confine_below(const fs::path&) {}

// Flushing a whole volume needs administrator rights: files are flushed one by one.
bool file_system::whole_flush_reaches_disk(const fs::path&)
{
    return false;
}

std::unique_ptr<file_system::whole_flush> file_system::start_whole_flush(const fs::path&)
{
    return nullptr;
}

// Windows compares names without regard to case on every file system it
// mounts (a folder made case-sensitive for Linux programs is the rare
// exception, and there a clash refused is no clash, which loses nothing).
bool file_system::names_ignore_case(const fs::path&)
{
    return true;
}

// What the user's quota leaves, which the first figure already takes into account.
std::uint64_t file_system::free_bytes(const fs::path& folder)
{
    // A share's name is taken only with the trailing backslash; a folder's with it too.
    std::wstring name = system_name(folder);
    if (name.empty() || name.back() != L'\\')
        name += L'\\';
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr))
        fail("look at the free space of", folder, ::GetLastError());
    return available.QuadPart;
}

// ---- Looks at the disk ------------------------------------------------------

fs::file_status file_system::status(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(system_name(path).c_str(), GetFileExInfoStandard, &data)) {
        DWORD error = ::GetLastError();
        if (means_not_found(error))
            return fs::file_status(fs::file_not_found);
        fail("status", path, error);
    }
    return fs::file_status((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::directory_file
                                                                                    : fs::regular_file);
}

std::int32_t file_system::last_write_time(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(system_name(path).c_str(), GetFileExInfoStandard, &data))
        fail("last_write_time", path, ::GetLastError());
    return whole_seconds_since_1970(data.ftLastWriteTime);
}

fs::file_status file_system::symlink_status(const fs::path& path)
{
    // Boost tells links and junctions apart; it is given the system's name,
    // and a failure names the program's.
    // Boost sets `error` for "not found" too, and tells it by the type.
    boost::system::error_code error;
    fs::file_status status = fs::symlink_status(system_path(path), error);
    if (status.type() == fs::status_error)
        throw fs::filesystem_error("symlink_status", path, error);
    return status;
}

folder_listing file_system::list_folder(const fs::path& folder)
{
    // A version folder that is a link or junction is never entered.
    DWORD attributes = ::GetFileAttributesW(system_name(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw fs::filesystem_error("list", folder, link_not_folder());
    folder_listing listing;
    auto found = [&](const WIN32_FIND_DATAW&, fs::path&& path) { listing.files.push_back(std::move(path)); };
    list_files_below(folder, listing.sub_folders, found, true);
    return listing;
}

std::vector<looked_file> file_system::look_in_folder(const fs::path& folder)
{
    DWORD attributes = ::GetFileAttributesW(system_name(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw fs::filesystem_error("list", folder, link_not_folder());
    // The directory read already carries each entry's time, size and kind.
    // NTFS may update a file's entry there lazily while the file is held
    // open for writing; version files are written once and closed.
    std::vector<looked_file> files;
    std::vector<fs::path> sub_folders;
    auto found = [&](const WIN32_FIND_DATAW& entry, fs::path&& path) {
        // The reparse tag tells a link or junction from other reparse
        // points (a placeholder of a synced folder, say), as Boost does.
        bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK || entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        bool folder_entry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        fs::file_type type = link ? fs::symlink_file : folder_entry ? fs::directory_file : fs::regular_file;
        std::uint64_t size = (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        files.push_back({std::move(path), type, nanoseconds_since_1970(entry.ftLastWriteTime), size});
    };
    list_files_below(folder, sub_folders, found, true);
    return files;
}

file_stamp file_system::stamp(const fs::path& path)
{
    file_handle file(::CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.ok())
        fail("stat", path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file.get(), &info))
        fail("stat", path, ::GetLastError());
    return stamp_of(info);
}

// Windows looks one path at a time (see look_at_files).
bool file_system::look_at_files_together(const std::vector<fs::path>&, const std::vector<bool>&,
                                         std::vector<path_look>&)
{
    return false;
}

std::int64_t file_system::clock_ns()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return nanoseconds_since_1970(now);
}

bool file_system::keeps_exact_times(const fs::path&)
{
    // Not measured here: Windows may update a folder's time lazily, so every
    // Refresh lists every version folder.
    return false;
}

std::string file_system::read_file(const fs::path& path)
{
    file_handle file(open_for_reading(path));
    if (!file.ok())
        fail("open", path, ::GetLastError());
    std::string text;
    read_all(file.get(), path, [&](const char* data, DWORD size) { text.append(data, size); });
    return text;
}

namespace {

// Fills `size` bytes from `file`; fewer only at the end of the file.
DWORD read_piece(HANDLE file, char* data, DWORD size, const fs::path& path)
{
    DWORD filled = 0;
    while (filled < size) {
        DWORD got = 0;
        if (!::ReadFile(file, data + filled, size - filled, &got, nullptr))
            fail("read", path, ::GetLastError());
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

}  // namespace

bool file_system::same_content(const fs::path& a, const fs::path& b)
{
    file_handle in_a(open_for_reading(a));
    if (!in_a.ok())
        fail("open", a, ::GetLastError());
    file_handle in_b(open_for_reading(b));
    if (!in_b.ok())
        fail("open", b, ::GetLastError());
    LARGE_INTEGER size_a;
    LARGE_INTEGER size_b;
    if (!::GetFileSizeEx(in_a.get(), &size_a))
        fail("stat", a, ::GetLastError());
    if (!::GetFileSizeEx(in_b.get(), &size_b))
        fail("stat", b, ::GetLastError());
    if (size_a.QuadPart != size_b.QuadPart)
        return false;
    // Pieces no larger than the files (and one byte over, so that a short
    // read tells the end): most files compared are small, and zeroing a
    // megabyte for each would cost more than reading them.
    std::vector<char> piece_a(static_cast<size_t>(std::min<LONGLONG>(size_a.QuadPart, 1 << 20)) + 1);
    std::vector<char> piece_b(piece_a.size());
    const DWORD piece = static_cast<DWORD>(piece_a.size());
    for (;;) {
        DWORD got_a = read_piece(in_a.get(), piece_a.data(), piece, a);
        DWORD got_b = read_piece(in_b.get(), piece_b.data(), piece, b);
        if (got_a != got_b || std::memcmp(piece_a.data(), piece_b.data(), got_a) != 0)
            return false;
        if (got_a < piece)
            return true;
    }
}

// ---- Changes to files -------------------------------------------------------

void file_system::create_directory(const fs::path& path)
{
    if (::CreateDirectoryW(system_name(path).c_str(), nullptr))
        return;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_folder(path))
        return;
    fail("create_directory", path, error);
}

void file_system::create_directories(const fs::path& path)
{
    if (path.empty() || is_folder(path))
        return;
    fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && parent != path.root_path())
        create_directories(parent);
    create_directory(path);
}

std::int32_t file_system::copy_new_file(const fs::path& from, const fs::path& to)
{
    // By hand rather than CopyFileW: that carries the attributes over, and a
    // copy of a hidden shadow copy or a read-only file must start normal.
    file_handle in(open_for_reading(from));
    if (!in.ok())
        fail("open", from, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(in.get(), &info))
        fail("stat", from, ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw fs::filesystem_error("copy", from, boost::system::errc::make_error_code(boost::system::errc::is_a_directory));
    file_handle out(::CreateFileW(system_name(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok())
        fail("create", to, ::GetLastError());
    try {
        read_all(in.get(), from, [&](const char* data, DWORD size) { write_all(out.get(), data, size, to); });
        // The copy carries the time its source was saved: a version's time
        // is when its state was made, not when it was kept.
        if (!::SetFileTime(out.get(), nullptr, nullptr, &info.ftLastWriteTime))
            fail("set the write time of", to, ::GetLastError());
        if (!out.close())
            fail("close", to, ::GetLastError());
    } catch (...) {
        out.close();
        ::DeleteFileW(system_name(to).c_str());
        throw;
    }
    return whole_seconds_since_1970(info.ftLastWriteTime);
}

void file_system::ready_to_replace(const fs::path& replacement, const fs::path&)
{
    // Windows keeps no permission bits to carry over: a file's access comes
    // from its folder, and a read-only original refuses the rename anyway.
    file_handle file(::CreateFileW(system_name(replacement).c_str(), FILE_WRITE_ATTRIBUTES, share_all, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok())
        fail("open", replacement, ::GetLastError());
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    if (!::SetFileTime(file.get(), nullptr, nullptr, &now))
        fail("set the write time of", replacement, ::GetLastError());
}

void file_system::set_read_only(const fs::path& path, bool read_only)
{
    std::wstring name = system_name(path);
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        fail("read the attributes of", path, ::GetLastError());
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(name.c_str(), attributes))
        fail("set the attributes of", path, ::GetLastError());
}

void file_system::overwrite_content(const fs::path& from, const fs::path& to)
{
    file_handle in(open_for_reading(from));
    if (!in.ok())
        fail("open", from, ::GetLastError());
    file_handle out(::CreateFileW(system_name(to).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.ok())
        fail("open", to, ::GetLastError());
    read_all(in.get(), from, [&](const char* data, DWORD size) { write_all(out.get(), data, size, to); });
    if (!::SetEndOfFile(out.get()))
        fail("truncate", to, ::GetLastError());
    if (!::FlushFileBuffers(out.get()))
        fail("flush", to, ::GetLastError());
    if (!out.close())
        fail("close", to, ::GetLastError());
}

void file_system::sync_file(const fs::path& path)
{
    file_handle file(::CreateFileW(system_name(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok())
        fail("open", path, ::GetLastError());
    if (!::FlushFileBuffers(file.get()))
        fail("flush", path, ::GetLastError());
}

// Windows cannot start a file's write-back without waiting for it: the
// flush that follows does all the work.
void file_system::start_sync_file(const fs::path&) {}

// No whole flush here to finish the job: the file is flushed in full.
void file_system::write_back_file(const fs::path& path)
{
    sync_file(path);
}

void file_system::create_empty_file(const fs::path& path)
{
    file_handle out(::CreateFileW(system_name(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok())
        fail("create", path, ::GetLastError());
    if (!out.close())
        fail("close", path, ::GetLastError());
}

namespace {

void write_new_content(const fs::path& path, const std::string& bytes, bool flush)
{
    file_handle out(::CreateFileW(system_name(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok())
        fail("create", path, ::GetLastError());
    write_all(out.get(), bytes.data(), bytes.size(), path);
    if (flush && !::FlushFileBuffers(out.get()))
        fail("flush", path, ::GetLastError());
    if (!out.close())
        fail("close", path, ::GetLastError());
}

}  // namespace

void file_system::write_file(const fs::path& path, const std::string& bytes)
{
    write_new_content(path, bytes, true);
}

void file_system::write_file_unflushed(const fs::path& path, const std::string& bytes)
{
    write_new_content(path, bytes, false);
}

void file_system::rename_replace(const fs::path& from, const fs::path& to)
{
    if (!::MoveFileExW(system_name(from).c_str(), system_name(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("rename", from, to, ::GetLastError());
}

void file_system::rename_no_replace(const fs::path& from, const fs::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing name is refused
    // (ERROR_ALREADY_EXISTS, which reads as "file exists").
    if (!::MoveFileExW(system_name(from).c_str(), system_name(to).c_str(), 0))
        fail("rename", from, to, ::GetLastError());
}

bool file_system::remove(const fs::path& path)
{
    if (::DeleteFileW(system_name(path).c_str()))
        return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return false;
    fail("remove", path, error);
}

// Windows has no way to flush a folder: a rename is durable once the
// files' own buffers are flushed (MOVEFILE_WRITE_THROUGH for the store).
void file_system::sync_folder(const fs::path&) {}
