// Linux: trayer, an X11 panel with a notification area, started with
// posix_spawn for the test and stopped with SIGTERM.
#include "notification_area.h"

#include "tray_icon.h"

#include <wx/taskbar.h>
#include <wx/utils.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

notification_area::notification_area()
{
    const char* argv[] = {"trayer", "--SetDockType", "false", "--SetPartialStrut", "false", nullptr};
    pid_t panel = -1;
    if (::posix_spawnp(&panel, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return;
    panel_ = panel;
    for (int round = 0; round < 500 && !wxTaskBarIcon::IsAvailable(); ++round) {
        wxYield();
        wxMilliSleep(10);
    }
}

notification_area::~notification_area()
{
    if (panel_ <= 0)
        return;
    // The program's icon goes first, as when a program ends before its
    // desktop's panel, and both get time to finish with it. A panel stopped
    // while it is still taking an icon in takes the icon's window with it;
    // GTK, unmapping that window afterwards, gets an X error, which ends the
    // process (1 run in 5 of a test that ended right after its start).
    if (tray_icon != nullptr)
        tray_icon->RemoveIcon();
    for (int round = 0; round < 30; ++round) {
        wxYield();
        wxMilliSleep(10);
    }
    ::kill(static_cast<pid_t>(panel_), SIGTERM);
    ::waitpid(static_cast<pid_t>(panel_), nullptr, 0);
}

void notification_area::end_with_icon_inside()
{
    if (panel_ <= 0)
        return;
    ::kill(static_cast<pid_t>(panel_), SIGTERM);
    ::waitpid(static_cast<pid_t>(panel_), nullptr, 0);
    panel_ = -1;
}

bool notification_area::available() const
{
    return panel_ > 0 && wxTaskBarIcon::IsAvailable();
}
