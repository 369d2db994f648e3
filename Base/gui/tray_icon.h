// The icon in the notification area, with its menu "Show Orlendax" / "Exit".
#pragma once

#include "desktop_tray.h"

#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <memory>

// The ids of the tray menu's items.
constexpr int show_item_id = 2;
constexpr int exit_item_id = 3;

// The toolkit's icon, or the desktop's own entry where the desktop shows
// one (desktop_tray.h): both send the same menu commands and clicks here.
class MyTaskBarIcon : public wxTaskBarIcon {
public:
    MyTaskBarIcon() = default;
    ~MyTaskBarIcon() override;

    wxMenu* CreatePopupMenu() override;

    // Puts `icons` in the notification area, in whichever place the desktop
    // shows, and keeps following the desktop: when its own place comes or
    // goes, the toolkit's icon goes or comes back.
    void place(const wxIconBundle& icons);
    // Whether a person can see the entry now, in either place.
    bool reachable() const;

private:
    void menu_show(wxCommandEvent& event);
    void menu_exit(wxCommandEvent& event);
    void tray_left_down(wxTaskBarIconEvent& event);
    void follow_desktop();

    wxIconBundle icons_;
    std::unique_ptr<desktop_tray> desktop_;

    wxDECLARE_EVENT_TABLE();
};

// Opens a new main window with the current list, unless one is open.
void show_main_window();
// Whether closing the last window leaves a way back: a tray entry that a
// person can see.
bool tray_icon_reachable();
