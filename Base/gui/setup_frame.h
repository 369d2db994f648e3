// The first-run window: asks where the versions folder should go.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class SetupFrame : public wxFrame {
public:
    explicit SetupFrame(const wxString& title);
    // With a folder chosen, stores its location and starts the normal run.
    ~SetupFrame() override;

    wxStaticText* prompt_text;
    wxButton* choose_button;
    wxBoxSizer* row_sizer;

private:
    void button_choose_folder(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
