// The box every message of the program shows in: its text, its caption and
// the buttons and icon that `style` names (wxOK | wxICON_ERROR, wxYES_NO |
// wxICON_QUESTION...), modal, with the answer the toolkit's boxes give
// (wxID_OK, wxID_YES, wxID_NO). The icon always shows, so the box says what
// kind of message it holds.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>
#include <wx/window.h>

int show_message_box(wxWindow* parent, const wxString& text, const wxString& caption, long style);

// The box of a question whose answer changes a file: one button says what
// it does (`action`: "Restore"), the other is Cancel, and Cancel is the
// default, so a Return pressed out of habit changes nothing. The box has a
// Cancel button because that is what Escape and the title bar's close box
// answer, in the generic box and in the system's own (without one, the
// generic box takes them as the other answer, and the system's box ignores
// Escape and disables its close box). True only for `action`.
constexpr long change_question_style = wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION;
bool ask_before_change(wxWindow* parent, const wxString& question, const wxString& caption, const wxString& action);
