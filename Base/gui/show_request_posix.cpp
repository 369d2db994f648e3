// Show requests over a Unix-domain socket beside the single-instance lock
// (the runtime folder, else the home folder). The socket file is readable
// and writable by its owner alone, and a connection from another user is
// refused, so only this user's programs can ask.
#include "show_request.h"

#include "posix/file_descriptor.h"
#include "session.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The whole protocol: one byte asks, one byte answers once the window shows.
constexpr char show_byte = 'S';
constexpr char shown_byte = 'K';
// How long the running program keeps a connection that has not asked yet:
// the asking program writes at once, so one that stays silent is dropped
// (without the main loop ever waiting for it).
constexpr int request_patience_ms = 1000;
// How often silent connections are looked at while there are any.
constexpr int sweep_interval_ms = 250;
// Connections kept waiting at once; beyond it the oldest goes, so no number
// of silent ones keeps an asking program out.
constexpr std::size_t most_waiting = 32;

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

using steady = std::chrono::steady_clock;

// One accepted connection until it has asked, said something else, hung up
// or stayed silent too long. Its source goes as soon as it is done; the
// object itself only at the listener's next sweep, since the toolkit may
// still call it after the call that finished it.
class waiting_connection : private wxEventLoopSourceHandler {
public:
    waiting_connection(int fd, void (*show)()) : fd_(fd), show_(show), since_(steady::now())
    {
        source_ = wxEventLoopBase::AddSourceForFD(fd_.get(), this, wxEVENT_SOURCE_INPUT);
        if (source_ == nullptr)
            finish();
    }
    ~waiting_connection() override { finish(); }

    // Not while its own call runs: showing the window may run the toolkit's
    // loop, and a sweep from there must leave this object be.
    bool done() const { return source_ == nullptr && !in_call_; }
    bool silent_too_long(steady::time_point now) const
    {
        return !in_call_ && now - since_ >= std::chrono::milliseconds(request_patience_ms);
    }
    void finish()
    {
        delete source_;
        source_ = nullptr;
        fd_ = posix::file_descriptor(-1);
    }

private:
    void OnReadWaiting() override
    {
        if (done())
            return;
        char byte = 0;
        const ssize_t got = ::recv(fd_.get(), &byte, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;  // nothing yet after all
        if (got == 1 && byte == show_byte) {
            in_call_ = true;
            show_();
            in_call_ = false;
            (void)::send(fd_.get(), &shown_byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        finish();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override { finish(); }

    posix::file_descriptor fd_;
    void (*show_)();
    steady::time_point since_;
    wxEventLoopSource* source_ = nullptr;
    bool in_call_ = false;
};

class socket_listener : public show_request_listener, private wxEventLoopSourceHandler {
public:
    socket_listener(int fd, const sockaddr_un& address, void (*show)()) : fd_(fd), address_(address), show_(show)
    {
        if (::lstat(address_.sun_path, &made_) == 0)
            source_ = wxEventLoopBase::AddSourceForFD(fd_, this, wxEVENT_SOURCE_INPUT);
        sweep_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { sweep(); });
    }
    ~socket_listener() override
    {
        sweep_timer_.Stop();
        waiting_.clear();
        delete source_;
        ::close(fd_);
        // Only our own socket: a later run may have made its own there.
        struct stat now;
        if (::lstat(address_.sun_path, &now) == 0 && now.st_dev == made_.st_dev && now.st_ino == made_.st_ino)
            ::unlink(address_.sun_path);
    }
    bool watched() const { return source_ != nullptr; }

private:
    // Takes every connection waiting, without waiting for any to speak:
    // each is read when it has something to say.
    void OnReadWaiting() override
    {
        sweep();
        for (;;) {
            posix::file_descriptor connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection.get() < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;  // none left (EAGAIN), or none can be had now
            }
            if (!same_user(connection.get()))
                continue;
            if (waiting_.size() >= most_waiting) {
                waiting_.front()->finish();
                sweep();
            }
            waiting_.push_back(std::make_unique<waiting_connection>(connection.release(), show_));
        }
        if (!waiting_.empty() && !sweep_timer_.IsRunning())
            sweep_timer_.Start(sweep_interval_ms);
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    // Lets go of the connections that are done and of those silent too long.
    void sweep()
    {
        const steady::time_point now = steady::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if ((*it)->done() || (*it)->silent_too_long(now))
                it = waiting_.erase(it);
            else
                ++it;
        }
        if (waiting_.empty())
            sweep_timer_.Stop();
    }

    int fd_;
    sockaddr_un address_;
    void (*show_)();
    wxEventLoopSource* source_ = nullptr;
    struct stat made_ {};
    std::vector<std::unique_ptr<waiting_connection>> waiting_;
    wxTimer sweep_timer_;
};

// A connection to the running program's socket, waiting at most
// `patience_ms` when its queue is full; -1 in `fd` when none was made.
show_answer connect_to_running_program(const wxString& instance, int patience_ms, posix::file_descriptor& fd)
{
    sockaddr_un address;
    if (!socket_address(instance, address))
        return show_answer::nobody_listens;
    fd = posix::file_descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return show_answer::nobody_listens;
    timeval patience{patience_ms / 1000, (patience_ms % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return show_answer::shown;  // connected: the caller goes on
    const int error = errno;
    fd = posix::file_descriptor(-1);
    // No socket, or one that no program listens on (left by a run that
    // crashed): no one to ask. A full queue means a program listens.
    return error == ENOENT || error == ECONNREFUSED || error == ENOTDIR ? show_answer::nobody_listens
                                                                        : show_answer::no_answer;
}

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
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(address.sun_path);
        return nullptr;
    }
    auto listener = std::make_unique<socket_listener>(fd.release(), address, show);
    if (!listener->watched())
        return nullptr;
    return listener;
}

show_answer ask_to_show(const wxString& instance, int patience_ms)
{
    const auto started = steady::now();
    posix::file_descriptor fd(-1);
    const show_answer connected = connect_to_running_program(instance, patience_ms, fd);
    if (fd.get() < 0)
        return connected;
    if (::send(fd.get(), &show_byte, 1, MSG_NOSIGNAL) != 1)
        return show_answer::no_answer;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - started).count();
    const int left = patience_ms > spent ? static_cast<int>(patience_ms - spent) : 0;
    return read_byte(fd.get(), left) == shown_byte ? show_answer::shown : show_answer::no_answer;
}

bool ask_running_program_to_show(const wxString& instance, int patience_ms)
{
    return ask_to_show(instance, patience_ms) == show_answer::shown;
}
