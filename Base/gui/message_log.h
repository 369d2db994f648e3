// How the program shows its error messages: the toolkit's own log target
// for windowed programs, except that several messages collected from one
// command (two files missing in one Refresh) show together in one box,
// each whole and in the order they came, rather than the last one alone
// with the others folded away.
#pragma once

#include <wx/log.h>

class message_box_log : public wxLogGui {
private:
    void DoShowSingleLogMessage(const wxString& message, const wxString& title, int style) override;
    void DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt& severities,
                                   const wxArrayLong& times, const wxString& title, int style) override;
};

// The text of that box: the messages, each whole, a blank line between.
wxString messages_together(const wxArrayString& messages);
