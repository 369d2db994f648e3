// Message boxes under GTK: GTK 3's own box no longer draws an icon for the
// kind of its message, so the toolkit's generic box stands in for it; that
// one draws the desktop theme's error, warning, question or information
// icon beside the text.
#include "message_box.h"

#include <wx/msgdlg.h>  // before the generic box, which it declares the base of
#include <wx/generic/msgdlgg.h>
#include <wx/stattext.h>

namespace {

class message_box : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

private:
    // Called once the text is in place and before the box takes its size.
    // The generic box keeps each line whole, so a long one (a path and its
    // reason) would widen the box past the screen's edge; wrapped at about
    // the width GTK's box has, every line shows whole.
    void AddMessageDialogDetails(wxSizer*) override
    {
        const int width = GetTextExtent(wxString('n', 60)).x;
        for (wxWindow* child : GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                text->Wrap(width);
        }
    }
};

}  // namespace

int show_message_box(wxWindow* parent, const wxString& text, const wxString& caption, long style)
{
    message_box box(parent, text, caption, style);
    return box.ShowModal();
}

bool ask_before_change(wxWindow* parent, const wxString& question, const wxString& caption, const wxString& action)
{
    message_box box(parent, question, caption, change_question_style);
    box.SetOKCancelLabels(action, "Cancel");
    return box.ShowModal() == wxID_OK;
}
