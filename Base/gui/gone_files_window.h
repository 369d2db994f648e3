// The window "Files No Longer Monitored": the files whose versions the
// program still holds though it monitors them no more (removed, or dropped
// by Refresh as missing), and the version folders no monitored file uses.
// For each: its history (Open, Save a Copy), "Restore to Its Old Place"
// where nothing is at its old path now, and "Monitor Again" when a file is
// back there.
#pragma once

#include "gone_files.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

class GoneFilesFrame : public wxFrame {
public:
    GoneFilesFrame();
    ~GoneFilesFrame() override;

    // Like the history windows, it never keeps the program running alone.
    bool ShouldPreventAppExit() const override { return false; }

    // Lists the versions folder again; the selected folder stays selected
    // while it is listed. The main window calls it each time it fills its
    // list (a file left or came back).
    void show_files();
    const std::vector<gone_file>& files() const { return files_; }
    // The selected entry; nullptr when none.
    const gone_file* selected() const;

    wxStaticText* problem_text;
    wxListCtrl* list;
    // Why the selected file can be neither restored nor monitored again.
    wxStaticText* reason_text;
    wxButton* versions_button;
    wxButton* restore_button;
    wxButton* monitor_button;

private:
    void update_buttons();
    void show_selected_versions();
    void restore_selected();
    void monitor_selected();
    // After a file was monitored again: every list that shows the catalogue.
    void follow_change(const fs::path& file_path);

    std::vector<gone_file> files_;
};

// Opens the window, or brings the open one to the front.
GoneFilesFrame* show_gone_files_window();
// The open window; nullptr when none.
GoneFilesFrame* gone_files_window();
