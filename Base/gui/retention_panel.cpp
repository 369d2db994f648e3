/*
 * Builds the form that edits a retention_choice, and turns its controls back into one. The
 * constructor fills the controls from the choice given; after that the controls themselves hold
 * the state, and chosen() reads them afresh at each call. A change restarts a short one-shot
 * timer, and when it fires show_outcome() counts what the rules would remove and refits the
 * top-level window around the answer. Ticking a rule or picking a radio button also updates which
 * numbers can be edited.
 */
#include "retention_panel.h"

#include "catalogue.h"
#include "disk.h"
#include "local_format.h"
#include "settings.h"
#include "thinning.h"
#include "version_space.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// The position in this list is the unit's number: unit_for() returns it, total_unit is filled in
// the same order, and chosen() looks the selection up here.
const char* const unit_names[] = {"MB", "GB", "TB"};

// A sizer row: the box, then the controls that give it its number, then the
// rest of the sentence.
wxBoxSizer* row(wxWindow* box, std::initializer_list<wxWindow*> numbers)
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL);
    for (wxWindow* number : numbers)
        sizer->Add(number, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    return sizer;
}

// The largest unit of the list that shows `bytes` as a whole number.
int unit_for(std::uint64_t bytes)
{
    // Tried from TB down: 3 GB is no whole number of TB but is one of GB, so it gives 1. Zero
    // divides evenly by TB and would give 2; the constructor doesn't ask for it.
    for (int unit = 2; unit > 0; --unit)
        if (bytes % bytes_of_unit(unit_names[unit]) == 0)
            return unit;
    return 0;
}

}  // namespace

// Tab follows the order in which the controls are made, so each box is made before its number.
retention_panel::retention_panel(wxWindow* parent, const retention_choice& shown) : wxPanel(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Which versions to keep:"), 0, wxBOTTOM, FromDIP(4));
    // wxRB_GROUP starts a new group, which the button made next joins, so picking one clears the
    // other.
    keep_every = new wxRadioButton(this, wxID_ANY, "Keep every version", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    thin_out = new wxRadioButton(this, wxID_ANY, "Thin out older versions");
    (shown.thin_out ? thin_out : keep_every)->SetValue(true);
    thin_out->SetToolTip("Every version of the last 24 hours, then the newest of each hour for 7 days, the newest "
                         "of each day for 30 days, and the newest of each week after that.");
    sizer->Add(keep_every, 0, wxBOTTOM, FromDIP(2));
    sizer->Add(thin_out, 0, wxBOTTOM, FromDIP(2));

    // "and none older than N days": the sentence is cut around its number.
    none_older = new wxCheckBox(this, wxID_ANY, "and none older than");
    none_older->SetValue(shown.none_older_than_days > 0);
    // Starts at 1 because 0 in the choice means that the rule is off; a ticked rule thus can't
    // read back as off.
    none_older_days = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                                     100000, shown.none_older_than_days > 0 ? shown.none_older_than_days : 365);
    none_older_days->SetName("N days");
    sizer->Add(row(none_older, {none_older_days, new wxStaticText(this, wxID_ANY, "days")}), 0,
               wxLEFT | wxBOTTOM, FromDIP(20));

    per_file = new wxCheckBox(this, wxID_ANY, "Keep at most");
    per_file->SetValue(shown.most_versions_per_file > 0);
    per_file_count = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 100000,
                                    shown.most_versions_per_file > 0 ? shown.most_versions_per_file : 100);
    per_file_count->SetName("N versions");
    sizer->Add(row(per_file, {per_file_count, new wxStaticText(this, wxID_ANY, "versions of each file")}), 0,
               wxBOTTOM, FromDIP(4));

    total = new wxCheckBox(this, wxID_ANY, "Use at most");
    total->SetValue(shown.most_bytes_total > 0);
    // With the rule off, unit 1 and amount 10 show 10 GB. A stored 5 TB gives unit 2 and amount 5.
    int unit = shown.most_bytes_total > 0 ? unit_for(shown.most_bytes_total) : 1;
    std::uint64_t amount = shown.most_bytes_total > 0 ? shown.most_bytes_total / bytes_of_unit(unit_names[unit]) : 10;
    // The amount is capped while still 64 bits wide, so the cast to int can't overflow.
    total_amount = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 1 << 20,
                                  static_cast<int>(std::min<std::uint64_t>(amount, 1 << 20)));
    total_amount->SetName("X");
    total_unit = new wxChoice(this, wxID_ANY);
    for (const char* name : unit_names)
        total_unit->Append(name);
    total_unit->SetSelection(unit);
    sizer->Add(row(total, {total_amount, total_unit, new wxStaticText(this, wxID_ANY, "for all versions")}), 0);
    outcome = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(outcome, 0, wxTOP, FromDIP(6));

    SetSizerAndFit(sizer);
    for (wxWindow* control : {static_cast<wxWindow*>(keep_every), static_cast<wxWindow*>(thin_out),
                              static_cast<wxWindow*>(none_older), static_cast<wxWindow*>(per_file),
                              static_cast<wxWindow*>(total)})
        control->Bind(control == keep_every || control == thin_out ? wxEVT_RADIOBUTTON : wxEVT_CHECKBOX,
                      [this](wxCommandEvent&) {
                          enable_numbers();
                          outcome_wanted();
                      });
    // Numbers don't decide what is enabled, so they only ask for a new count.
    for (wxSpinCtrl* number : {none_older_days, per_file_count, total_amount})
        number->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { outcome_wanted(); });
    total_unit->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { outcome_wanted(); });
    outcome_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { show_outcome(); });
    // Setting the values above sent no events to the handlers, so the first state is worked out
    // here.
    enable_numbers();
    show_outcome();
}

