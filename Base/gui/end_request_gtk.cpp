// The toolkit's part of ending on request under GTK: its message boxes run
// in GTK's own dialog loop, and losing the X display ends the process from
// inside Xlib.
//
// The build has only the toolkit's headers, not GTK's or Xlib's: the two
// functions needed are looked up in the already loaded libraries.
#include "end_request.h"

#include <wx/msgdlg.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace {

// GTK's answer for a box closed without a choice, which the toolkit turns
// into wxID_CANCEL.
constexpr int gtk_response_cancel = -6;

void (*display_lost_handler)() = nullptr;

// Xlib calls this once reading from or writing to the display failed, and
// ends the process when it returns; GTK's own handler ends it at once. The
// program ends here instead, with what it has to keep saved first.
int on_display_io_error(void*)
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

void answer_native_box(wxDialog* dialog)
{
    using respond = void (*)(void* gtk_dialog, int response);
    auto response = reinterpret_cast<respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (response != nullptr && native_box_showing(dialog))
        response(dialog->GetHandle(), gtk_response_cancel);
}

void call_on_display_lost(void (*handler)())
{
    using io_error_handler = int (*)(void* display);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    // Present once GTK runs on X11; on another display server there is no
    // X connection to lose.
    auto set_handler = reinterpret_cast<set_io_error_handler>(::dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
    display_lost_handler = handler;
    if (set_handler != nullptr)
        set_handler(on_display_io_error);
}
