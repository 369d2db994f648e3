#include "settings_window.h"

#include "accessible_name.h"

#include "capture_timer.h"
#include "gui_text.h"
#include "messages.h"
#include "program_icons.h"
#include "settings.h"
#include "space_panel.h"

#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

namespace {

const char* const automatic_explained =
    "Each time a monitored file is saved, its previous state becomes a version, without Refresh.";

// Stores `settings`; false, with the reason shown, when they could not be.
bool store(const program_settings& settings)
{
    const std::string not_stored = "Could not save the settings, so they stay as they were.\n";
    try {
        save_settings(settings_file(), settings);
        return true;
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text(not_stored + describe(error)));
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(not_stored + error.what()));
    }
    return false;
}

}  // namespace

settings_dialog::settings_dialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Settings", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    use_program_icons(*this);
    auto* top_sizer = new wxBoxSizer(wxVERTICAL);

    // Made in the order Tab visits them: the choice, then OK, then Cancel.
    // The mnemonic lets Alt+K tick the box; its label is what a screen
    // reader says of it.
    keep_automatically = new wxCheckBox(this, wxID_ANY, "&Keep versions automatically");
    keep_automatically->SetValue(settings_in_use().keep_versions_automatically);
    top_sizer->Add(keep_automatically, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    auto* explained = new wxStaticText(this, wxID_ANY, automatic_explained);
    explained->Wrap(FromDIP(320));
    // Lined up with the label, not the box: it says what the box does.
    top_sizer->Add(explained, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    keep_automatically->SetHelpText(automatic_explained);

    retention = new retention_panel(this, settings_in_use().retention);
    top_sizer->Add(retention, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    // The label comes first, so that Tab reaches it next and a screen
    // reader says it for the field (GTK takes the label before a field as
    // its name).
    auto* compare_label = new wxStaticText(this, wxID_ANY, "&Compare with this program (empty: Orlendax's own view):");
    top_sizer->Add(compare_label, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    compare_command = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(settings_in_use().compare_command));
    compare_command->SetHint("meld");
    compare_command->SetToolTip("The program and its options; Orlendax adds the two files' names after them.");
    set_accessible_name(compare_command, "Compare with this program");
    top_sizer->Add(compare_command, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    space = new space_panel(this);
    top_sizer->Add(space, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));

    auto* buttons = new wxStdDialogButtonSizer;
    ok_button = new wxButton(this, wxID_OK, "OK");
    cancel_button = new wxButton(this, wxID_CANCEL, "Cancel");
    buttons->AddButton(ok_button);
    buttons->AddButton(cancel_button);
    buttons->Realize();
    ok_button->SetDefault();
    top_sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(10));

    SetSizerAndFit(top_sizer);
    ok_button->Bind(wxEVT_BUTTON, &settings_dialog::button_ok, this);
    keep_automatically->SetFocus();
    CentreOnParent();
}

void settings_dialog::button_ok(wxCommandEvent&)
{
    program_settings chosen = settings_in_use();
    chosen.keep_versions_automatically = keep_automatically->GetValue();
    chosen.compare_command = compare_command->GetValue().Strip(wxString::both).utf8_string();
    chosen.retention = retention->chosen();
    // A choice that cannot be stored is not taken either: the next start
    // would read the old one back.
    if (!store(chosen)) {
        EndModal(wxID_CANCEL);
        return;
    }
    follow_settings(chosen);
    EndModal(wxID_OK);
}

bool show_settings_window(wxWindow* parent)
{
    // Asked again while it shows (from the tray, which stays live): the
    // one open window comes forward instead of a second on top of it.
    static settings_dialog* showing = nullptr;
    if (showing != nullptr) {
        showing->Raise();
        return false;
    }
    settings_dialog dialog(parent);
    showing = &dialog;
    const int answer = dialog.ShowModal();
    showing = nullptr;
    return answer == wxID_OK;
}
