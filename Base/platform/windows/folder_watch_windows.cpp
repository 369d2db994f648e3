// The folder watch on Windows: ReadDirectoryChangesW on a handle of each
// watched folder, every one's completion gathered by one I/O completion port
// that changes() polls without waiting.
//
// A folder's own handle tells of the names in it, never of its own name: a
// rename of the folder moves the handle along with it, silently. So each
// watched folder's parent is watched too, for the folder's name there; one
// handle serves a parent and all the watched folders in it.
#include "disk.h"

#include "windows_calls.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// ---- One folder's handle -----------------------------------------------------

// What ReadDirectoryChangesW is asked to tell. LAST_WRITE and SIZE cover an
// entry's content written in place; SECURITY and ATTRIBUTES its status.
constexpr DWORD changes_told = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                               FILE_NOTIFY_CHANGE_SECURITY;

// The system keeps changes for a handle between two reads in a buffer the
// size of the first read's. With thousands of folders watched, a large one
// each would cost much memory for folders that hardly change; a full one
// only makes the next Refresh list every folder.
constexpr DWORD buffer_bytes = 4096;

// Which folder a handle holds, whatever path led to it.
using identity = std::pair<std::uint64_t, std::uint64_t>;  // volume, file index

// Names compared as the file system does, without regard to case. A
// change made through a folder's short 8.3 name may be told under that
// name, which matches no watched folder's: where such names are made, a
// rename through one goes untold by the parent.
std::wstring name_key(const std::wstring& name)
{
    std::wstring key = name;
    if (!key.empty())
        ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

struct folder_handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ULONG_PTR key = 0;  // the completion port's, never given twice
    identity id;
    OVERLAPPED pending{};
    bool armed = false;
    // DWORD-aligned, as ReadDirectoryChangesW needs.
    std::vector<DWORD> buffer = std::vector<DWORD>(buffer_bytes / sizeof(DWORD));

    int watch = -1;  // the caller's watch on this folder, or none
    // The watched folders in this one, by their name here.
    std::multimap<std::wstring, folder_handle*> children;
    folder_handle* parent = nullptr;  // whose handle tells of this folder's name
    std::wstring name_in_parent;      // as name_key gives it
};

// Reads the next changes into the folder's buffer, to complete later.
bool arm(folder_handle& folder)
{
    folder.pending = OVERLAPPED{};
    folder.armed = ::ReadDirectoryChangesW(folder.handle, folder.buffer.data(), buffer_bytes, FALSE, changes_told,
                                           nullptr, &folder.pending, nullptr) != 0;
    return folder.armed;
}

