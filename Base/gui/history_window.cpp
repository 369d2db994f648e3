#include "history_window.h"

#include "accessible_name.h"
#include "capture_timer.h"
#include "catalogue_changed.h"
#include "command_words.h"
#include "compare_window.h"
#include "content_kind.h"
#include "disk.h"
#include "gui_text.h"
#include "history_labels.h"
#include "launcher.h"
#include "local_format.h"
#include "message_box.h"
#include "messages.h"
#include "names.h"
#include "program_icons.h"
#include "program_paths.h"
#include "settings.h"
#include "version_preview.h"
#include "version_space.h"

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

// The list's columns, in the order shown. A new column goes in here, in
// `columns` below and in HistoryFrame::cell_text.
enum column : unsigned { version_column, saved_column, size_column, label_column, column_count };

struct column_look {
    const char* title;
    int width;  // at the usual scale, until the person sets their own
    wxAlignment align;
};

const column_look columns[column_count] = {
    {"Version", 130, wxALIGN_LEFT},
    {"Saved", 170, wxALIGN_LEFT},
    {"Size", 90, wxALIGN_RIGHT},
    {"Label", 140, wxALIGN_LEFT},
};

enum row_command { label_command = wxID_HIGHEST + 1, clear_label_command };

const wxSize default_client_size(560, 560);

// The windows open now, in the order they were opened. A window leaves the
// list when it starts closing, so asking again opens a new one rather than
// raising one that is about to go.
std::vector<HistoryFrame*> open_windows;

void forget_window(HistoryFrame* window)
{
    open_windows.erase(std::remove(open_windows.begin(), open_windows.end(), window), open_windows.end());
}

wxString saved_text(std::int64_t saved_ns)
{
    return date_time_text(saved_ns);
}

