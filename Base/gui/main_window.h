// The main window: the list of monitored files, the four commands, and the
// commands on a row of the list that open the file's history.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cstdint>
#include <memory>

class catalogue_listener;

// The list's window id, the one its event table answers to.
constexpr int list_id = 1;
// The ids of the list's right-click menu.
constexpr int versions_item_id = 101;
constexpr int show_folder_item_id = 102;
// "Settings…", on the row menu and as Ctrl+Comma: the window has no button
// for it.
constexpr int settings_command_id = 103;
// "Files No Longer Monitored…", on the menu of a row and of the list's
// empty part, and as Ctrl+G.
constexpr int gone_files_command_id = 104;

// The list is virtual: it holds no rows of its own and asks for the texts of
// the rows it shows, straight from the catalogue. With thousands of monitored
// files, putting every cell into the control made each refill take most of a
// second; now a refill costs the same at any size.
class MyListCtrl : public wxListCtrl {
public:
    MyListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~MyListCtrl() override = default;

    // The row the user selected last; meaningful only while has_selection.
    std::int32_t selected_row = 0;
    bool has_selection = false;

private:
    // Row `item` shows catalogue record `item`; a row past the last record
    // (the catalogue shrank and the list is not refilled yet) shows nothing.
    wxString OnGetItemText(long item, long column) const override;

    void list_item_selected(wxListEvent& event);
    void list_item_deselected(wxListEvent& event);

    wxDECLARE_EVENT_TABLE();
};

class MyFrame : public wxFrame {
public:
    // `tray_reachable` tells, as the window goes, whether closing it leaves
    // a way back (a tray entry a person can see).
    MyFrame(const wxString& title, bool (*tray_reachable)());
    ~MyFrame() override;

    // Rebuilds the whole list from the catalogue: row n shows record n, and
    // no row is selected afterwards.
    void fill_list();
    // What the window does when another window or the capture changed the
    // catalogue: while the same records are listed (a version kept, a
    // Restore) their rows are drawn again and the selection stays, so a
    // save kept in the background never takes the person's selection away;
    // once records joined or left, the whole list is filled again.
    void follow_catalogue();

    wxBoxSizer* top_sizer;
    wxStaticBox* group_box;
    wxStaticBoxSizer* group_sizer;
    wxBoxSizer* button_sizer;
    wxButton* refresh_button;
    wxButton* add_button;
    wxButton* remove_button;
    wxButton* about_button;
    MyListCtrl* list;

private:
    void button_refresh(wxCommandEvent& event);
    void button_add_file(wxCommandEvent& event);
    void button_remove_file(wxCommandEvent& event);
    void button_about(wxCommandEvent& event);
    void open_settings(wxCommandEvent& event);
    void open_gone_files(wxCommandEvent& event);

    bool (*tray_reachable_)();
    // Refills the list when another window changed the catalogue.
    std::unique_ptr<catalogue_listener> refills_;
    // The catalogue's membership_changes() when the list was last filled.
    std::uint64_t filled_membership_ = 0;

    wxDECLARE_EVENT_TABLE();
};

// The main window that is open now; the window itself sets and clears
// main_window_alive, and clears main_window when it goes, so neither ever
// names a destroyed window.
extern MyFrame* main_window;
extern bool main_window_alive;

// The right-click menu of a main-list row.
wxMenu* make_row_menu();
// The menu of the list's empty part: the commands not about a row.
wxMenu* make_list_menu();
