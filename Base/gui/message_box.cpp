// Message boxes where the system's own box draws the icon of its kind
// (Windows): the toolkit's box, which is the system's.
#include "message_box.h"

#include <wx/msgdlg.h>

int show_message_box(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    wxMessageDialog box(parent, text, caption, style);
    return box.ShowModal();
}

bool ask_before_change(wxWindow* parent, const wxString& question, const wxString& caption, const wxString& action)
{
    wxMessageDialog box(parent, question, caption, change_question_style);
    box.SetOKCancelLabels(action, "Cancel");
    return box.ShowModal() == wxID_OK;
}
