// Ending the program when the system asks (a signal, the end of the session,
// the display gone) at whatever moment that comes: while a dialog waits for
// an answer, or while a command shows its busy message.
//
// The program ends the way Exit ends it (end_program), but only from its
// outermost event loop: each open dialog is answered first (as Cancel would
// answer it) and its ShowModal call returns to the code that opened it, and a
// command that let the loop run (the busy message draws itself) finishes
// first. No window is ever destroyed from inside its own modal loop, and the
// store is never saved halfway through a command.
#pragma once

#include <wx/dialog.h>

// Has the system's requests to end lead to end_program at the first moment
// it can run (see above), and has the program save what it can when its
// display goes away. Called once the application object exists.
void end_on_system_request();

// The request itself: what a signal leads to. Ends every open dialog, the
// innermost first, refuses to show new ones, and runs end_program once the
// program is back in its main loop with no dialog open and no command under
// way. A second request while the first waits changes nothing. The tray's
// Exit and every request of the system come here (see lifecycle.h).
void ask_to_end();

// What each toolkit does (end_request_gtk.cpp, end_request_msw.cpp):

// Whether `dialog` is a message box that the toolkit runs in a loop of its
// own, outside the toolkit's modal loop (so IsModal() is false), and is
// showing now.
bool native_box_showing(wxDialog* dialog);
// Answers such a box as Cancel (or closing it) would, so its ShowModal
// returns; false when its window is not there yet to be answered.
bool answer_native_box(wxDialog* dialog);
// How long a system's request to end waits for its moment before it is
// forgotten (0: as long as it takes): past the time its asker waits, an end
// that came later would surprise the person who closed the dialog.
int end_request_patience_ms();
// Has `handler` called when the connection to the display is lost, before
// the process ends (it ends right after, with status 0, whatever the
// handler does). The handler must not draw anything or touch a window.
void call_on_display_lost(void (*handler)());
