// A second start of the program hands over to the one already running: it
// asks that one to show its window, and ends. The request carries nothing
// but "show", and only programs of the same user in the same session can
// send it. Each system has its own channel: a Unix-domain socket beside the
// single-instance lock (show_request_posix.cpp), a message-only window
// (show_request_windows.cpp).
#pragma once

#include <wx/string.h>

#include <memory>

// Answers show requests while it lives.
class show_request_listener {
public:
    virtual ~show_request_listener() = default;
};

// Starts answering the show requests sent to `instance` (the single-instance
// lock's name): each calls `show` on the main thread, from the toolkit's
// event loop, and is answered once `show` has returned. Call it only while
// holding that lock, and let the listener go before the lock. Null when the
// channel cannot be made; a second start then finds no one to ask.
std::unique_ptr<show_request_listener> listen_for_show_requests(const wxString& instance, void (*show)());

// What came of asking the running program to show its window.
enum class show_answer {
    shown,           // it showed its window and said so
    nobody_listens,  // no program listens (none runs, or one is still starting)
    no_answer,       // a program listens but did not answer in time
};

// Asks the program holding the lock `instance` to show its window, and
// waits up to `patience_ms` for its answer.
show_answer ask_to_show(const wxString& instance, int patience_ms);
// True once it has answered that it did; false when no such program
// listens, or none answered within `patience_ms`.
bool ask_running_program_to_show(const wxString& instance, int patience_ms);
