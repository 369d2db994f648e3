// The user and the session on Linux: the data folder under the XDG rules,
// the login name, the lock folder in the session's runtime folder, the
// chooser's start, the end request by signals, the process id, the lock on
// a folder (flock), and whether users other than this one could change a
// folder.
#include "disk.h"
#include "posix_calls.h"
#include "session.h"

#include <wx/app.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace posix;

// ---- The user's folders and the session --------------------------------------

namespace {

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

fs::path system_user_cache_folder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return fs::path(xdg) / "orlendax";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return fs::path();
    return fs::path(home) / ".cache" / "orlendax";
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

namespace {

fs::path instance_lock_file(const wxString& name)
{
    const wxCharBuffer path = (instance_lock_folder() + "/" + name).fn_str();
    return path.data() != nullptr ? fs::path(path.data()) : fs::path();
}

}  // namespace

bool instance_lock_held_elsewhere(const wxString& name)
{
    const fs::path path = instance_lock_file(name);
    if (path.empty())
        return false;
    // The toolkit locks the whole file with fcntl() once it has made it.
    // Asking leaves no lock of our own behind.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void remove_leftover_instance_lock(const wxString& name)
{
    const fs::path path = instance_lock_file(name);
    if (path.empty())
        return;
    try {
        (void)disk().remove(path);
    } catch (const fs::filesystem_error&) {
        // Left in place: taking the lock again then fails, which lets the
        // program start all the same.
    }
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

unsigned long process_id()
{
    return static_cast<unsigned long>(::getpid());
}

// ---- The folder lock ---------------------------------------------------------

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

// ---- Who else could change a folder ------------------------------------------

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
