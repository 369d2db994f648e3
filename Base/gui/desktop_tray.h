// The tray entry as the desktop itself shows it, where the toolkit's own
// icon does not reach: on Linux a StatusNotifierItem, which today's panels
// (KDE Plasma, GNOME with its AppIndicator extension, most others) show
// while they ignore the old XEmbed icons the toolkit places. Windows shows
// the toolkit's icon everywhere, so there this entry never shows.
//
// The entry sends what the person does to `owner` as the toolkit's own
// icon would: a menu item's wxEVT_MENU with the item's id, and an
// activation (a left click) as wxEVT_TASKBAR_LEFT_DOWN.
#pragma once

#include <wx/iconbndl.h>
#include <wx/taskbar.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tray_menu_item {
    int id;
    std::string label;  // UTF-8
};

class desktop_tray {
public:
    // Starts following the desktop: the entry is shown while the desktop
    // offers a place for it, and `shown_changed` is called from the main
    // loop whenever that place appears or goes.
    desktop_tray(wxTaskBarIcon& owner, const std::vector<tray_menu_item>& menu, const wxIconBundle& icons,
                 const std::string& title, std::function<void()> shown_changed);
    ~desktop_tray();
    desktop_tray(const desktop_tray&) = delete;
    desktop_tray& operator=(const desktop_tray&) = delete;

    // Whether the desktop shows the entry now (or is about to: it has been
    // offered and not refused).
    bool shown() const;

    class state;

private:
    std::unique_ptr<state> state_;
};
