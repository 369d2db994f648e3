/*
 * Keeps the program's entry in the notification area, changing between the desktop's own entry and
 * the toolkit's icon. place() builds the desktop's entry from the popup menu's items and starts a
 * timer. From then on follow_desktop() runs on the desktop's news and follow_old_tray() on each
 * tick, and both call bring_back() when neither place shows an entry. Menu commands and clicks end
 * in the tray_actions callbacks, where a null one does nothing.
 */
#include "tray_icon.h"

#include "program_icons.h"
#include "window_icons.h"

MyTaskBarIcon* tray_icon = nullptr;

wxBEGIN_EVENT_TABLE(MyTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(show_item_id, MyTaskBarIcon::menu_show)
    EVT_MENU(exit_item_id, MyTaskBarIcon::menu_exit)
    EVT_MENU(settings_item_id, MyTaskBarIcon::menu_settings)
    EVT_MENU(gone_files_item_id, MyTaskBarIcon::menu_gone_files)
    EVT_TASKBAR_LEFT_DOWN(MyTaskBarIcon::tray_left_down)
wxEND_EVENT_TABLE()

MyTaskBarIcon::MyTaskBarIcon(const tray_actions& actions) : actions_(actions)
{
    old_tray_watch_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { follow_old_tray(); });
}

MyTaskBarIcon::~MyTaskBarIcon()
{
    // An icon that tray_icon does not point at leaves it alone, so destroying a second one does
    // not lose the program's entry.
    if (tray_icon == this)
        tray_icon = nullptr;
}

wxMenu* MyTaskBarIcon::CreatePopupMenu()
{
    // The caller owns the menu: the toolkit deletes it after a popup, and place() holds it in a
    // unique_ptr.
    wxMenu* menu = new wxMenu;
    menu->Append(show_item_id, "Show Orlendax");
    menu->Append(gone_files_item_id, wxString::FromUTF8("Files No Longer Monitored\xE2\x80\xA6"));
    menu->Append(settings_item_id, wxString::FromUTF8("Settings\xE2\x80\xA6"));
    menu->Append(exit_item_id, "Exit");
    return menu;
}

void MyTaskBarIcon::place(const wxIconBundle& icons)
{
    icons_ = icons;
    std::vector<tray_menu_item> items;
    // Built only to read its ids and labels, so that the desktop's entry offers the same items as
    // the toolkit's popup.
    std::unique_ptr<wxMenu> menu(CreatePopupMenu());
    for (const wxMenuItem* item : menu->GetMenuItems())
        items.push_back({item->GetId(), item->GetItemLabelText().utf8_string()});
    // desktop_ is set only once the constructor has returned, which is why follow_desktop() tests
    // it for null.
    desktop_ = std::make_unique<desktop_tray>(*this, items, icons, "Orlendax", [this] { follow_desktop(); });
    follow_desktop();
    old_tray_seen_ = wxTaskBarIcon::IsAvailable();
    old_tray_watch_.Start(500);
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
    // closed the program could not be reached any more (the action leaves
    // an open window alone).
    if (!reachable())
        bring_back();
}

void MyTaskBarIcon::follow_old_tray()
{
    const bool seen = wxTaskBarIcon::IsAvailable();
    // Only the change from seen to gone counts: ticks of true, false, false bring the window back
    // once, not twice a second.
    const bool went = old_tray_seen_ && !seen;
    old_tray_seen_ = seen;
    // Only the toolkit's icon lived there; the desktop's own entry, where it
    // shows, is followed by the desktop's own news.
    if (went && !reachable())
        bring_back();
}

void MyTaskBarIcon::bring_back()
{
    if (actions_.bring_back != nullptr)
        actions_.bring_back();
}

void MyTaskBarIcon::show()
{
    if (actions_.show != nullptr)
        actions_.show();
}

void MyTaskBarIcon::menu_show(wxCommandEvent&)
{
    show();
}

void MyTaskBarIcon::tray_left_down(wxTaskBarIconEvent&)
{
    show();
}

void MyTaskBarIcon::menu_exit(wxCommandEvent&)
{
    if (actions_.exit != nullptr)
        actions_.exit();
}

void MyTaskBarIcon::menu_settings(wxCommandEvent&)
{
    if (actions_.settings != nullptr)
        actions_.settings();
}

void MyTaskBarIcon::menu_gone_files(wxCommandEvent&)
{
    if (actions_.gone_files != nullptr)
        actions_.gone_files();
}

bool tray_icon_reachable()
{
    if (tray_icon != nullptr)
        return tray_icon->reachable();
    return wxTaskBarIcon::IsAvailable();
}
