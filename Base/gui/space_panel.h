// The Settings window's line about space: what the versions folder takes
// and what is free on its disk, counted each time the window opens.
#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

class space_panel : public wxPanel {
public:
    explicit space_panel(wxWindow* parent);

    // Counts again and shows the result.
    void count_space();

    wxStaticText* space_text;
};
