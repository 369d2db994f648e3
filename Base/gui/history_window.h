// The history window: one monitored file's versions, newest first, with the
// ways to get one back (open a private copy, save a copy elsewhere, restore
// it in the file's place) and to show where they are.
#pragma once

#include "catalogue.h"
#include "compare_window.h"
#include "latest_work.h"
#include "version_history.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <optional>
#include <utility>
#include <vector>

class HistoryFrame;
class HistoryRows;
class VersionPreview;

// The toolkit's own list (a tree view under GTK), so that a screen reader
// reads its rows and cells under their column names. Virtual, like the
// main list: a folder of a thousand versions shows as fast as one of
// three; it asks its window for the texts. A row is a number from 0.
class HistoryList : public wxDataViewCtrl {
public:
    HistoryList(wxWindow* parent, HistoryFrame* owner);

    // Adds a column whose cells the window's cell_text gives for `index`.
    void add_column(unsigned index, const wxString& title, int width, wxAlignment align);
    // Takes `count` rows afresh (the selection goes with the old rows).
    void set_row_count(long count);
    long row_count() const;
    wxString text(long row, unsigned column) const;
    // The selected rows, top first.
    std::vector<long> selected_rows() const;
    // Selects these rows alone, the cursor on the first of them.
    void select_rows(const std::vector<long>& rows);
    // Asks for the texts of `row` again.
    void refresh_row(long row);
    long row_of(const wxDataViewItem& item) const;
    wxDataViewItem item_of(long row) const;

private:
    HistoryRows* rows_;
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
    // Selects these rows alone, and the buttons (and what is shown of the
    // selection) follow, as after a click.
    void select_rows(const std::vector<long>& rows);
    // The one row selected; -1 when none or two are.
    long selected_row() const;

    const fs::path& file_path() const { return record_.path; }
    // Shows Restore while the file is monitored and hides it while it is
    // not: a file no longer monitored is put back from the window of files
    // no longer monitored, which monitors it again.
    void follow_monitoring();
    const monitored_file& record() const { return record_; }
    const version_listing_result& listing() const { return listing_; }
    // Row 0 is the file as it is now, row n the n-th entry of the listing.
    wxString cell_text(long row, unsigned column) const;
    // The row menu of the selected row: "Label…" and "Clear Label".
    wxMenu* make_row_menu();
    // The listing's entry on `row`; nullptr for the current file's row or
    // a row past the end.
    const version_entry* version_at(long row) const;

    // Whether the entry on `row` holds the same bytes as the file as it is
    // now, as far as found yet (it is found away from the window).
    bool same_as_current(long row) const;
    // Whether the rows' "same as the current file" marks are still to come.
    bool marking_same_states() const { return sameness_work_.busy(); }

    // Save a Copy and Restore of `state`, asking over `asking` (this
    // window, or a compare window of it): the same questions, checks and
    // messages from either.
    void save_copy_of_state(const version_entry& state, wxWindow* asking);
    void restore_state(const version_entry& state, wxWindow* asking);

    wxStaticText* problem_text;
    wxStaticText* space_text;  // "42 versions, 318.0 MB"
    HistoryList* list;
    VersionPreview* preview;
    wxButton* open_button;
    wxButton* save_button;
    wxButton* restore_button;
    wxButton* compare_current_button;
    wxButton* compare_button;
    wxButton* folder_button;
    wxButton* label_button;

private:
    void remember_layout();
    void close_on_keys(wxKeyEvent& event);
    void update_buttons();
    void update_preview();
    // Finds, away from the window, the versions that hold what the file
    // holds now.
    void mark_same_states();
    // Takes the catalogue's record of this file again, when it still has one.
    void follow_catalogue();

    void open_selected();
    void save_selected_copy();
    void restore_selected();
    void show_selected_in_folder();
    // The two rows to compare, older first: the selected version and the
    // current file, or the two rows selected; none when they cannot be.
    std::optional<std::pair<long, long>> rows_to_compare(bool with_current) const;
    void compare_selected(bool with_current);
    // Hands the two states to the program the person chose in Settings.
    void compare_with_program(const std::string& command, const compared_state& older, const compared_state& newer);
    void label_selected();
    void clear_selected_label();
    void show_row_menu();

    monitored_file record_;
    version_listing_result listing_;
    std::vector<bool> same_as_current_;  // by listing entry
    latest_work sameness_work_;
};

// Opens the history window of `record`, or brings its open one to the
// front: there is one window per file.
HistoryFrame* show_history(const monitored_file& record);
// The same for a file no longer monitored (gone_files.h): Restore hidden.
HistoryFrame* show_history_of_file_no_longer_monitored(const monitored_file& record);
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
