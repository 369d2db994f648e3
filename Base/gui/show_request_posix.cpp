// Show requests over a Unix-domain socket beside the single-instance lock
// (the runtime folder, else the home folder). The socket file is readable
// and writable by its owner alone, and a connection from another user is
// refused, so only this user's programs can ask.
#include "show_request.h"

#include "posix/file_descriptor.h"
#include "session.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The whole protocol: one byte asks, one byte answers once the window shows.
constexpr char show_byte = 'S';
constexpr char shown_byte = 'K';
// How long the running program waits for the request after a connection:
// the asking program writes it at once.
constexpr int request_patience_ms = 500;

// The socket's address, or false when the path does not fit in one.
bool socket_address(const wxString& instance, sockaddr_un& address)
{
    const wxCharBuffer path = (instance_lock_folder() + "/" + instance + ".socket").fn_str();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.data() == nullptr || std::strlen(path.data()) >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path.data());
    return true;
}

// Waits up to `patience_ms` for one byte; 0 when none came.
char read_byte(int fd, int patience_ms)
{
    pollfd watched{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&watched, 1, patience_ms);
    while (ready < 0 && errno == EINTR);
    char byte = 0;
    if (ready != 1 || ::recv(fd, &byte, 1, MSG_DONTWAIT) != 1)
        return 0;
    return byte;
}

bool same_user(int connection)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

class socket_listener : public show_request_listener, private wxEventLoopSourceHandler {
public:
    socket_listener(int fd, const sockaddr_un& address, void (*show)()) : fd_(fd), address_(address), show_(show)
    {
        if (::lstat(address_.sun_path, &made_) == 0)
            source_ = wxEventLoopBase::AddSourceForFD(fd_, this, wxEVENT_SOURCE_INPUT);
    }
    ~socket_listener() override
    {
        delete source_;
        ::close(fd_);
        // Only our own socket: a later run may have made its own there.
        struct stat now;
        if (::lstat(address_.sun_path, &now) == 0 && now.st_dev == made_.st_dev && now.st_ino == made_.st_ino)
            ::unlink(address_.sun_path);
    }
    bool watched() const { return source_ != nullptr; }

private:
    void OnReadWaiting() override
    {
        posix::file_descriptor connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0 || !same_user(connection.get()))
            return;
        if (read_byte(connection.get(), request_patience_ms) != show_byte)
            return;
        show_();
        (void)::send(connection.get(), &shown_byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    int fd_;
    sockaddr_un address_;
    void (*show_)();
    wxEventLoopSource* source_ = nullptr;
    struct stat made_ {};
};

}  // namespace

std::unique_ptr<show_request_listener> listen_for_show_requests(const wxString& instance, void (*show)())
{
    sockaddr_un address;
    if (!socket_address(instance, address))
        return nullptr;
    posix::file_descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return nullptr;
    // Whoever holds the lock owns the name: a socket left there by a run
    // that crashed is taken over.
    ::unlink(address.sun_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return nullptr;
    // Private before anyone can connect: listen() comes after.
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), 4) != 0) {
        ::unlink(address.sun_path);
        return nullptr;
    }
    auto listener = std::make_unique<socket_listener>(fd.release(), address, show);
    if (!listener->watched())
        return nullptr;
    return listener;
}

bool ask_running_program_to_show(const wxString& instance, int patience_ms)
{
    sockaddr_un address;
    if (!socket_address(instance, address))
        return false;
    posix::file_descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    // A connection waits only when the running program's queue is full.
    const auto started = std::chrono::steady_clock::now();
    timeval patience{patience_ms / 1000, (patience_ms % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (::send(fd.get(), &show_byte, 1, MSG_NOSIGNAL) != 1)
        return false;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const int left = patience_ms > spent ? static_cast<int>(patience_ms - spent) : 0;
    return read_byte(fd.get(), left) == shown_byte;
}