wxString size_text(const version_entry& entry)
{
    if (!entry.regular)
        return "not a file";
    return ::size_text(entry.size);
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

// The rows as the toolkit's list asks for them: as many as the window
// says, each cell's text from the window.
class HistoryRows : public wxDataViewVirtualListModel {
public:
    explicit HistoryRows(HistoryFrame* owner) : wxDataViewVirtualListModel(0), owner_(owner) {}

    unsigned GetColumnCount() const override { return column_count; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override
    {
        value = owner_->cell_text(static_cast<long>(row), column);
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

private:
    HistoryFrame* owner_;
};

HistoryList::HistoryList(wxWindow* parent, HistoryFrame* owner)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxDV_MULTIPLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES | wxDV_VERT_RULES),
      rows_(new HistoryRows(owner))
{
    AssociateModel(rows_);
    rows_->DecRef();  // the list holds it from here on
}

void HistoryList::add_column(unsigned index, const wxString& title, int width, wxAlignment align)
{
    auto* renderer = new wxDataViewTextRenderer("string", wxDATAVIEW_CELL_INERT, align);
    AppendColumn(new wxDataViewColumn(title, renderer, index, width, align, wxDATAVIEW_COL_RESIZABLE));
}

void HistoryList::set_row_count(long count)
{
    rows_->Reset(static_cast<unsigned>(count));
}

long HistoryList::row_count() const
{
    return static_cast<long>(rows_->GetCount());
}

wxString HistoryList::text(long row, unsigned column) const
{
    wxVariant value;
    rows_->GetValueByRow(value, static_cast<unsigned>(row), column);
    return value.GetString();
}

long HistoryList::row_of(const wxDataViewItem& item) const
{
    return item.IsOk() ? static_cast<long>(rows_->GetRow(item)) : -1;
}

void HistoryList::refresh_row(long row)
{
    if (row >= 0 && row < row_count())
        rows_->RowChanged(static_cast<unsigned>(row));
}

wxDataViewItem HistoryList::item_of(long row) const
{
    return row >= 0 && row < row_count() ? rows_->GetItem(static_cast<unsigned>(row)) : wxDataViewItem();
}

std::vector<long> HistoryList::selected_rows() const
{
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<long> found;
    for (const wxDataViewItem& item : items)
        found.push_back(row_of(item));
    std::sort(found.begin(), found.end());
    return found;
}

void HistoryList::select_rows(const std::vector<long>& rows)
{
    wxDataViewItemArray items;
    for (long row : rows) {
        if (wxDataViewItem item = item_of(row); item.IsOk())
            items.push_back(item);
    }
    UnselectAll();
    if (items.empty())
        return;
    // The cursor first (under GTK moving it also selects its row), then
    // the whole selection.
    SetCurrentItem(items.front());
    SetSelections(items);
    EnsureVisible(items.front());
}

// ---- The window --------------------------------------------------------------

HistoryFrame::HistoryFrame(const monitored_file& record)
    : wxFrame(nullptr, wxID_ANY, "Versions of " + display_text(record.path.filename()), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      record_(record),
      sameness_work_(this)
{
    use_program_icons(*this);
    // A panel gives the window its usual background and moves the focus
    // between the controls with Tab.
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    problem_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    sizer->Add(problem_text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));

    const program_settings remembered = settings_in_use();
    list = new HistoryList(panel, this);
    for (unsigned index = 0; index < column_count; ++index) {
        const column_look& look = columns[index];
        int width = index < remembered.history_column_widths.size() ? remembered.history_column_widths[index]
                                                                      : look.width;
        list->add_column(index, look.title, FromDIP(width), look.align);
    }
    set_accessible_name(list, "Versions");
    sizer->Add(list, 3, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    // What the history costs, counted from the listing the list shows.
    space_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    sizer->Add(space_text, 0, wxEXPAND | wxALL, FromDIP(8));
    preview = new VersionPreview(panel);
    sizer->Add(preview, 2, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    open_button = new wxButton(panel, wxID_ANY, "Open");
    save_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Save a Copy\xE2\x80\xA6"));
    restore_button = new wxButton(panel, wxID_ANY, "Restore");
    // Made in the order Tab visits them: the row above, then the one below.
    folder_button = new wxButton(panel, wxID_ANY, "Show in Folder");
    compare_current_button = new wxButton(panel, wxID_ANY, "Compare with Current");
    compare_button = new wxButton(panel, wxID_ANY, "Compare");
    label_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Label\xE2\x80\xA6"));
    buttons->Add(open_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(save_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(restore_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(label_button, 0, wxRIGHT, FromDIP(6));
    buttons->AddStretchSpacer();
    buttons->Add(folder_button, 0);
    // The ways to look at states before choosing one, on a row of their own
    // so that every button fits a narrow window.
    auto* compare_buttons = new wxBoxSizer(wxHORIZONTAL);
    compare_buttons->Add(compare_current_button, 0, wxRIGHT, FromDIP(6));
    compare_buttons->Add(compare_button, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
    sizer->Add(compare_buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    panel->SetSizer(sizer);
    open_button->SetDefault();

    open_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_selected(); });
    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_selected_copy(); });
    restore_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { restore_selected(); });
    folder_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { show_selected_in_folder(); });
    compare_current_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { compare_selected(true); });
    compare_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { compare_selected(false); });
    label_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { label_selected(); });
    list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) {
        long row = list->row_of(event.GetItem());
        if (row < 0)
            return;
        select_rows({row});
        show_row_menu();
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { label_selected(); }, label_command);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { clear_selected_label(); }, clear_label_command);
    // Double-click or Enter on a row opens it, as the Open button would.
    list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        if (open_button->IsEnabled())
            open_selected();
    });
    list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
        update_buttons();
        update_preview();
    });
    Bind(wxEVT_CHAR_HOOK, &HistoryFrame::close_on_keys, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (std::find(open_windows.begin(), open_windows.end(), this) != open_windows.end())
            remember_layout();
        forget_window(this);
        event.Skip();  // the toolkit destroys the window
    });

    wxSize size = remembered.history_width > 0 ? wxSize(remembered.history_width, remembered.history_height)
                                               : default_client_size;
    SetClientSize(FromDIP(size));
    SetMinClientSize(FromDIP(wxSize(360, 200)));
    open_windows.push_back(this);
    show_versions();
    // The keys move through the rows at once.
    list->SetFocus();
}

HistoryFrame::~HistoryFrame()
{
    forget_window(this);
}

void HistoryFrame::show_versions()
{
    // The current file's row is "no state": it stays the first row.
    std::vector<std::optional<version_entry>> was_selected;
    for (long row : list->selected_rows()) {
        if (const version_entry* entry = version_at(row))
            was_selected.push_back(*entry);
        else if (row == 0)
            was_selected.push_back(std::nullopt);
    }

    follow_catalogue();
    listing_ = list_versions(record_);
    forget_labels_of_deleted(record_.version_folder, listing_);

    problem_text->SetLabel(display_text(listing_.problem));
    problem_text->Show(!listing_.problem.empty());
    space_text->SetLabel(wxString::FromUTF8(versions_space_text(space_of(listing_.versions), local_size_text)));
    // The count goes in before anything can repaint, and the old selection
    // goes with the old rows; each selected state is found again, and one
    // that is gone is no longer selected.
    list->set_row_count(static_cast<long>(listing_.versions.size() + 1));
    mark_same_states();
    std::vector<long> rows;
    for (const std::optional<version_entry>& state : was_selected) {
        long row = state ? row_of_state(listing_, *state) : 0;
        if (row >= 0)
            rows.push_back(row);
    }
    select_rows(rows);
    problem_text->GetParent()->Layout();
}

