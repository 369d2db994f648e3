// The main window's keys, beside its buttons: F5 Refreshes, Insert and
// Ctrl+O Add a File, Delete Removes the selected file while the list has
// the focus. In the list, the first Down or Up with nothing selected (after
// a Tab into it, say) selects the first row, and Space selects the row that
// has the focus.
#pragma once

class MyFrame;

void attach_keys(MyFrame* frame);
