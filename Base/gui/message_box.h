// The box every message of the program shows in: its text, its caption and
// the buttons and icon that `style` names (wxOK | wxICON_ERROR, wxYES_NO |
// wxICON_QUESTION...), modal, with the answer the toolkit's boxes give
// (wxID_OK, wxID_YES, wxID_NO). The icon always shows, so the box says what
// kind of message it holds.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

int show_message_box(wxWindow* parent, const wxString& text, const wxString& caption, long style);
