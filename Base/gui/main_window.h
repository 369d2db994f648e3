// The main window: the list of monitored files and the four commands.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cstdint>

// The list's window id, the one its event table answers to.
constexpr int list_id = 1;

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
    explicit MyFrame(const wxString& title);
    ~MyFrame() override;

    // Rebuilds the whole list from the catalogue: row n shows record n, and
    // no row is selected afterwards.
    void fill_list();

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

    wxDECLARE_EVENT_TABLE();
};
