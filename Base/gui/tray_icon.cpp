#include "tray_icon.h"

#include "catalogue.h"
#include "gui_support.h"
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
    wxMenu* menu = new wxMenu;
    menu->Append(show_item_id, "Show Orlendax");
    menu->Append(exit_item_id, "Exit");
    return menu;
}

void MyTaskBarIcon::place(const wxIconBundle& icons)
{
    icons_ = icons;
    std::vector<tray_menu_item> items;
    std::unique_ptr<wxMenu> menu(CreatePopupMenu());
    for (const wxMenuItem* item : menu->GetMenuItems())
        items.push_back({item->GetId(), item->GetItemLabelText().utf8_string()});
    desktop_ = std::make_unique<desktop_tray>(*this, items, icons, "Orlendax", [this] { follow_desktop(); });
    follow_desktop();
}

bool MyTaskBarIcon::reachable() const
{
    return (desktop_ && desktop_->shown()) || wxTaskBarIcon::IsAvailable();
}

void MyTaskBarIcon::follow_desktop()
{
    if (desktop_ && desktop_->shown()) {
        RemoveIcon();
        return;
    }
    SetIcon(tray_picture(program_picture(icons_, tray_picture_size())), wxEmptyString);
    // The desktop's entry went and nothing else shows one: with its window
    // closed the program could not be reached any more.
    if (!reachable() && !main_window_alive)
        show_main_window();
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

bool tray_icon_reachable()
{
    if (tray_icon != nullptr)
        return tray_icon->reachable();
    return wxTaskBarIcon::IsAvailable();
}