// Change notification over SMB may go untold (a share's server need not
// pass on changes others make there), and a path the system takes word for
// word ("\\?\", "\\.\") may lead anywhere: only local drives are watched.
bool on_local_drive(const fs::path& folder)
{
    std::wstring name = ordinary_form(folder).native();
    if (name.size() < 3 || name[1] != L':' || (name[2] != L'\\' && name[2] != L'/'))
        return false;
    std::wstring root = name.substr(0, 2) + L"\\";
    UINT type = ::GetDriveTypeW(root.c_str());
    return type != DRIVE_REMOTE && type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// A folder's handle for reading its changes, a link or junction in its
// place opened as such rather than followed.
HANDLE open_folder(const fs::path& folder)
{
    return ::CreateFileW(system_name(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool is_plain_folder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

identity identity_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Which folder `path` leads to now; false when it leads to none.
bool identity_at(const fs::path& path, identity& id)
{
    HANDLE at = ::CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (at == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = ::GetFileInformationByHandle(at, &info) != 0 && is_plain_folder(info.dwFileAttributes);
    ::CloseHandle(at);
    if (known)
        id = identity_of(info);
    return known;
}

// ---- The watch ---------------------------------------------------------------

class changes_read_by_port final : public file_system::folder_watch {
public:
    explicit changes_read_by_port(HANDLE port) : port_(port) {}

    ~changes_read_by_port() override
    {
        for (auto& [key, folder] : folders_)
            close(*folder);
        ::CloseHandle(port_);
    }

    int watch(const fs::path& folder, file_stamp& watched) override
    {
        if (!on_local_drive(folder))
            return -1;
        folder_handle* own = hold(folder, true);
        if (own == nullptr)
            return -1;
        own->watch = next_watch_++;
        watches_.emplace(own->watch, own);
        BY_HANDLE_FILE_INFORMATION info;
        // Taken from the handle once both it and its parent's are read, so
        // that any later change is told.
        if (!attach_to_parent(*own, folder) || !::GetFileInformationByHandle(own->handle, &info)) {
            stop_watching(own->watch);
            return -1;
        }
        watched = stamp_of(info);
        return own->watch;
    }

    bool tells_writes_at_once() const override { return false; }

    void stop_watching(int id) override
    {
        auto watched = watches_.find(id);
        if (watched == watches_.end())
            return;
        folder_handle* folder = watched->second;
        watches_.erase(watched);
        folder->watch = -1;
        release(folder);
    }

    bool changes(std::vector<change>& told, std::vector<fs::path>&) override
    {
        bool complete = true;
        OVERLAPPED_ENTRY done[64];
        ULONG count = 0;
        do {
            if (!::GetQueuedCompletionStatusEx(port_, done, 64, &count, 0, FALSE)) {
                if (::GetLastError() != WAIT_TIMEOUT)
                    complete = false;
                break;
            }
            for (ULONG n = 0; n < count; ++n) {
                // A folder no longer watched leaves the completion of its
                // cancelled read behind: its key is known no more.
                auto folder = folders_.find(done[n].lpCompletionKey);
                if (folder != folders_.end())
                    complete = take_completion(*folder->second, told) && complete;
            }
        } while (count == 64);
        return complete;
    }

private:
    // The handle of `folder`: the one already open on that folder, or a new
    // one with its first read begun. Null when it cannot be had (a link or
    // junction in the folder's place is never watched as the folder), and,
    // with `as_watched`, when the caller watches that folder already.
    folder_handle* hold(const fs::path& folder, bool as_watched)
    {
        HANDLE handle = open_folder(folder);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle, &info) || !is_plain_folder(info.dwFileAttributes)) {
            ::CloseHandle(handle);
            return nullptr;
        }
        auto known = by_identity_.find(identity_of(info));
        if (known != by_identity_.end()) {
            ::CloseHandle(handle);
            return as_watched && known->second->watch >= 0 ? nullptr : known->second;
        }
        auto made = std::make_unique<folder_handle>();
        made->handle = handle;
        made->key = next_key_++;
        made->id = identity_of(info);
        if (::CreateIoCompletionPort(handle, port_, made->key, 0) == nullptr || !arm(*made)) {
            ::CloseHandle(handle);
            return nullptr;
        }
        folder_handle* placed = made.get();
        by_identity_.emplace(placed->id, placed);
        folders_.emplace(placed->key, std::move(made));
        return placed;
    }

    // Watches the parent of `folder` for its name there. False when the
    // parent cannot be watched, or when the path no longer leads to the
    // folder once the parent's watch began: a move in between would go
    // untold, and any later one is told. A drive's root has no parent and
    // never moves.
    bool attach_to_parent(folder_handle& own, const fs::path& folder)
    {
        if (!folder.has_relative_path())
            return true;
        folder_handle* parent = hold(folder.parent_path(), false);
        if (parent == nullptr)
            return false;
        own.parent = parent;
        own.name_in_parent = name_key(folder.filename().native());
        parent->children.emplace(own.name_in_parent, &own);
        identity folder_now;
        return identity_at(folder, folder_now) && folder_now == own.id;
    }

    // Lets go of a folder no longer watched: its parent is needed no more
    // for it, and its handle closes unless it is the parent of a watched
    // folder.
    void release(folder_handle* folder)
    {
        if (folder->watch >= 0)
            return;
        folder_handle* parent = folder->parent;
        if (parent != nullptr) {
            auto [first, last] = parent->children.equal_range(folder->name_in_parent);
            for (auto child = first; child != last; ++child) {
                if (child->second == folder) {
                    parent->children.erase(child);
                    break;
                }
            }
            folder->parent = nullptr;
        }
        if (folder->children.empty()) {
            close(*folder);
            by_identity_.erase(folder->id);
            folders_.erase(folder->key);
        }
        if (parent != nullptr)
            release(parent);
    }

    // The buffer is the system's until its read is over: the read is
    // cancelled and waited for before the handle closes and it is freed.
    static void close(folder_handle& folder)
    {
        if (folder.armed) {
            ::CancelIoEx(folder.handle, &folder.pending);
            DWORD ignored = 0;
            ::GetOverlappedResult(folder.handle, &folder.pending, &ignored, TRUE);
            folder.armed = false;
        }
        ::CloseHandle(folder.handle);
        folder.handle = INVALID_HANDLE_VALUE;
    }

    // One read of `folder` completed: what it tells, and the next read.
    // False when changes may have gone untold.
    bool take_completion(folder_handle& folder, std::vector<change>& told)
    {
        folder.armed = false;
        DWORD bytes = 0;
        bool read = ::GetOverlappedResult(folder.handle, &folder.pending, &bytes, FALSE) != 0;
        DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
        // More changes than the buffer holds: the system says so with an
        // empty read, or with ERROR_NOTIFY_ENUM_DIR.
        bool complete = error != ERROR_NOTIFY_ENUM_DIR && !(read && bytes == 0);
        if (read && bytes > 0)
            tell(folder, bytes, told);
        // Any other failure (ERROR_ACCESS_DENIED once the folder is
        // removed): the folder itself is gone or cannot be watched. Wine
        // tells nothing of a removal: it holds the removal back, the folder
        // left in place and usable, until the watch's handle closes; then
        // the parent's watch tells of it.
        if ((!read && error != ERROR_NOTIFY_ENUM_DIR) || !arm(folder))
            tell_folder_lost(folder, told);
        return complete;
    }

    // Each name the read gave, to the folder's own watch, and to the watch
    // of a watched folder of that name in it.
    void tell(folder_handle& folder, DWORD bytes, std::vector<change>& told)
    {
        const char* at = reinterpret_cast<const char*>(folder.buffer.data());
        const char* end = at + bytes;
        while (at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
            if (folder.watch >= 0)
                told.push_back({folder.watch, fs::path(name)});
            tell_children(folder, name, told);
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
    }

    // A watched folder's name added, removed or renamed in its parent: the
    // folder moved or went, or another took its place. Its name modified:
    // its attributes or security changed, which its own handle never tells.
    // Windows may say so too when only the folder's write time moved (a
    // name in it changed, which its own watch tells anyway): told all the
    // same, since the one cannot be told from the other afterwards.
    void tell_children(folder_handle& parent, const std::wstring& name, std::vector<change>& told)
    {
        if (parent.children.empty())
            return;
        auto [first, last] = parent.children.equal_range(name_key(name));
        for (auto child = first; child != last; ++child) {
            if (child->second->watch >= 0)
                told.push_back({child->second->watch, fs::path()});
        }
    }

    // The folder can tell nothing more: its watch hears of itself, and the
    // watched folders in it, whose names it told of, hear of themselves.
    void tell_folder_lost(folder_handle& folder, std::vector<change>& told)
    {
        if (folder.watch >= 0)
            told.push_back({folder.watch, fs::path()});
        for (const auto& [name, child] : folder.children) {
            if (child->watch >= 0)
                told.push_back({child->watch, fs::path()});
        }
    }

    HANDLE port_;
    std::unordered_map<ULONG_PTR, std::unique_ptr<folder_handle>> folders_;  // by completion key
    std::map<identity, folder_handle*> by_identity_;
    std::unordered_map<int, folder_handle*> watches_;
    ULONG_PTR next_key_ = 1;
    int next_watch_ = 1;
};

}  // namespace

std::unique_ptr<file_system::folder_watch> file_system::watch_folders()
{
    HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<changes_read_by_port>(port);
}
