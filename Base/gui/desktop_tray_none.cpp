// Where the toolkit's icon is the system's own tray entry (Windows): the
// desktop has no other place for it.
#include "desktop_tray.h"

class desktop_tray::state {};

desktop_tray::desktop_tray(wxTaskBarIcon&, const std::vector<tray_menu_item>&, const wxIconBundle&,
                           const std::string&, std::function<void()>)
{
}

desktop_tray::~desktop_tray() = default;

bool desktop_tray::shown() const
{
    return false;
}