void retention_panel::outcome_wanted()
{
    // Starting a running timer begins its wait again: changes at 0, 200 and 300 ms lead to one
    // count, at 700 ms.
    outcome_timer_.StartOnce(400);
}

void retention_panel::show_outcome()
{
    // This count covers a waiting one too, when called directly.
    outcome_timer_.Stop();
    const retention_choice choice = chosen();
    wxString text;
    if (any_rule_on(choice) && catalogue) {
        // The clock's nanoseconds are divided down to whole seconds.
        thinning_outcome going = what_thinning_would_remove(*catalogue, choice, disk().clock_ns() / 1'000'000'000);
        text = going.versions == 0
                   ? wxString("Thinning would remove no version now.")
                   : wxString::FromUTF8("Thinning would remove " + count_text(going.versions) +
                                        (going.versions == 1 ? " version, " : " versions, ") +
                                        local_size_text(going.bytes) + ".");
    }
    outcome->SetLabel(text);
    // A hidden line takes no room in the sizer, nor does its border.
    outcome->Show(!text.empty());
    // The remembered best size predates the new text; without dropping it, Fit() could use the old
    // one.
    InvalidateBestSize();
    if (wxWindow* window = wxGetTopLevelParent(this)) {
        window->Layout();
        window->Fit();
    }
}

void retention_panel::enable_numbers()
{
    none_older->Enable(thin_out->GetValue());
    // Needs both: a ticked box doesn't count while every version is kept.
    none_older_days->Enable(thin_out->GetValue() && none_older->GetValue());
    per_file_count->Enable(per_file->GetValue());
    total_amount->Enable(total->GetValue());
    total_unit->Enable(total->GetValue());
}

retention_choice retention_panel::chosen() const
{
    retention_choice choice;
    choice.thin_out = thin_out->GetValue();
    // The tick may remain from before "Keep every version" was picked, so the radio button is
    // asked too.
    if (choice.thin_out && none_older->GetValue())
        choice.none_older_than_days = none_older_days->GetValue();
    if (per_file->GetValue())
        choice.most_versions_per_file = per_file_count->GetValue();
    // Widened before multiplying, as 10 GB is already too much for 32 bits. With nothing selected
    // GetSelection() is -1, which max() turns into the first unit.
    if (total->GetValue())
        choice.most_bytes_total = static_cast<std::uint64_t>(total_amount->GetValue()) *
                                  bytes_of_unit(unit_names[std::max(total_unit->GetSelection(), 0)]);
    return choice;
}
