// A normal run from its start to its end: the catalogue and the store taken
// up once the versions folder is known, the main window and the tray entry
// placed; then the one way every end goes (Exit, the system's request, the
// last window closed without a notification area).
#pragma once

#include <stdexcept>

// The stored versions folder cannot be made now (a drive not attached, a
// folder made read-only since): start-up offers the setup window instead.
class versions_folder_unavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Set once end_program has saved the catalogue, so OnExit does not save it a
// second time.
extern bool saved_at_end;

// Makes the catalogue, the main window (shown), loads the store and places
// the tray icon; does its work once per process. Raises std::exception when
// the versions folder cannot be made, with a text for the user
// (versions_folder_unavailable when another location may be chosen).
// `hidden` leaves the main window closed when there is a notification area
// to bring it back from and the list is not empty.
void start_session(bool hidden = false);
// Opens a new main window with the current list, unless one is open.
void show_main_window();
// Brings this run's window to the front: the setup window while it asks,
// else the main window, opened again if it was closed.
void show_program_window();
// Ends the program the way the tray's Exit does: the main window closes, the
// catalogue is saved once, the tray icon goes and the main loop ends, so
// OnExit applies the exit rule and deletes the shadow copies. Only ever run
// by ask_to_end (end_request.h), once no dialog is open: the tray's Exit and
// the system's requests to end (a signal, the installer's request) all ask
// there, since each may arrive inside a dialog's loop.
void end_program();
// What every end of a normal run does with the store: the changes since the
// last capture are kept as versions, the catalogue is saved (unless the end
// saved it already), the exit rule applied, the opened copies removed and
// the store let go. Touches no window. In the middle of a command (an end
// that could not wait for it) it only lets the store go.
void leave_store_as_exit_does();
