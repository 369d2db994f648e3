#include "main_window.h"

#include "catalogue.h"
#include "catalogue_changed.h"
#include "gone_files.h"
#include "gone_files_window.h"
#include "gui_text.h"
#include "history_window.h"
#include "main_window_keys.h"
#include "message_box.h"
#include "messages.h"
#include "program_icons.h"
#include "window_background.h"
#include "session.h"
#include "settings_window.h"
#include "store_files.h"
#include "user_guide.h"
#include "version_engine.h"

#include <wx/aboutdlg.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include <memory>
#include <string>

#ifndef ORLENDAX_VERSION
#define ORLENDAX_VERSION "1.3"
#endif

namespace {

const char* const copyright = "(C) 2026 The Orlendax developers";

// One line: what failed, the file and the system's reason.
std::string command_failure(const std::string& what_failed, const fs::filesystem_error& error)
{
    return describe_failure(what_failed + " Problem with", error);
}

wxString cell_text(const monitored_file& record, size_t n, long column)
{
    switch (column) {
    case 0: return std::to_string(n + 1);
    case 1: return display_text(record.path.filename());
    case 2: return display_text(record.path);
    case 3: return std::to_string(record.version_count);
    default: return wxString();
    }
}

// `width` in pixels of a 96 DPI screen, scaled to the list's screen.
void add_column(wxListCtrl* list, int column, const wxString& header, int width)
{
    list->InsertColumn(column, header);
    list->SetColumnWidth(column, list->FromDIP(width));
}

void show_at_every_scale(wxWindow& box, const wxBitmapBundle& picture)
{
    if (!picture.IsOk())
        return;
    for (wxWindow* child : box.GetChildren()) {
        if (auto* shown = dynamic_cast<wxStaticBitmap*>(child))
            shown->SetBitmap(picture);
    }
}

// The commands of the list's menus that are not about a row; Settings last.
void append_list_commands(wxMenu& menu)
{
    menu.Append(gone_files_command_id, wxString::FromUTF8("Files No Longer Monitored\xE2\x80\xA6"));
    menu.Append(settings_command_id, wxString::FromUTF8("Settings\xE2\x80\xA6"));
}

const monitored_file* record_at_row(long row)
{
    if (!catalogue || row < 0 || static_cast<size_t>(row) >= catalogue->files.size())
        return nullptr;
    return &catalogue->files[static_cast<size_t>(row)];
}

// The row menu for `row`, at `where` in the list (the pointer's place when
// not given). The menu acts on the selected row, so `row` becomes it.
void show_row_menu(MyListCtrl* list, long row, const wxPoint& where)
{
    if (record_at_row(row) == nullptr)
        return;
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(row);
    std::unique_ptr<wxMenu> menu(make_row_menu());
    list->PopupMenu(menu.get(), where);
}

// Double-click or Enter on a row of the main list opens its file's history;
// a right click selects the row and offers "Versions…" and "Show in Folder".
void attach_history_commands(MyListCtrl* list)
{
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [](wxListEvent& event) {
        if (const monitored_file* record = record_at_row(event.GetIndex()))
            show_history(*record);
    });
    list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [list](wxListEvent& event) {
        long row = event.GetIndex();
        if (record_at_row(row) == nullptr) {
            // Below the rows: the commands that are not about one.
            std::unique_ptr<wxMenu> menu(make_list_menu());
            list->PopupMenu(menu.get());
            return;
        }
        show_row_menu(list, row, wxDefaultPosition);
    });
    // Shift+F10 and the Menu key: the toolkit tells of them as a menu asked
    // for with no place (a mouse's request carries the pointer's, and the
    // right click above has answered it). The menu opens below the row it
    // acts on: the selected one, else the one with the focus, else the first.
    list->Bind(wxEVT_CONTEXT_MENU, [list](wxContextMenuEvent& event) {
        if (event.GetPosition() != wxDefaultPosition) {
            event.Skip();
            return;
        }
        long row = list->has_selection ? list->selected_row
                                       : list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        if (row < 0)
            row = 0;
        wxRect place;
        if (list->GetItemRect(row, place))
            show_row_menu(list, row, place.GetBottomLeft() + wxPoint(list->FromDIP(8), 0));
    });
    auto selected_record = [list]() -> const monitored_file* {
        return list->has_selection ? record_at_row(list->selected_row) : nullptr;
    };
    list->Bind(wxEVT_MENU, [selected_record](wxCommandEvent&) {
        if (const monitored_file* record = selected_record())
            show_history(*record);
    }, versions_item_id);
    list->Bind(wxEVT_MENU, [selected_record](wxCommandEvent&) {
        if (const monitored_file* record = selected_record())
            show_folder(record->version_folder, fs::path());
    }, show_folder_item_id);
}

}  // namespace

