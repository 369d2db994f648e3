// The icon in the notification area, with its menu "Show Orlendax" /
// "Files No Longer Monitored…" / "Settings…" / "Exit".
#pragma once

#include "desktop_tray.h"

#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <memory>

// The ids of the tray menu's items.
constexpr int show_item_id = 2;
constexpr int exit_item_id = 3;
constexpr int settings_item_id = 4;
constexpr int gone_files_item_id = 5;

// What the entry's menu and click do, given by whoever places the entry.
struct tray_actions {
    // "Show Orlendax" and a left click: the program's window in front of
    // the others, opened if it is closed, restored if it is minimised.
    void (*show)() = nullptr;
    // "Exit".
    void (*exit)() = nullptr;
    // "Settings…": the Settings window, over the main window if it is open,
    // else on its own.
    void (*settings)() = nullptr;
    // "Files No Longer Monitored…": that window, with or without the main
    // window.
    void (*gone_files)() = nullptr;
    // When no entry can be seen any more (the panel went), so the program
    // stays within reach: the main window, opened if it is closed; it must
    // leave an open window as it is.
    void (*bring_back)() = nullptr;
};

// The toolkit's icon, or the desktop's own entry where the desktop shows
// one (desktop_tray.h): both send the same menu commands and clicks here.
class MyTaskBarIcon : public wxTaskBarIcon {
public:
    // Without actions (a picture alone) the menu and clicks do nothing.
    MyTaskBarIcon() = default;
    explicit MyTaskBarIcon(const tray_actions& actions);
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
    void menu_settings(wxCommandEvent& event);
    void menu_gone_files(wxCommandEvent& event);
    void tray_left_down(wxTaskBarIconEvent& event);
    void follow_desktop();
    void follow_old_tray();
    void show();
    void bring_back();

    tray_actions actions_;
    wxIconBundle icons_;
    std::unique_ptr<desktop_tray> desktop_;
    // The old kind of tray tells nothing when it goes (its panel ending):
    // looked at twice a second while the toolkit's icon is the entry.
    wxTimer old_tray_watch_;
    bool old_tray_seen_ = false;

    wxDECLARE_EVENT_TABLE();
};

// The program's tray entry while it has one; cleared by the entry's
// destructor, so it never points at a destroyed entry.
extern MyTaskBarIcon* tray_icon;

// Whether closing the last window leaves a way back: a tray entry that a
// person can see.
bool tray_icon_reachable();
