#include "space_panel.h"

#include "gui_text.h"
#include "program_paths.h"
#include "version_space.h"

#include <wx/sizer.h>
#include <wx/utils.h>

space_panel::space_panel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    space_text = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(space_text, 0, wxEXPAND);
    SetSizer(sizer);
    count_space();
}

void space_panel::count_space()
{
    // A folder of many versions takes a moment to count.
    wxBusyCursor counting;
    space_text->SetLabel(display_text(versions_folder_space_text(home_folder)));
    space_text->Wrap(FromDIP(320));
    GetSizer()->SetSizeHints(this);
}
