#include "single_instance.h"

#include "lifecycle.h"
#include "session.h"
#include "show_request.h"

#include <wx/log.h>

std::shared_ptr<wxSingleInstanceChecker> instance_checker;
std::unique_ptr<show_request_listener> show_listener;

namespace {

// How long a second start waits for the running program to show its window
// before it says that program is running.
constexpr int show_patience_ms = 2000;

}  // namespace

void release_instance_lock()
{
    // The listener first: once the lock is free, the next run makes its own
    // socket in the same place, which this one must not remove.
    show_listener.reset();
    instance_checker.reset();
}

wxString instance_lock_name()
{
    return wxString::Format("MyApp-%s", login_name());
}

bool SingleInstanceCheck(bool start_hidden, bool& handed_over)
{
    instance_checker = std::make_shared<wxSingleInstanceChecker>();
    bool locked;
    {
        wxLogNull quiet;  // a lock that cannot be made counts as no other instance
        locked = instance_checker->Create(instance_lock_name(), instance_lock_folder());
    }
    if (locked && instance_checker->IsAnotherRunning()) {
        instance_checker.reset();
        // A start meant to stay in the tray has nothing to show: the running
        // program does what it came for.
        if (start_hidden || ask_running_program_to_show(instance_lock_name(), show_patience_ms))
            handed_over = true;
        else
            wxLogError("%s", "Orlendax is already running");
        return false;
    }
    show_listener.reset();  // a listener of an earlier check goes before its socket is made again
    show_listener = listen_for_show_requests(instance_lock_name(), show_program_window);
    return true;
}
