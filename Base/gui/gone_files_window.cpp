/*
 * Lists files that are no longer monitored but still have saved versions, and lets the person
 * browse those versions, put a file back or monitor it again. show_files copies the catalogue's
 * listing into files_ and the rows, and update_buttons then works out what the selected row
 * allows. The actions take their file from selected(), work on the catalogue and end in
 * follow_change, which brings the other windows and this list up to date. One pointer holds the
 * open window, and the catalogue may be absent, so it is tested before use.
 */
#include "gone_files_window.h"

#include "catalogue_changed.h"
#include "gui_text.h"
#include "history_window.h"
#include "message_box.h"
#include "messages.h"
#include "program_icons.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <optional>
#include <string>

namespace {

// The values double as column indexes, so their order is the order on screen. The name has to stay
// first, since InsertItem fills column 0.
enum column { name_column, location_column, last_version_column, count_column };

// Null while no window is open. The window is destroyed by the toolkit, so this pointer does not
// own it.
GoneFilesFrame* open_window = nullptr;

wxString date_text(std::int64_t saved_ns)
{
    // Division truncates towards zero, so a time before 1970 with a fraction has to go one second
    // further down: -1,500,000,000 ns gives -1, then -2, while exactly -2,000,000,000 ns stays at
    // -2.
    std::int64_t seconds = saved_ns / 1'000'000'000;
    if (saved_ns < 0 && saved_ns % 1'000'000'000 != 0)
        --seconds;
    return wxDateTime(static_cast<time_t>(seconds)).Format("%x %X");
}

wxString location_text(const gone_file& gone)
{
    if (!gone.path_known())
        return "not known (folder " + display_text(quoted(gone.version_folder.filename())) + ")";
    return display_text(gone.path.parent_path());
}

// The newest numbered version, the state the file had last.
std::optional<version_entry> newest_version(const gone_file& gone)
{
    // The first match wins, so this relies on list_versions putting the newest first.
    for (const version_entry& entry : list_versions(gone.as_record()).versions)
        if (entry.number > 0 && entry.regular)
            return entry;
    return std::nullopt;
}

wxString reason(const std::exception& error)
{
    // The more specific type is tried first; any other exception has only its what() text to show.
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error))
        return display_text(describe(*failure));
    return display_text(std::string(error.what()));
}

}  // namespace

