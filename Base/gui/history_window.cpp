#include "history_window.h"

#include "history_labels.h"

#include "catalogue_changed.h"
#include "disk.h"
#include "gui_text.h"
#include "history_labels.h"
#include "launcher.h"
#include "message_box.h"
#include "messages.h"
#include "names.h"
#include "program_icons.h"

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace {

enum column { version_column, saved_column, size_column, label_column };

enum row_command { label_command = wxID_HIGHEST + 1, clear_label_command };

// The windows open now, in the order they were opened. A window leaves the
// list when it starts closing, so asking again opens a new one rather than
// raising one that is about to go.
std::vector<HistoryFrame*> open_windows;

void forget_window(HistoryFrame* window)
{
    open_windows.erase(std::remove(open_windows.begin(), open_windows.end(), window), open_windows.end());
}

// Local date and time to the second, in the user's own notation.
wxString saved_text(std::int64_t saved_ns)
{
    std::int64_t seconds = saved_ns / 1'000'000'000;
    if (saved_ns < 0 && saved_ns % 1'000'000'000 != 0)
        --seconds;  // before 1970: still the second it falls in
    return wxDateTime(static_cast<time_t>(seconds)).Format("%x %X");
}

wxString size_text(const version_entry& entry)
{
    if (!entry.regular)
        return "not a file";
    // As a file manager puts it: bytes in words, then KB, MB, GB with one
    // decimal (the toolkit writes small sizes as "3 B").
    if (entry.size == 1)
        return "1 byte";
    if (entry.size < 1024)
        return wxString::Format("%u bytes", static_cast<unsigned>(entry.size));
    return wxFileName::GetHumanReadableSize(wxULongLong(entry.size));
}

wxString version_text(const version_entry& entry)
{
    // A file without a number is named, so the user can find it in the folder.
    if (entry.number == 0)
        return display_text(entry.file.filename());
    return std::to_string(entry.number);
}

// Only a numbered regular file is a state the program can hand out or put
// back; anything else in the folder is just shown.
bool usable(const version_entry* entry)
{
    return entry != nullptr && entry->regular && entry->number > 0;
}

std::optional<size_t> monitored_index(const fs::path& file_path)
{
    if (!catalogue)
        return std::nullopt;
    for (size_t n = 0; n < catalogue->files.size(); ++n) {
        if (same_file_name(catalogue->files[n].path, file_path))
            return n;
    }
    return std::nullopt;
}

// The selection follows a state, not a name: a Refresh that closes up the
// numbers after a version was deleted by hand gives another state the name
// the selected one had. A state is its saved time and size; the same name
// is taken first among equal states.
long row_of_state(const version_listing_result& listing, const version_entry& state)
{
    auto same_state = [&](const version_entry& entry) {
        return entry.saved_ns == state.saved_ns && entry.size == state.size && entry.regular == state.regular;
    };
    long found = -1;
    for (size_t n = 0; n < listing.versions.size(); ++n) {
        const version_entry& entry = listing.versions[n];
        if (!same_state(entry))
            continue;
        if (entry.file == state.file)
            return static_cast<long>(n + 1);
        if (found < 0)
            found = static_cast<long>(n + 1);
    }
    return found;
}

// Whether the entry's file still holds the state the window shows for it,
// looked at right before it is opened, copied or restored: the folder may
// have changed since it was listed (a Refresh, another program).
bool still_the_state_shown(const version_entry& entry)
{
    try {
        file_stamp now = disk().stamp(entry.file);
        return disk().symlink_status(entry.file).type() == fs::regular_file && now.modified_ns == entry.saved_ns &&
               now.size == entry.size;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

const char* const changed_since_shown =
    "the versions changed since they were shown. The list is shown again: pick the version once more.";

// A path in the quotes every message gives it, as the toolkit shows text.
wxString quoted_text(const fs::path& path)
{
    return display_text(quoted(path));
}

// The text after "Could not ... \"FILE\": ".
wxString reason(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error))
        return display_text(describe(*failure));
    return display_text(std::string(error.what()));
}

void tell_desktop_refused(const fs::path& what)
{
    wxLogError("%s", "Could not open " + quoted_text(what) + ": the desktop found no program to open it.");
}

// After a Restore: the main window's list shows the new count and refreshes
// every history with it (it listens for the change); with the main window
// closed, the histories alone.
void refill_lists()
{
    if (!announce_catalogue_changed())
        refresh_history_windows();
}

}  // namespace

// ---- The list ----------------------------------------------------------------

HistoryList::HistoryList(wxWindow* parent, HistoryFrame* owner)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      owner_(owner)
{
}

wxString HistoryList::OnGetItemText(long item, long column) const
{
    return owner_->cell_text(item, column);
}

// ---- The window --------------------------------------------------------------

HistoryFrame::HistoryFrame(const monitored_file& record)
    : wxFrame(nullptr, wxID_ANY, "Versions of " + display_text(record.path.filename()), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      record_(record)
{
    use_program_icons(*this);
    // A panel gives the window its usual background and moves the focus
    // between the controls with Tab.
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    problem_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    sizer->Add(problem_text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));

    list = new HistoryList(panel, this);
    list->InsertColumn(version_column, "Version");
    list->InsertColumn(saved_column, "Saved");
    list->InsertColumn(size_column, "Size", wxLIST_FORMAT_RIGHT);
    list->SetColumnWidth(version_column, FromDIP(190));
    list->SetColumnWidth(saved_column, FromDIP(190));
    list->InsertColumn(label_column, "Label");
    list->SetColumnWidth(size_column, FromDIP(100));
    list->SetColumnWidth(label_column, FromDIP(160));
    sizer->Add(list, 1, wxEXPAND | wxALL, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    open_button = new wxButton(panel, wxID_ANY, "Open");
    save_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Save a Copy\xE2\x80\xA6"));
    restore_button = new wxButton(panel, wxID_ANY, "Restore");
    folder_button = new wxButton(panel, wxID_ANY, "Show in Folder");
    label_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Label\xE2\x80\xA6"));
    buttons->Add(open_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(save_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(restore_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(label_button, 0, wxRIGHT, FromDIP(6));
    buttons->AddStretchSpacer();
    buttons->Add(folder_button, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    panel->SetSizer(sizer);
    open_button->SetDefault();

    open_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_selected(); });
    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_selected_copy(); });
    restore_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { restore_selected(); });
    folder_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { show_selected_in_folder(); });
    label_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { label_selected(); });
    list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent& event) {
        select_row(event.GetIndex());
        update_buttons();
        show_row_menu();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { label_selected(); }, label_command);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { clear_selected_label(); }, clear_label_command);
    // Double-click or Enter on a row opens it, as the Open button would.
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        if (open_button->IsEnabled())
            open_selected();
    });
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { update_buttons(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { update_buttons(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        forget_window(this);
        event.Skip();  // the toolkit destroys the window
    });

    SetClientSize(FromDIP(wxSize(700, 400)));
    SetMinClientSize(FromDIP(wxSize(360, 200)));
    open_windows.push_back(this);
    show_versions();
}

HistoryFrame::~HistoryFrame()
{
    forget_window(this);
}

void HistoryFrame::show_versions()
{
    long was_selected = selected_row();
    std::optional<version_entry> selected_state;
    if (const version_entry* entry = version_at(was_selected))
        selected_state = *entry;

    follow_catalogue();
    listing_ = list_versions(record_);
    forget_labels_of_deleted(record_.version_folder, listing_);

    problem_text->SetLabel(display_text(listing_.problem));
    problem_text->Show(!listing_.problem.empty());
    // As the main list does: the count goes in before anything can repaint,
    // and the old selection goes with the old rows.
    list->DeleteAllItems();
    list->SetItemCount(static_cast<long>(listing_.versions.size() + 1));
    list->Refresh();
    if (was_selected == 0) {
        select_row(0);
    } else if (selected_state) {
        long row = row_of_state(listing_, *selected_state);
        if (row > 0)
            select_row(row);  // else the state is gone: nothing is selected
    }
    update_buttons();
    problem_text->GetParent()->Layout();
}

wxString HistoryFrame::cell_text(long row, long column) const
{
    if (row == 0) {
        if (column == version_column)
            return "Current file";
        if (column == label_column)
            return wxString();
        if (!listing_.current_exists)
            return column == saved_column ? "missing" : "";
        return column == saved_column ? saved_text(listing_.current.saved_ns) : size_text(listing_.current);
    }
    const version_entry* entry = version_at(row);
    if (entry == nullptr)
        return wxString();
    switch (column) {
    case version_column: return version_text(*entry);
    case saved_column: return saved_text(entry->saved_ns);
    case size_column: return size_text(*entry);
    case label_column: return label_text(record_.version_folder, *entry);
    default: return wxString();
    }
}

long HistoryFrame::selected_row() const
{
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

const version_entry* HistoryFrame::version_at(long row) const
{
    if (row < 1 || static_cast<size_t>(row) > listing_.versions.size())
        return nullptr;
    return &listing_.versions[static_cast<size_t>(row - 1)];
}

void HistoryFrame::select_row(long row)
{
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(row);
}

void HistoryFrame::update_buttons()
{
    long row = selected_row();
    bool version = usable(version_at(row));
    open_button->Enable(version || (row == 0 && listing_.current_exists));
    save_button->Enable(version);
    restore_button->Enable(version);
    label_button->Enable(can_label(version_at(row)));
}

wxMenu* HistoryFrame::make_row_menu()
{
    auto* menu = new wxMenu;
    const version_entry* entry = version_at(selected_row());
    menu->Append(label_command, wxString::FromUTF8("Label\xE2\x80\xA6"));
    menu->Append(clear_label_command, "Clear Label");
    menu->Enable(label_command, can_label(entry));
    menu->Enable(clear_label_command, entry != nullptr && !label_text(record_.version_folder, *entry).empty());
    return menu;
}

void HistoryFrame::show_row_menu()
{
    std::unique_ptr<wxMenu> menu(make_row_menu());
    list->PopupMenu(menu.get());
}

void HistoryFrame::label_selected()
{
    const version_entry* selected = version_at(selected_row());
    if (!can_label(selected))
        return;
    const version_entry entry = *selected;  // the list may be refilled while the question is open
    if (ask_for_label(this, record_.version_folder, entry))
        list->Refresh();
}

void HistoryFrame::clear_selected_label()
{
    const version_entry* selected = version_at(selected_row());
    if (selected != nullptr && clear_label(record_.version_folder, *selected))
        list->Refresh();
}

void HistoryFrame::follow_catalogue()
{
    if (std::optional<size_t> index = monitored_index(record_.path))
        record_ = catalogue->files[*index];
}

void HistoryFrame::open_selected()
{
    long row = selected_row();
    if (row == 0) {
        if (!launcher().open_file(record_.path))
            tell_desktop_refused(record_.path);
        return;
    }
    const version_entry* entry = version_at(row);
    if (!usable(entry))
        return;
    if (!still_the_state_shown(*entry)) {
        wxLogError("%s", wxString::Format("Could not open version %d of %s: ", entry->number,
                                          quoted_text(record_.path)) +
                             changed_since_shown);
        show_versions();
        return;
    }
    fs::path copy;
    try {
        copy = copy_for_opening(record_.path, *entry);
    } catch (const std::exception& error) {
        wxLogError("%s", wxString::Format("Could not open version %d of %s: ", entry->number,
                                          quoted_text(record_.path)) +
                             reason(error));
        return;
    }
    if (!launcher().open_file(copy))
        tell_desktop_refused(copy);
}

void HistoryFrame::save_selected_copy()
{
    const version_entry* selected = version_at(selected_row());
    if (!usable(selected))
        return;
    const version_entry entry = *selected;  // the list may be refilled while the chooser is open
    wxFileDialog chooser(this, wxString::Format("Save a copy of version %d", entry.number),
                         toolkit_path(record_.path.parent_path()),
                         toolkit_path(copy_name_for(record_.path, entry.number).filename()),
                         wxFileSelectorDefaultWildcardStr, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK)
        return;
    fs::path target = path_from_text(chooser.GetPath());
    const wxString not_saved =
        wxString::Format("Could not save a copy of version %d of %s", entry.number, quoted_text(record_.path));
    if (target.empty()) {
        wxLogError("%s", not_saved + ": the chosen name cannot be used.");
        return;
    }
    std::string refused = catalogue ? why_not_a_copy_target(*catalogue, record_, entry, target) : std::string();
    if (!refused.empty()) {
        wxLogError("%s", display_text(refused));
        return;
    }
    if (!still_the_state_shown(entry)) {
        wxLogError("%s", not_saved + ": " + changed_since_shown);
        show_versions();
        return;
    }
    try {
        wxBusyCursor busy;
        save_copy_of_version(entry, target);
    } catch (const std::exception& error) {
        wxLogError("%s", not_saved + ": " + reason(error));
    }
}

void HistoryFrame::restore_selected()
{
    const version_entry* selected = version_at(selected_row());
    if (!usable(selected))
        return;
    const version_entry entry = *selected;
    const wxString not_restored = "Could not restore " + quoted_text(record_.path) + ": ";
    if (!monitored_index(record_.path)) {
        wxLogError("%s", not_restored + "the file is no longer monitored.");
        return;
    }
    if (!still_the_state_shown(entry)) {
        wxLogError("%s", not_restored + changed_since_shown);
        show_versions();
        return;
    }
    const wxString question = wxString::Format(
        "Replace %s with version %d of %s? The current state is kept as a version.",
        display_text(record_.path.filename()), entry.number, saved_text(entry.saved_ns));
    if (!ask_before_change(this, question, "Orlendax", "Restore"))
        return;
    // The program may have ended the session or dropped the file meanwhile.
    std::optional<size_t> index = monitored_index(record_.path);
    if (!index) {
        wxLogError("%s", not_restored + "the file is no longer monitored.");
        return;
    }
    if (!still_the_state_shown(entry)) {
        wxLogError("%s", not_restored + changed_since_shown);
        show_versions();
        return;
    }
    try {
        wxBusyCursor busy;
        restore_version(*catalogue, *index, entry);
    } catch (const std::exception& error) {
        wxLogError("%s", not_restored + reason(error));
    }
    // A failed Restore may still have kept states as versions.
    refill_lists();
}

void HistoryFrame::show_selected_in_folder()
{
    long row = selected_row();
    if (row == 0) {
        // The file as it is now lives in its own folder, not among its versions.
        show_folder(record_.path.parent_path(), listing_.current_exists ? record_.path : fs::path());
        return;
    }
    const version_entry* entry = version_at(row);
    show_folder(record_.version_folder, entry != nullptr ? entry->file : fs::path());
}

// ---- The windows together ----------------------------------------------------

HistoryFrame* history_window_for(const fs::path& file_path)
{
    for (HistoryFrame* window : open_windows) {
        if (same_file_name(window->file_path(), file_path))
            return window;
    }
    return nullptr;
}

std::vector<HistoryFrame*> history_windows()
{
    return open_windows;
}

HistoryFrame* show_history(const monitored_file& record)
{
    HistoryFrame* window = history_window_for(record.path);
    if (window == nullptr) {
        window = new HistoryFrame(record);
        window->Show();
        return window;
    }
    if (window->IsIconized())
        window->Iconize(false);
    window->Raise();
    return window;
}

void refresh_history_windows()
{
    for (HistoryFrame* window : history_windows())
        window->show_versions();
}

void close_history_windows()
{
    for (HistoryFrame* window : history_windows())
        window->Close(true);
}

void show_folder(const fs::path& folder, const fs::path& selected)
{
    bool there = false;
    try {
        there = disk().status(folder).type() == fs::directory_file;
    } catch (const fs::filesystem_error&) {
    }
    if (!there) {
        wxLogError("%s", "The folder " + quoted_text(folder) + " is not there.");
        return;
    }
    if (!launcher().show_in_folder(folder, selected))
        tell_desktop_refused(folder);
}
