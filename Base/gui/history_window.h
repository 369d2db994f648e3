// The history window: one monitored file's versions, newest first, with the
// ways to get one back (open a private copy, save a copy elsewhere, restore
// it in the file's place) and to show where they are.
#pragma once

#include "catalogue.h"
#include "version_history.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <vector>

class HistoryFrame;

// Virtual, like the main list: a folder of a thousand versions shows as fast
// as one of three. It asks its window for the texts.
class HistoryList : public wxListCtrl {
public:
    HistoryList(wxWindow* parent, HistoryFrame* owner);

private:
    wxString OnGetItemText(long item, long column) const override;

    HistoryFrame* owner_;
};

class HistoryFrame : public wxFrame {
public:
    // Lists `record`'s versions; the window keeps its own copy of the record,
    // so it still shows the folder once the file is no longer monitored.
    explicit HistoryFrame(const monitored_file& record);
    ~HistoryFrame() override;

    // A history window alone never keeps the program running: without a
    // notification area, closing the main window ends the program and
    // closes these with it.
    bool ShouldPreventAppExit() const override { return false; }

    // Lists the version folder again. The selected state (its saved time
    // and size, whatever its name is now) stays selected when it is still
    // there, wherever its row is now; else nothing is selected.
    void show_versions();

    const fs::path& file_path() const { return record_.path; }
    const version_listing_result& listing() const { return listing_; }
    // Row 0 is the file as it is now, row n the n-th entry of the listing.
    wxString cell_text(long row, long column) const;

    wxStaticText* problem_text;
    HistoryList* list;
    wxButton* open_button;
    wxButton* save_button;
    wxButton* restore_button;
    wxButton* folder_button;
    wxButton* label_button;

    // The row menu of the selected row: "Label…" and "Clear Label".
    wxMenu* make_row_menu();

private:
    long selected_row() const;
    // The listing's entry on `row`; nullptr for the current file's row or
    // a row past the end.
    const version_entry* version_at(long row) const;
    void select_row(long row);
    void update_buttons();
    // Takes the catalogue's record of this file again, when it still has one.
    void follow_catalogue();

    void open_selected();
    void save_selected_copy();
    void restore_selected();
    void show_selected_in_folder();
    void label_selected();
    void clear_selected_label();
    void show_row_menu();

    monitored_file record_;
    version_listing_result listing_;
};

// Opens the history window of `record`, or brings its open one to the
// front: there is one window per file.
HistoryFrame* show_history(const monitored_file& record);
// The open history window of the file at `file_path`; nullptr when none.
HistoryFrame* history_window_for(const fs::path& file_path);
std::vector<HistoryFrame*> history_windows();
// Every open history window lists its folder again (after any command that
// changed the catalogue or the versions).
void refresh_history_windows();
// Closes every history window (Exit).
void close_history_windows();

// Opens `folder` (a version folder, or the folder of a monitored file) in
// the file manager, `selected` picked out where it can be; says why in the
// error log when the folder is not there or the desktop refuses.
void show_folder(const fs::path& folder, const fs::path& selected);
