// The icon in the notification area, with its menu "Show Orlendax" / "Exit".
#pragma once

#include <wx/menu.h>
#include <wx/taskbar.h>

// The ids of the tray menu's items.
constexpr int show_item_id = 2;
constexpr int exit_item_id = 3;

class MyTaskBarIcon : public wxTaskBarIcon {
public:
    MyTaskBarIcon() = default;
    ~MyTaskBarIcon() override;

    wxMenu* CreatePopupMenu() override;

private:
    void menu_show(wxCommandEvent& event);
    void menu_exit(wxCommandEvent& event);
    void tray_left_down(wxTaskBarIconEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// Opens a new main window with the current list, unless one is open.
void show_main_window();
