#include "gui_notices.h"

#include "gui_text.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace {

int busy_messages = 0;

class busy_window final : public busy_notice {
public:
    // The toolkit draws the message in a window that takes no input, in the
    // greyed colour of disabled text unless told otherwise.
    explicit busy_window(const wxString& text)
        : info(wxBusyInfoFlags()
                   .Label(text)
                   .Foreground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT))
                   .Background(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)))
    {
        // Paint the message now: the engine blocks the main thread while it
        // waits. Only drawing is processed, no input.
        wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);
    }

private:
    // First: the command counts as under way before the window is made.
    struct counted {
        counted() { ++busy_messages; }
        ~counted() { --busy_messages; }
    } under_way;
    wxBusyCursor cursor;
    wxBusyInfo info;
};

}  // namespace

void gui_notice_sink::error(const std::string& text)
{
    wxLogError("%s", display_text(text));
}

std::unique_ptr<busy_notice> gui_notice_sink::busy(const std::string& text)
{
    return std::make_unique<busy_window>(display_text(text));
}

void gui_notice_sink::wait_seconds(int seconds)
{
    wxSleep(seconds);
}

bool command_under_way()
{
    return busy_messages > 0;
}