GoneFilesFrame::GoneFilesFrame()
    : wxFrame(nullptr, wxID_ANY, "Files No Longer Monitored", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE)
{
    use_program_icons(*this);
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    problem_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    sizer->Add(problem_text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));

    // Single selection matters beyond looks: selected() reads only the first selected row.
    list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    list->InsertColumn(name_column, "File Name");
    list->InsertColumn(location_column, "Old Location");
    list->InsertColumn(last_version_column, "Last Version");
    list->InsertColumn(count_column, "No. of Versions", wxLIST_FORMAT_RIGHT);
    list->SetColumnWidth(name_column, FromDIP(150));
    list->SetColumnWidth(location_column, FromDIP(220));
    list->SetColumnWidth(last_version_column, FromDIP(150));
    list->SetColumnWidth(count_column, FromDIP(110));
    sizer->Add(list, 1, wxEXPAND | wxALL, FromDIP(8));

    reason_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    sizer->Add(reason_text, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The bytes are the ellipsis character in UTF-8; FromUTF8 reads them correctly whatever the
    // locale's encoding.
    versions_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Versions\xE2\x80\xA6"));
    restore_button = new wxButton(panel, wxID_ANY, "Restore to Its Old Place");
    monitor_button = new wxButton(panel, wxID_ANY, "Monitor Again");
    buttons->Add(versions_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(restore_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(monitor_button, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    panel->SetSizer(sizer);
    versions_button->SetDefault();

    versions_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { show_selected_versions(); });
    restore_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { restore_selected(); });
    monitor_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { monitor_selected(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { show_selected_versions(); });
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { update_buttons(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { update_buttons(); });
    // A file put back at its place by another program, or deleted again,
    // changes what can be done: looked at again when the window comes back.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        if (event.GetActive())
            show_files();
        event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // Cleared at the close already, because the toolkit destroys a frame some time after it: a
        // request in between must open a new window, not raise the dying one. Skip() lets the
        // default handler do the destroying.
        if (open_window == this)
            open_window = nullptr;
        event.Skip();
    });

    SetClientSize(FromDIP(wxSize(680, 360)));
    SetMinClientSize(FromDIP(wxSize(400, 200)));
    // Comes last, since it touches the list, both texts and the buttons, which must all exist by
    // now.
    show_files();
}

GoneFilesFrame::~GoneFilesFrame()
{
    // Covers destruction without a close event. The comparison protects a newer window, which may
    // have been opened between this one's close and its destruction.
    if (open_window == this)
        open_window = nullptr;
}

void GoneFilesFrame::show_files()
{
    // The selection is remembered by version folder, as row numbers shift when files come or go,
    // and the pointer from selected() dies when files_ is replaced below.
    std::optional<fs::path> was_selected;
    if (const gone_file* gone = selected())
        was_selected = gone->version_folder;
    gone_files_listing listing;
    // Without a catalogue the listing stays empty, which clears the window.
    if (catalogue)
        listing = list_gone_files(*catalogue);
    files_ = std::move(listing.files);
    problem_text->SetLabel(display_text(listing.problem));
    problem_text->Show(!listing.problem.empty());

    list->DeleteAllItems();
    for (size_t n = 0; n < files_.size(); ++n) {
        const gone_file& gone = files_[n];
        // Row n shows files_[n]. The list must stay unsorted for selected() to find the right
        // file.
        long row = list->InsertItem(static_cast<long>(n), display_text(gone.name));
        list->SetItem(row, location_column, location_text(gone));
        list->SetItem(row, last_version_column, date_text(gone.last_saved_ns));
        list->SetItem(row, count_column, std::to_string(gone.versions));
        if (was_selected && gone.version_folder == *was_selected)
            list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    update_buttons();
    problem_text->GetParent()->Layout();
}

const gone_file* GoneFilesFrame::selected() const
{
    // Starting from -1 searches from the first row, and -1 comes back when none is selected. The
    // pointer returned below is good only until show_files runs again.
    long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0 || static_cast<size_t>(row) >= files_.size())
        return nullptr;
    return &files_[static_cast<size_t>(row)];
}

void GoneFilesFrame::update_buttons()
{
    const gone_file* gone = selected();
    // An empty reason means nothing stands in the way, but it also results when there is no
    // selection or no catalogue, so both are tested again below.
    std::string why_not_restored = gone && catalogue ? why_not_restored_to_old_place(*catalogue, *gone) : "";
    std::string why_not_monitored = gone && catalogue ? why_not_monitored_again(*catalogue, *gone) : "";
    bool can_restore = gone && catalogue && why_not_restored.empty();
    bool can_monitor = gone && catalogue && why_not_monitored.empty();
    versions_button->Enable(gone != nullptr);
    restore_button->Enable(can_restore);
    monitor_button->Enable(can_monitor);
    // A file back at its place is no reason to tell: Monitor Again is the way.
    wxString told = gone && !can_restore && !can_monitor ? display_text(why_not_restored) : wxString();
    reason_text->SetLabel(told);
    // Wrap puts line breaks into the label itself, so the full text is set anew before each call.
    // The 16 are the margins of 8 on either side.
    reason_text->Wrap(reason_text->GetParent()->GetClientSize().GetWidth() - FromDIP(16));
    reason_text->Show(!told.empty());
    reason_text->GetParent()->Layout();
}

void GoneFilesFrame::show_selected_versions()
{
    if (const gone_file* gone = selected())
        show_history_of_file_no_longer_monitored(gone->as_record());
}

void GoneFilesFrame::restore_selected()
{
    const gone_file* chosen = selected();
    if (chosen == nullptr || !catalogue)
        return;
    const gone_file gone = *chosen;  // the list may be filled again meanwhile
    const wxString not_restored = "Could not restore " + display_text(quoted(gone.path)) + ": ";
    // Chosen before the question, so the version restored is the one the person was asked about.
    std::optional<version_entry> version = newest_version(gone);
    if (!version) {
        // Passed through "%s" because a file name may contain a percent sign.
        wxLogError("%s", not_restored + "it has no version to put back.");
        show_files();
        return;
    }
    const wxString question =
        wxString::Format("Put version %d of %s back at %s? Orlendax then monitors it again, with its versions.",
                         version->number, date_text(version->saved_ns), display_text(quoted(gone.path)));
    if (!ask_before_change(this, question, "Orlendax", "Restore"))
        return;
    if (!catalogue)
        return;  // the program ended the session meanwhile
    // Looked at again, since the file or its folder may have changed while the question was open.
    std::string refused = why_not_restored_to_old_place(*catalogue, gone);
    if (!refused.empty()) {
        wxLogError("%s", not_restored + display_text(refused));
        show_files();
        return;
    }
    try {
        // Lives only inside the try block, so the normal cursor is back before an error is
        // reported.
        wxBusyCursor busy;
        restore_to_old_place(*catalogue, gone, *version);
    } catch (const std::exception& error) {
        wxLogError("%s", not_restored + reason(error));
    }
    // Reached after a failure too, so the windows show the state as it now is.
    follow_change(gone.path);
}

void GoneFilesFrame::monitor_selected()
{
    const gone_file* chosen = selected();
    if (chosen == nullptr || !catalogue)
        return;
    // A copy, because follow_change still needs the path while files_ is being replaced.
    const gone_file gone = *chosen;
    try {
        monitor_again(*catalogue, gone);
    } catch (const std::exception& error) {
        wxLogError("%s", "Could not monitor " + display_text(quoted(gone.path)) + " again: " + reason(error));
    }
    follow_change(gone.path);
}

void GoneFilesFrame::follow_change(const fs::path& file_path)
{
    // Its history, open from here, offers Restore again once it is monitored.
    if (HistoryFrame* history = history_window_for(file_path))
        history->follow_monitoring();
    // The main window hears it, fills its list again and with it this one
    // and the histories; with it closed, they follow here.
    if (!announce_catalogue_changed())
        refresh_history_windows();
    show_files();
}

GoneFilesFrame* show_gone_files_window()
{
    if (open_window == nullptr) {
        // The constructor has filled the list, so this branch needs no show_files.
        open_window = new GoneFilesFrame;
        open_window->Show();
        return open_window;
    }
    if (open_window->IsIconized())
        open_window->Iconize(false);
    // Asked for directly, since raising a window that is already active brings no activation event
    // to refresh it.
    open_window->show_files();
    open_window->Raise();
    return open_window;
}

// Null when the window is closed, so callers have to test it.
GoneFilesFrame* gone_files_window()
{
    return open_window;
}