MyFrame* main_window = nullptr;
bool main_window_alive = false;

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_BUTTON(wxID_REFRESH, MyFrame::button_refresh)
    EVT_BUTTON(wxID_ADD, MyFrame::button_add_file)
    EVT_BUTTON(wxID_DELETE, MyFrame::button_remove_file)
    EVT_BUTTON(wxID_ABOUT, MyFrame::button_about)
    // From the row menu (up from the list) and from Ctrl+Comma.
    EVT_MENU(settings_command_id, MyFrame::open_settings)
    EVT_MENU(gone_files_command_id, MyFrame::open_gone_files)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MyListCtrl, wxListCtrl)
    EVT_LIST_ITEM_SELECTED(list_id, MyListCtrl::list_item_selected)
    EVT_LIST_ITEM_DESELECTED(list_id, MyListCtrl::list_item_deselected)
wxEND_EVENT_TABLE()

MyListCtrl::MyListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
    : wxListCtrl(parent, id, position, size, style)
{
}

wxString MyListCtrl::OnGetItemText(long item, long column) const
{
    // The engine may repaint the list while it works (its busy message), after
    // it dropped records and before the list is refilled.
    if (!catalogue || item < 0 || static_cast<size_t>(item) >= catalogue->files.size())
        return wxString();
    return cell_text(catalogue->files[static_cast<size_t>(item)], static_cast<size_t>(item), column);
}

void MyListCtrl::list_item_selected(wxListEvent& event)
{
    selected_row = static_cast<std::int32_t>(event.GetIndex());
    has_selection = true;
}

void MyListCtrl::list_item_deselected(wxListEvent&)
{
    has_selection = false;
}

MyFrame::MyFrame(const wxString& title, bool (*tray_reachable)())
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      tray_reachable_(tray_reachable)
{
    use_program_icons(*this);
    use_normal_background(*this);

    // Every size below is in pixels of a 96 DPI screen: FromDIP scales it to
    // the screen's, so a high-DPI screen shows the same window, only larger.
    top_sizer = new wxBoxSizer(wxVERTICAL);
    group_box = new wxStaticBox(this, wxID_ANY, "Files being monitored", wxDefaultPosition, wxDefaultSize, 0);
    group_sizer = new wxStaticBoxSizer(group_box, wxHORIZONTAL);
    top_sizer->Add(group_sizer, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, FromDIP(5));

    list = new MyListCtrl(this, list_id, wxDefaultPosition, FromDIP(wxSize(400, 400)),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxLC_VIRTUAL);
    add_column(list, 0, "#", 20);
    add_column(list, 1, "File Name", 125);
    add_column(list, 2, "File Location", 110);
    add_column(list, 3, "No. of Versions", 300);
    attach_history_commands(list);
    group_sizer->Add(list, 0, wxALL | wxALIGN_CENTER, FromDIP(5));

    button_sizer = new wxBoxSizer(wxVERTICAL);
    refresh_button = new wxButton(this, wxID_REFRESH, "Refresh", wxPoint(10, 10), wxDefaultSize, 0);
    add_button = new wxButton(this, wxID_ADD, "Add File", wxPoint(10, 10), wxDefaultSize, 0);
    remove_button = new wxButton(this, wxID_DELETE, "Remove File", wxPoint(10, 10), wxDefaultSize, 0);
    about_button = new wxButton(this, wxID_ABOUT, "About", wxPoint(10, 10), wxDefaultSize, 0);
    button_sizer->Add(refresh_button, 0, wxALL | wxALIGN_CENTER, FromDIP(5));
    button_sizer->AddSpacer(FromDIP(20));
    button_sizer->Add(add_button, 0, wxALL | wxALIGN_CENTER, FromDIP(5));
    button_sizer->Add(remove_button, 0, wxALL | wxALIGN_CENTER, FromDIP(5));
    button_sizer->AddSpacer(FromDIP(100));
    button_sizer->AddSpacer(FromDIP(100));
    button_sizer->Add(about_button, 0, wxALL | wxALIGN_CENTER, FromDIP(5));
    group_sizer->Add(button_sizer, 0, wxALL | wxALIGN_CENTER, FromDIP(1));

    SetSizer(top_sizer);
    top_sizer->Fit(this);
    top_sizer->SetSizeHints(this);
    attach_keys({this, list, refresh_button, add_button, remove_button});
    // A Restore in a history window changes the counts this list shows.
    refills_ = std::make_unique<catalogue_listener>([this] { follow_catalogue(); });
    main_window_alive = true;
}

MyFrame::~MyFrame()
{
    refills_.reset();
    main_window_alive = false;
    if (main_window == this)
        main_window = nullptr;
    // With a notification area the program lives on in the tray until Exit.
    // Without one nothing could bring the window back, so closing it ends
    // the program (OnExit saves first). Whether one shows decides, not which
    // windows are left: the toolkit's tray menu leaves a hidden window of
    // its own behind, which would keep a program without a way back.
    const bool ends_the_program = !tray_reachable_();
    wxTheApp->SetExitOnFrameDelete(ends_the_program);
    if (ends_the_program)
        wxTheApp->ExitMainLoop();
}