wxString HistoryFrame::cell_text(long row, unsigned column) const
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
    case version_column:
        return same_as_current(row) ? version_text(*entry) + " (same as the current file)" : version_text(*entry);
    case saved_column: return saved_text(entry->saved_ns);
    case size_column: return size_text(*entry);
    case label_column: return label_text(record_.version_folder, *entry);
    default: return wxString();
    }
}

long HistoryFrame::selected_row() const
{
    std::vector<long> rows = list->selected_rows();
    return rows.size() == 1 ? rows.front() : -1;
}

const version_entry* HistoryFrame::version_at(long row) const
{
    if (row < 1 || static_cast<size_t>(row) > listing_.versions.size())
        return nullptr;
    return &listing_.versions[static_cast<size_t>(row - 1)];
}

void HistoryFrame::select_rows(const std::vector<long>& rows)
{
    list->select_rows(rows);
    update_buttons();
    update_preview();
}

bool HistoryFrame::same_as_current(long row) const
{
    return row >= 1 && static_cast<size_t>(row) <= same_as_current_.size() &&
           same_as_current_[static_cast<size_t>(row - 1)];
}

void HistoryFrame::mark_same_states()
{
    same_as_current_.assign(listing_.versions.size(), false);
    if (!listing_.current_exists || !listing_.current.regular) {
        sameness_work_.cancel();
        return;
    }
    // Only a version of the current size can hold the same bytes; the
    // others cost nothing.
    std::vector<fs::path> candidates;
    for (const version_entry& entry : listing_.versions)
        candidates.push_back(entry.regular && entry.size == listing_.current.size ? entry.file : fs::path());
    const fs::path current = record_.path;
    sameness_work_.start<std::vector<bool>>(
        [candidates, current] {
            std::vector<bool> same(candidates.size(), false);
            for (size_t n = 0; n < candidates.size(); ++n)
                same[n] = !candidates[n].empty() && same_bytes(current, candidates[n]);
            return same;
        },
        [this](std::vector<bool>& same) {
            same_as_current_ = same;
            for (size_t n = 0; n < same.size(); ++n) {
                if (same[n])
                    list->refresh_row(static_cast<long>(n + 1));
            }
        });
}

void HistoryFrame::update_preview()
{
    std::vector<long> rows = list->selected_rows();
    if (rows.empty()) {
        preview->show_message("Select a version to see it here.");
        return;
    }
    if (rows.size() > 1) {
        preview->show_message(wxString::Format("%zu versions are selected.", rows.size()));
        return;
    }
    if (rows.front() == 0) {
        if (listing_.current_exists && listing_.current.regular)
            preview->show_file(record_.path);
        else
            preview->show_message(listing_.current_exists ? "The file is not a regular file." : "The file is missing.");
        return;
    }
    const version_entry* entry = version_at(rows.front());
    if (entry != nullptr && entry->regular)
        preview->show_file(entry->file);
    else
        preview->show_message("This entry is not a file.");
}

void HistoryFrame::close_on_keys(wxKeyEvent& event)
{
    const bool escape = event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE;
    const bool ctrl_w = event.GetKeyCode() == 'W' && event.GetModifiers() == wxMOD_CONTROL;
    if (escape || ctrl_w) {
        Close();
        return;
    }
    // With nothing selected, the first Down selects the first row, "Current
    // file". Some of the toolkit's lists put their cursor on the first row
    // when they get the focus, and would move it on to the second.
    wxWindow* focus = wxWindow::FindFocus();
    const bool in_list = focus != nullptr && (focus == list || focus->GetParent() == list);
    if (event.GetKeyCode() == WXK_DOWN && event.GetModifiers() == wxMOD_NONE && in_list &&
        list->selected_rows().empty() && list->row_count() > 0) {
        select_rows({0});
        return;
    }
    event.Skip();
}

// Keeps the window's size and column widths for the next history window.
// They are a convenience: when the settings file cannot be written, the
// next window simply opens at its usual size.
void HistoryFrame::remember_layout()
{
    program_settings settings = settings_in_use();
    wxSize size = ToDIP(GetClientSize());
    settings.history_width = size.GetWidth();
    settings.history_height = size.GetHeight();
    settings.history_column_widths.clear();
    for (unsigned index = 0; index < list->GetColumnCount(); ++index)
        settings.history_column_widths.push_back(std::max(1, ToDIP(list->GetColumn(index)->GetWidth())));
    keep_history_layout(settings);
    if (data_folder.empty())
        return;  // no data folder chosen yet: nowhere to keep them
    try {
        save_settings(settings_file(), settings);
    } catch (const std::exception&) {
    }
}

