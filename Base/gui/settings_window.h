// The Settings window: whether versions are kept automatically as the
// monitored files are saved, and which versions may go. OK stores the choice in the settings file and
// puts it in force at once; Cancel changes nothing.
#pragma once

#include "retention_panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class space_panel;

class settings_dialog : public wxDialog {
public:
    // Shows the settings in use; `parent` null makes a window of its own
    // (chosen from the tray with the main window closed).
    explicit settings_dialog(wxWindow* parent);

    wxCheckBox* keep_automatically;
    // A program to compare two states with, instead of Orlendax's own view.
    wxTextCtrl* compare_command;
    space_panel* space;  // what the versions take, and the free space
    retention_panel* retention;
    wxButton* ok_button;
    wxButton* cancel_button;

private:
    void button_ok(wxCommandEvent& event);
};

// Shows the Settings window modally over `parent` (or on its own) until it
// is answered; true when the choice was stored and is in force.
bool show_settings_window(wxWindow* parent);
