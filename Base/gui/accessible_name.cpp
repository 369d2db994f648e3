#include "accessible_name.h"

// Elsewhere the toolkit answers the accessibility layer with the window's
// own name.
void set_accessible_name(wxWindow* control, const wxString& name)
{
    control->SetName(name);
}

wxString accessible_name(wxWindow* control)
{
    return control->GetName();
}
