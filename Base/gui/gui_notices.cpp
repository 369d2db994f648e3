#include "gui_notices.h"

#include "gui_text.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

namespace {

int busy_messages = 0;
bool busy_painted = false;

// The windows that exist now, to tell which one a constructor just made.
std::vector<wxWindow*> top_level_windows()
{
    return std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
}

// Has `painted` set when `window` or any window in it is painted.
void watch_painting(wxWindow* window, bool& painted)
{
    window->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    for (wxWindow* child : window->GetChildren())
        watch_painting(child, painted);
}

// Lets the toolkit draw and nothing else, from within a loop or outside
// any (as while the program starts).
void yield_for_drawing()
{
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        return;
    }
    wxGUIEventLoop for_now;
    for_now.YieldFor(wxEVT_CATEGORY_UI);
}

class busy_window final : public busy_notice {
public:
    // The toolkit draws the message in a window that takes no input, in the
    // greyed colour of disabled text unless told otherwise.
    explicit busy_window(const wxString& text)
        : before(top_level_windows()),
          info(wxBusyInfoFlags()
                   .Label(text)
                   .Foreground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT))
                   .Background(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)))
    {
        paint_before_the_wait();
    }

private:
    // First: the command counts as under way before the window is made.
    struct counted {
        counted() { ++busy_messages; }
        ~counted() { --busy_messages; }
    } under_way;
    // The engine blocks the main thread while it waits, so the message must
    // be on the screen before the constructor returns. A window manager maps
    // the window when it gets to it, and only then can it be painted: the
    // drawing events are processed (no input) until it has been, for at most
    // a second.
    void paint_before_the_wait()
    {
        busy_painted = false;
        wxWindow* shown_window = nullptr;
        for (wxWindow* window : top_level_windows()) {
            if (std::find(before.begin(), before.end(), window) != before.end())
                continue;
            watch_painting(window, painted);
            shown_window = window;
        }
        wxStopWatch waited;
        // One disabler for the whole wait: disabling and enabling the
        // windows again at every step keeps the toolkit from ever drawing.
        wxWindowDisabler no_input(shown_window);
        do {
            yield_for_drawing();
            if (painted)
                break;
            wxMilliSleep(5);
        } while (waited.Time() < 1000);
        busy_painted = painted;
    }

    std::vector<wxWindow*> before;
    // Set from the window's paint events; outlives the window (declared
    // before it).
    bool painted = false;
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

bool busy_message_painted()
{
    return busy_painted;
}

bool command_under_way()
{
    return busy_messages > 0;
}
