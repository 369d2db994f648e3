#include "setup_frame.h"

#include "catalogue.h"
#include "disk.h"
#include "gui_text.h"
#include "messages.h"
#include "program_icons.h"
#include "window_background.h"
#include "program_paths.h"
#include "session.h"
#include "store_files.h"

#include <wx/dirdlg.h>
#include <wx/log.h>

namespace {

// Makes the versions folder now (or finds it there), so that a place where
// it cannot be made is refused while the user can still choose another,
// instead of failing every later start.
bool can_hold_versions(const fs::path& versions)
{
    try {
        disk().create_directory(versions);
        return true;
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text("Could not make the Orlendax folder \"" + versions.string() +
                                      "\": " + error.code().message() +
                                      ".\nPlease choose another folder, one in which you may make new folders."));
        return false;
    }
}

}  // namespace

SetupFrame* setup_window = nullptr;
bool folder_chosen = false;

wxBEGIN_EVENT_TABLE(SetupFrame, wxFrame)
    EVT_BUTTON(wxID_ADD, SetupFrame::button_choose_folder)
wxEND_EVENT_TABLE()

SetupFrame::SetupFrame(const wxString& title, void (*start_run)())
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      start_run_(start_run)
{
    use_program_icons(*this);
    use_normal_background(*this);
    prompt_text = new wxStaticText(this, wxID_ANY, "Where would you like to place the Orlendax folder?",
                                   wxDefaultPosition, wxDefaultSize, 0);
    choose_button = new wxButton(this, wxID_ADD, "Choose Folder", wxPoint(10, 10), wxDefaultSize, 0);
    row_sizer = new wxBoxSizer(wxHORIZONTAL);
    // A horizontal row cannot centre its items horizontally; wxALL alone
    // gives the same layout without the toolkit's assertion.
    // Borders in pixels of a 96 DPI screen, scaled to the screen's.
    row_sizer->Add(prompt_text, 0, wxALL, FromDIP(8));
    row_sizer->Add(choose_button, 0, wxALL, FromDIP(5));
    SetSizer(row_sizer);
    row_sizer->Fit(this);
    row_sizer->SetSizeHints(this);
}

SetupFrame::~SetupFrame()
{
    if (setup_window == this)
        setup_window = nullptr;
    if (!folder_chosen)
        return;
    // The window is going away: whatever fails here is reported, and with no
    // window left the program then ends.
    try {
        write_home_folder();
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text("Could not store the location of the Orlendax folder in \"" +
                                      homefolder_db.string() + "\": " + error.code().message() + ".\n" +
                                      describe_failure("Problem with", error) +
                                      "\nThe next start asks for the location again."));
        return;
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(std::string("Could not store the location of the Orlendax folder: ") +
                                      error.what()));
        return;
    }
    try {
        start_run_();
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(std::string(error.what())));
    }
}

void SetupFrame::button_choose_folder(wxCommandEvent&)
{
    wxDirDialog dialog(this, "Select Location for Orlendax folder", chooser_start_folder("/"), 0, wxDefaultPosition,
                       wxDefaultSize);
    if (dialog.ShowModal() != wxID_OK)
        return;
    fs::path chosen = path_from_text(dialog.GetPath());
    if (chosen.empty()) {
        wxLogError("%s", "The folder \"" + dialog.GetPath() +
                             "\" cannot be used: its name cannot be stored. Please choose another folder.");
        return;
    }
    fs::path versions = chosen / "Orlendax";
    std::string refused = why_not_a_versions_folder(versions);
    if (!refused.empty()) {
        wxLogError("%s", display_text(refused));
        return;  // the user may choose again
    }
    if (!can_hold_versions(versions))
        return;  // said why; the user may choose again
    home_folder.clear();
    home_folder = versions;
    folder_chosen = true;
    Close(true);
}
