#include "main_window_keys.h"

#include "main_window.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <iterator>

namespace {

// As a click on the button would: its event goes through the window's own
// table, so a key does exactly what the button does.
void press(wxButton* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

long focused_row(wxListCtrl* list)
{
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
}

void select(wxListCtrl* list, long row)
{
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(row);
}

// Keys the list takes before its own handling; true when used up.
bool list_key(const main_window_key_targets& targets, int key)
{
    wxListCtrl* list = targets.list;
    if (key == WXK_DELETE) {
        press(targets.remove_button);
        return true;
    }
    if (list->GetItemCount() == 0)
        return false;
    bool nothing_selected = list->GetSelectedItemCount() == 0;
    if ((key == WXK_DOWN || key == WXK_UP) && nothing_selected) {
        // The list starts with no row of its own: the first move lands on
        // the first row instead of stepping past it.
        select(list, 0);
        return true;
    }
    if (key == WXK_SPACE) {
        long row = focused_row(list);
        select(list, row >= 0 ? row : 0);
        return true;
    }
    return false;
}

}  // namespace

void attach_keys(const main_window_key_targets& targets)
{
    wxAcceleratorEntry keys[] = {
        {wxACCEL_NORMAL, WXK_F5, wxID_REFRESH},
        {wxACCEL_NORMAL, WXK_INSERT, wxID_ADD},
        {wxACCEL_CTRL, 'O', wxID_ADD},
        // The usual key for a program's settings; the window's own table
        // answers the command.
        {wxACCEL_CTRL, ',', settings_command_id},
        {wxACCEL_CTRL, 'G', gone_files_command_id},
    };
    wxFrame* frame = targets.frame;
    frame->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
    frame->Bind(wxEVT_MENU, [targets](wxCommandEvent&) { press(targets.refresh_button); }, wxID_REFRESH);
    frame->Bind(wxEVT_MENU, [targets](wxCommandEvent&) { press(targets.add_button); }, wxID_ADD);

    // The focus alone selects nothing: Remove File must never act on a row
    // the user did not choose.
    targets.list->Bind(wxEVT_KEY_DOWN, [targets](wxKeyEvent& event) {
        if (!list_key(targets, event.GetKeyCode()))
            event.Skip();
    });
}
