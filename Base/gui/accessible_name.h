// The name a screen reader says for a control that shows no label of its
// own (a list, a preview), as its label says it for a button.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

void set_accessible_name(wxWindow* control, const wxString& name);
// The name set_accessible_name gave, as the desktop's accessibility layer
// holds it (for the window tests).
wxString accessible_name(wxWindow* control);
