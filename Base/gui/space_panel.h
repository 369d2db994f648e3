// The Settings window's line about space: what the versions folder takes
// and what is free on its disk, counted afresh each time the window opens.
// The files are looked at while the window is idle, a few hundred at a
// time, so that a folder of a million versions never holds the window up.
#pragma once

#include "version_space.h"

#include <wx/panel.h>
#include <wx/stattext.h>

#include <memory>

class space_panel : public wxPanel {
public:
    explicit space_panel(wxWindow* parent);

    // Whether the count is over and its line shown.
    bool counted() const { return !counter_; }

    wxStaticText* space_text;

private:
    void count_while_idle(wxIdleEvent& event);
    void show(const std::string& text);

    std::unique_ptr<space_counter> counter_;
};
