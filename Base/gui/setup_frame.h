// The first-run window: asks where the versions folder should go.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class SetupFrame : public wxFrame {
public:
    // `start_run` starts the normal run once the chosen location is stored.
    SetupFrame(const wxString& title, void (*start_run)());
    // With a folder chosen, stores its location and starts the normal run.
    ~SetupFrame() override;

    wxStaticText* prompt_text;
    wxButton* choose_button;
    wxBoxSizer* row_sizer;

private:
    void button_choose_folder(wxCommandEvent& event);

    void (*start_run_)();

    wxDECLARE_EVENT_TABLE();
};

// The setup window while it is open (cleared by its destructor), and
// whether a folder was chosen in it: set just before it closes, read as it
// goes.
extern SetupFrame* setup_window;
extern bool folder_chosen;
