// One running program per user: the single-instance lock, and the channel
// through which a second start asks the running one to show its window.
#pragma once

#include <wx/defs.h>  // the toolkit's settings, which snglinst.h needs first
#include <wx/snglinst.h>
#include <wx/string.h>

#include <memory>

class show_request_listener;

// The lock while this run holds it.
extern std::shared_ptr<wxSingleInstanceChecker> instance_checker;
// Answers a second start's request to show the window while this run holds
// the lock.
extern std::unique_ptr<show_request_listener> show_listener;

// True when no other instance of this user is running; then the lock is held
// until the process ends, and a second start's request to show the window
// is answered (show_program_window). Otherwise asks the running one to show
// its window (unless this start is `start_hidden`): once it has, sets
// `handed_over`; when it does not answer within two seconds, says
// "Orlendax is already running".
bool SingleInstanceCheck(bool start_hidden, bool& handed_over);
// Lets the single-instance lock go, and the socket a second start asks
// through with it. The checker needs the toolkit's file-name conversion to
// let its lock go, and that is gone once the toolkit has shut down: called
// while the toolkit still runs, as the last thing the program does.
void release_instance_lock();
// "MyApp-" followed by the login name.
wxString instance_lock_name();
