// The main window's keys, beside its buttons: F5 Refreshes, Insert and
// Ctrl+O Add a File, Ctrl+Comma opens the Settings window, Ctrl+G the files no
// longer monitored, Delete Removes
// the selected file while the list has the focus. In the list, the first
// Down or Up with nothing selected (after a Tab into it, say) selects the
// first row, and Space selects the row that has the focus.
#pragma once

class wxButton;
class wxFrame;
class wxListCtrl;

// The window the keys belong to, and what they act on.
struct main_window_key_targets {
    wxFrame* frame;
    wxListCtrl* list;
    wxButton* refresh_button;
    wxButton* add_button;
    wxButton* remove_button;
};

void attach_keys(const main_window_key_targets& targets);
