/*
 * Ties the notification-area icon to the program: a left click and the menu's first item both
 * reach show_main_window, which builds a frame only while none is alive, and the other item calls
 * end_program.
 */
#include "tray_icon.h"

#include "catalogue.h"
#include "main.h"
#include "main_window.h"

wxBEGIN_EVENT_TABLE(MyTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(show_item_id, MyTaskBarIcon::menu_show)
    EVT_MENU(exit_item_id, MyTaskBarIcon::menu_exit)
    EVT_TASKBAR_LEFT_DOWN(MyTaskBarIcon::tray_left_down)
wxEND_EVENT_TABLE()

MyTaskBarIcon::~MyTaskBarIcon()
{
    if (tray_icon == this)
        tray_icon = nullptr;
}

wxMenu* MyTaskBarIcon::CreatePopupMenu()
{
    // wxWidgets deletes the returned menu after use, so each call must allocate a fresh one.
    wxMenu* menu = new wxMenu;
    menu->Append(show_item_id, "Show Orlendax");
    menu->Append(exit_item_id, "Exit");
    return menu;
}

void MyTaskBarIcon::menu_show(wxCommandEvent&)
{
    show_main_window();
}

void MyTaskBarIcon::tray_left_down(wxTaskBarIconEvent&)
{
    show_main_window();
}

void MyTaskBarIcon::menu_exit(wxCommandEvent&)
{
    end_program();
}

void show_main_window()
{
    if (main_window_alive)
        return;
    main_window = new MyFrame("Orlendax");
    main_window->Show();
    main_window->fill_list();
}