void MyFrame::fill_list()
{
    // A virtual list keeps its selection and focused row by row number, not
    // by record: deleting the rows forgets both, so no row stays selected
    // over whatever record now has that number.
    list->DeleteAllItems();
    list->has_selection = false;
    // The count goes in before anything can repaint, so every row the list
    // asks for is a record.
    list->SetItemCount(catalogue ? static_cast<long>(catalogue->files.size()) : 0);
    filled_membership_ = catalogue ? catalogue->membership_changes() : 0;
    list->Refresh();
    // Every command ends here, so the open histories follow each of them,
    // and the files no longer monitored each file that left or came back.
    refresh_history_windows();
    if (GoneFilesFrame* gone_files = gone_files_window())
        gone_files->show_files();
}

void MyFrame::follow_catalogue()
{
    if (!catalogue || catalogue->membership_changes() != filled_membership_ ||
        list->GetItemCount() != static_cast<long>(catalogue->files.size())) {
        fill_list();
        return;
    }
    list->Refresh();
    refresh_history_windows();
}

void MyFrame::button_refresh(wxCommandEvent&)
{
    if (!catalogue)
        return;
    try {
        refresh(*catalogue);
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text(command_failure("Refresh stopped before it was complete.", error)));
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(std::string("Refresh stopped before it was complete: ") + error.what()));
    }
    // Refresh may have dropped or captured files even when it stopped early.
    fill_list();
}

void MyFrame::button_add_file(wxCommandEvent&)
{
    if (!catalogue)
        return;
    wxFileDialog dialog(this, "Choose a file", chooser_start_folder("c:\\"), wxEmptyString, wxFileSelectorDefaultWildcardStr,
                        wxFD_OPEN, wxDefaultPosition, wxDefaultSize);
    if (dialog.ShowModal() != wxID_OK)
        return;
    fs::path chosen = path_from_text(dialog.GetPath());
    const std::string not_added = "Could not add \"" + chosen.string() + "\" to the monitored files";
    try {
        std::string refused = catalogue->why_not_addable(chosen);
        if (!refused.empty()) {
            wxLogError("%s", display_text(refused));
            return;
        }
        catalogue->add_file(chosen);
    } catch (const fs::filesystem_error& error) {
        // add_file leaves nothing of a record it could not finish.
        wxLogError("%s", display_text(command_failure(not_added + ".", error)));
        return;
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(not_added + ": " + error.what()));
        return;
    }
    fill_list();
    save_catalogue(catalogue->files);
}

void MyFrame::button_remove_file(wxCommandEvent&)
{
    if (!catalogue)
        return;
    std::int32_t row = list->selected_row;
    if (!list->has_selection || row < 0 || static_cast<size_t>(row) >= catalogue->files.size()) {
        wxLogError("%s", "Select a file from the list first then press this button!");
        return;
    }
    catalogue->remove_file(row);
    // Where it was, for the window of files no longer monitored, before
    // that window lists it.
    note_files_gone(*catalogue);
    fill_list();
    show_message_box(nullptr, "This file is no longer monitored but would still exist in the Orlendax folder.",
                     "Orlendax", wxOK | wxICON_INFORMATION);
    save_catalogue(catalogue->files);
}

void MyFrame::button_about(wxCommandEvent&)
{
    wxAboutDialogInfo info;
    info.SetIcon(program_icon(48));
    info.SetName("Orlendax");
    info.SetVersion(ORLENDAX_VERSION);
    info.SetDescription("Simple File Version Control");
    // A short label, not the long file address: it fits at any scale.
    info.SetWebSite(user_guide_address(), "User guide");
    info.SetCopyright(copyright);
    // The toolkit's own About dialog, shown modally: the toolkit's About box
    // functions show a window that stays open beside the program here.
    wxGenericAboutDialog box(info, nullptr);
    // The box draws the icon it is given at that one size; at a larger
    // display scale the larger drawings of the icon take its place.
    show_at_every_scale(box, program_picture(program_icons(), 48));
    // Its caption shows the program's icon: Windows gives a dialog none of
    // its own.
    use_program_icons(box);
    box.ShowModal();
}

void MyFrame::open_settings(wxCommandEvent&)
{
    show_settings_window(this);
}

void MyFrame::open_gone_files(wxCommandEvent&)
{
    show_gone_files_window();
}

// ---- The commands on a row ---------------------------------------------------

wxMenu* make_row_menu()
{
    auto* menu = new wxMenu;
    menu->Append(versions_item_id, wxString::FromUTF8("Versions\xE2\x80\xA6"));
    menu->Append(show_folder_item_id, "Show in Folder");
    // Not about the row: here so that they can be reached where no tray
    // entry shows.
    menu->AppendSeparator();
    append_list_commands(*menu);
    return menu;
}

wxMenu* make_list_menu()
{
    auto* menu = new wxMenu;
    append_list_commands(*menu);
    return menu;
}
