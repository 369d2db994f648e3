// The toolkit's part of ending on request under GTK: its message boxes run
// in GTK's own dialog loop, and losing the X display ends the process from
// inside Xlib.
#include "end_request.h"

#include <wx/msgdlg.h>

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

namespace {

void (*display_lost_handler)() = nullptr;

// Xlib calls this once reading from or writing to the display failed, and
// ends the process when it returns; GTK's own handler ends it at once. The
// program ends here instead, with what it has to keep saved first.
//
// The end's work runs here, inside the Xlib call that found the loss, and
// not from the main loop as every other end: Xlib could be told to go on
// (an exit handler that returns), but GTK then crashes at its next look at
// the dead connection (the pointer's position, while a dialog's grab ends).
// It is safe here all the same: the engine never calls Xlib, so the call
// lies between two of its steps, with every record whole; only a command's
// busy message draws in the middle of one, and then nothing is saved (see
// leave_store_as_exit_does).
int on_display_io_error(Display*)
{
    static bool ending = false;
    if (!ending) {
        ending = true;
        std::fputs("Orlendax: the connection to the display was lost; ending.\n", stderr);
        if (display_lost_handler != nullptr)
            display_lost_handler();
    }
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

bool native_box_showing(wxDialog* dialog)
{
    // The box exists on the GTK side only while its ShowModal runs.
    return wxDynamicCast(dialog, wxMessageDialog) != nullptr && dialog->GetHandle() != nullptr;
}

bool answer_native_box(wxDialog* dialog)
{
    // Closed without a choice: the toolkit turns GTK's answer into
    // wxID_CANCEL.
    if (!native_box_showing(dialog))
        return false;
    gtk_dialog_response(GTK_DIALOG(dialog->GetHandle()), GTK_RESPONSE_CANCEL);
    return true;
}

int end_request_patience_ms()
{
    // A signal's sender waits for no answer: the end stays asked for until
    // it can happen.
    return 0;
}

void call_on_display_lost(void (*handler)())
{
    display_lost_handler = handler;
    // Only Xlib's own setting: where GTK runs on another display server
    // (Wayland) there is no X connection, and the handler is never called.
    XSetIOErrorHandler(on_display_io_error);
}