void HistoryFrame::update_buttons()
{
    long row = selected_row();
    bool version = usable(version_at(row));
    open_button->Enable(version || (row == 0 && listing_.current_exists));
    save_button->Enable(version);
    restore_button->Enable(version);
    label_button->Enable(can_label(version_at(row)));
    compare_current_button->Enable(rows_to_compare(true).has_value());
    compare_button->Enable(rows_to_compare(false).has_value());
}

std::optional<std::pair<long, long>> HistoryFrame::rows_to_compare(bool with_current) const
{
    const bool current_there = listing_.current_exists && listing_.current.regular;
    std::vector<long> rows = list->selected_rows();
    if (with_current) {
        if (rows.size() != 1 || !usable(version_at(rows[0])) || !current_there)
            return std::nullopt;
        return std::make_pair(rows[0], 0L);
    }
    if (rows.size() != 2)
        return std::nullopt;
    // Newest first in the list: the lower row is the older state.
    const long older = rows[1];
    const long newer = rows[0];
    if (!usable(version_at(older)) || !(usable(version_at(newer)) || (newer == 0 && current_there)))
        return std::nullopt;
    return std::make_pair(older, newer);
}

void HistoryFrame::compare_selected(bool with_current)
{
    std::optional<std::pair<long, long>> rows = rows_to_compare(with_current);
    if (!rows)
        return;
    auto state_of = [this](long row) {
        compared_state state;
        if (const version_entry* entry = version_at(row)) {
            state.title = wxString::Format("Version %d", entry->number);
            state.file = entry->file;
            state.version = *entry;
        } else {
            state.title = "Current file";
            state.file = record_.path;
        }
        return state;
    };
    compared_state older = state_of(rows->first);
    compared_state newer = state_of(rows->second);
    for (const compared_state* state : {&older, &newer}) {
        if (state->version && !still_the_state_shown(*state->version)) {
            wxLogError("%s", "Could not compare the versions of " + quoted_text(record_.path) + ": " +
                                 changed_since_shown);
            show_versions();
            return;
        }
    }
    const std::string command = settings_in_use().compare_command;
    if (!command.empty()) {
        compare_with_program(command, older, newer);
        return;
    }
    wxBusyCursor busy;
    auto* window = new CompareFrame(this, older, newer);
    window->Show();
}

void HistoryFrame::compare_with_program(const std::string& command, const compared_state& older,
                                        const compared_state& newer)
{
    const wxString not_started = "Could not start the compare program " + display_text(quoted(command)) + ": ";
    std::optional<std::vector<std::string>> words = command_words(command);
    if (!words) {
        wxLogError("%s", not_started + "it is no command (a quote is not closed). Change it in Settings.");
        return;
    }
    // Versions go as the private read-only copies Open hands out, so the
    // program cannot change what is kept; the file as it is now as itself.
    for (const compared_state* state : {&older, &newer}) {
        fs::path file = state->file;
        if (state->version) {
            try {
                file = copy_for_opening(record_.path, *state->version);
            } catch (const std::exception& error) {
                wxLogError("%s", not_started + reason(error));
                return;
            }
        }
        words->push_back(toolkit_path(file).utf8_string());
    }
    if (!launcher().run_program(*words))
        wxLogError("%s", not_started + "the system could not run it. Check its name in Settings.");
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

void HistoryFrame::follow_monitoring()
{
    restore_button->Show(monitored_index(record_.path).has_value());
    restore_button->GetParent()->Layout();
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
    save_copy_of_state(*selected, this);
}

void HistoryFrame::save_copy_of_state(const version_entry& state, wxWindow* asking)
{
    const version_entry entry = state;  // the list may be refilled while the chooser is open
    wxFileDialog chooser(asking, wxString::Format("Save a copy of version %d", entry.number),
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
    restore_state(*selected, this);
}

void HistoryFrame::restore_state(const version_entry& state, wxWindow* asking)
{
    const version_entry entry = state;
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
    if (!ask_before_change(asking, question, "Orlendax", "Restore"))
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

HistoryFrame* show_history_of_file_no_longer_monitored(const monitored_file& record)
{
    HistoryFrame* window = show_history(record);
    window->follow_monitoring();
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
