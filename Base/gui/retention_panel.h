// The Settings window's part that says which versions may go: keep every
// version or thin out the older ones (and none older than some days), at
// most so many versions of each file, at most so much space for all.
#pragma once

#include "retention_rules.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class retention_panel : public wxPanel {
public:
    // Shows `shown`; a rule that is off shows a sensible number to start from.
    retention_panel(wxWindow* parent, const retention_choice& shown);

    // What the controls say now.
    retention_choice chosen() const;

    wxRadioButton* keep_every;
    wxRadioButton* thin_out;
    wxCheckBox* none_older;
    wxSpinCtrl* none_older_days;
    wxCheckBox* per_file;
    wxSpinCtrl* per_file_count;
    wxCheckBox* total;
    wxSpinCtrl* total_amount;
    wxChoice* total_unit;
    // What the rules shown would remove now ("Thinning would remove 1,204
    // versions, 2.1 GB"), told again a moment after each change.
    wxStaticText* outcome;

    // Works out and shows that line at once.
    void show_outcome();

private:
    // A number is editable only while its rule is on.
    void enable_numbers();
    // Each change waits for the next to settle before the folders are read.
    void outcome_wanted();
    wxTimer outcome_timer_;
};
