// The history window: what it lists, its four commands, how it follows the
// main window's commands, one window per file, and its place in the
// program's start and end. The desktop is a recorder here.
#include "gui_test.h"

#include "disk.h"
#include "history_window.h"
#include "launcher.h"
#include "notification_area.h"
#include "program_paths.h"
#include "repair.h"
#include "version_history.h"
#include "version_labels.h"
#include "version_names.h"

#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <ctime>
#include <utility>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

// What the program asked the desktop to do, and the bytes each opened file
// held at that moment.
class recording_launcher : public desktop_launcher {
public:
    std::vector<fs::path> opened;
    std::vector<std::string> opened_bytes;
    std::vector<std::pair<fs::path, fs::path>> shown;

    bool open_file(const fs::path& file) override
    {
        opened.push_back(file);
        opened_bytes.push_back(read_bytes(file));
        return true;
    }
    bool show_in_folder(const fs::path& folder, const fs::path& selected) override
    {
        shown.emplace_back(folder, selected);
        return true;
    }
};

// Expects the Restore question with this text and presses Restore (or
// Cancel). Its buttons say what they do, and Cancel is the default.
class answer_question : public wxExpectModalBase<wxMessageDialogBase, answer_question> {
public:
    // `meanwhile` runs while the question is open.
    answer_question(std::string text, bool restore, std::function<void()> meanwhile = nullptr)
        : text_(std::move(text)), restore_(restore), meanwhile_(std::move(meanwhile))
    {
    }

protected:
    int OnInvoked(wxMessageDialogBase* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), text_);
        EXPECT_EQ(dialog->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO | wxCANCEL_DEFAULT),
                  wxOK | wxCANCEL | wxCANCEL_DEFAULT);
        EXPECT_EQ(dialog->GetOKLabel(), "Restore");
        EXPECT_EQ(dialog->GetCancelLabel(), "Cancel");
        if (meanwhile_)
            meanwhile_();
        return restore_ ? wxID_OK : wxID_CANCEL;
    }

private:
    std::string text_;
    bool restore_;
    std::function<void()> meanwhile_;
};

// A full disk for copies into one folder.
class failing_copies : public file_system {
public:
    explicit failing_copies(fs::path folder) : folder_(std::move(folder)) {}

    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        if (to.parent_path() != folder_)
            return file_system::copy_new_file(from, to);
        throw fs::filesystem_error("copy", from, to, boost::system::error_code(ENOSPC, boost::system::generic_category()));
    }

private:
    fs::path folder_;
};

struct seeded_version {
    int number;
    std::string content;
    std::int64_t written;  // seconds since 1970
};

// The local time as the C library writes it, to compare the window's
// "Saved" column against a conversion of its own.
std::string local_time_text(std::int64_t seconds)
{
    std::time_t time = static_cast<std::time_t>(seconds);
    char text[100];
    std::strftime(text, sizeof text, "%x %X", std::localtime(&time));
    return text;
}

std::vector<std::string> history_row(HistoryFrame* window, long row)
{
    std::vector<std::string> texts;
    for (int column = 0; column < window->list->GetColumnCount(); ++column)
        texts.push_back(window->list->GetItemText(row, column).utf8_string());
    return texts;
}

std::vector<std::string> version_column(HistoryFrame* window)
{
    std::vector<std::string> texts;
    for (long row = 0; row < window->list->GetItemCount(); ++row)
        texts.push_back(window->list->GetItemText(row, 0).utf8_string());
    return texts;
}

void send_list_event(wxListCtrl* list, wxEventType type, long row)
{
    wxListEvent event(type, list->GetId());
    event.SetEventObject(list);
    event.SetIndex(row);
    list->GetEventHandler()->ProcessEvent(event);
}

int history_frame_count()
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<HistoryFrame*>(window) != nullptr ? 1 : 0;
    return count;
}

class history_window_test : public gui_test {
protected:
    void SetUp() override
    {
        gui_test::SetUp();
        if (IsSkipped())
            return;
        start_running();
        previous_launcher = set_launcher(&desktop);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            set_launcher(previous_launcher);
        set_disk(nullptr);
        gui_test::TearDown();
    }

    // Monitors user_folder/`name` holding `content`, with these versions in
    // its folder as earlier Refreshes would have left them.
    monitored_file& monitor(const std::string& name, const std::string& content,
                            const std::vector<seeded_version>& versions)
    {
        fs::path file = make_file(name, content);
        catalogue->add_file(file);
        monitored_file& record = catalogue->files.back();
        for (const seeded_version& version : versions) {
            fs::path copy = record.version_folder / (name_stem(file).string() + " (Version no." +
                                                     std::to_string(version.number) + ") " +
                                                     name_extension(file).string());
            write_bytes(copy, version.content);
            set_write_time(copy, version.written);
        }
        record.version_count = count_versions_in_folder(record.version_folder);
        main_window->fill_list();
        return record;
    }
    HistoryFrame* open_history(long main_row)
    {
        send_list_event(main_window->list, wxEVT_LIST_ITEM_ACTIVATED, main_row);
        settle();
        if (main_row < 0 || static_cast<size_t>(main_row) >= catalogue->files.size())
            return nullptr;
        return history_window_for(catalogue->files[static_cast<size_t>(main_row)].path);
    }
    void select(HistoryFrame* window, long row)
    {
        window->list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        settle();
    }
    long selected(HistoryFrame* window) const
    {
        return window->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }
    // Which of Open, Save a Copy, Restore can be pressed.
    std::vector<bool> enabled(HistoryFrame* window) const
    {
        return {window->open_button->IsEnabled(), window->save_button->IsEnabled(),
                window->restore_button->IsEnabled()};
    }

    recording_launcher desktop;
    desktop_launcher* previous_launcher = nullptr;
    const std::int64_t monday = 1'773'655'507;  // 2026-03-16, at an odd second
};

}  // namespace

TEST_F(history_window_test, lists_the_current_file_then_every_entry_newest_first)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "", monday}, {2, "9 bytes!!", monday + 60},
                                                      {4, std::string(2048, 'k'), monday + 3600},
                                                      {10, std::string(1536 * 1024, 'm'), monday + 86400}});
    // A gap (no 3), a number past 9 (10 sorts above 4), and a file that is
    // no version at all.
    write_bytes(plan.version_folder / "plan.txt.orig", "orig");
    set_write_time(plan.path, monday + 90000);

    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Versions of plan.txt");
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(window->GetIcons().IsEmpty());
    EXPECT_TRUE(window->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(window->problem_text->IsShown());

    ASSERT_EQ(window->list->GetColumnCount(), 4);
    wxListItem header;
    std::vector<std::string> headers;
    for (int column = 0; column < 4; ++column) {
        header.SetMask(wxLIST_MASK_TEXT);
        window->list->GetColumn(column, header);
        headers.push_back(header.GetText().utf8_string());
    }
    EXPECT_THAT(headers, ElementsAre("Version", "Saved", "Size", "Label"));

    EXPECT_THAT(version_column(window), ElementsAre("Current file", "10", "4", "2", "1", "plan.txt.orig"));
    EXPECT_THAT(history_row(window, 0), ElementsAre("Current file", local_time_text(monday + 90000), "3 bytes", ""));
    EXPECT_THAT(history_row(window, 1), ElementsAre("10", local_time_text(monday + 86400), "1.5 MB", ""));
    EXPECT_THAT(history_row(window, 2), ElementsAre("4", local_time_text(monday + 3600), "2.0 KB", ""));
    EXPECT_THAT(history_row(window, 3), ElementsAre("2", local_time_text(monday + 60), "9 bytes", ""));
    EXPECT_THAT(history_row(window, 4), ElementsAre("1", local_time_text(monday), "0 bytes", ""));

    // Nothing selected: nothing to act on. The current file can only be
    // opened; a file without a number not even that.
    EXPECT_THAT(enabled(window), ElementsAre(false, false, false));
    select(window, 0);
    EXPECT_THAT(enabled(window), ElementsAre(true, false, false));
    select(window, 2);
    EXPECT_THAT(enabled(window), ElementsAre(true, true, true));
    select(window, 5);
    EXPECT_THAT(enabled(window), ElementsAre(false, false, false));
    EXPECT_TRUE(window->folder_button->IsEnabled());
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(history_window_test, a_folder_that_cannot_be_listed_is_told_above_the_list)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}});
    fs::remove_all(plan.version_folder);
    fs::remove(plan.path);

    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->problem_text->IsShown());
    EXPECT_THAT(window->problem_text->GetLabel().utf8_string(), HasSubstr(plan.version_folder.string()));
    EXPECT_GT(window->problem_text->GetSize().GetHeight(), 0);
    EXPECT_THAT(version_column(window), ElementsAre("Current file"));
    EXPECT_THAT(history_row(window, 0), ElementsAre("Current file", "missing", "", ""));
    select(window, 0);
    EXPECT_THAT(enabled(window), ElementsAre(false, false, false));

    // Once there is something to list again, the line goes.
    fs::create_directories(plan.version_folder);
    window->show_versions();
    EXPECT_FALSE(window->problem_text->IsShown());
}

TEST_F(history_window_test, open_hands_the_desktop_a_private_copy_and_the_current_file_itself)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);

    select(window, 2);  // version 1
    click(window->open_button);
    ASSERT_THAT(desktop.opened, SizeIs(1));
    EXPECT_EQ(desktop.opened_bytes[0], "one");
    EXPECT_EQ(desktop.opened[0].parent_path(), opened_copies_folder());
    EXPECT_EQ(desktop.opened[0].filename(), copy_name_for(plan.path, 1).filename());

    // Enter (or a double click) on a row is Open.
    select(window, 1);
    send_list_event(window->list, wxEVT_LIST_ITEM_ACTIVATED, 1);
    select(window, 0);
    click(window->open_button);
    ASSERT_THAT(desktop.opened, SizeIs(3));
    EXPECT_EQ(desktop.opened_bytes[1], "two");
    EXPECT_EQ(desktop.opened[2], plan.path);
    EXPECT_THAT(errors(), IsEmpty());
    // Nothing in the version folder changed.
    EXPECT_EQ(read_bytes(plan.version_folder / "plan (Version no.1) .txt"), "one");
    EXPECT_THAT(version_column(window), SizeIs(3));
}

TEST_F(history_window_test, show_in_folder_picks_out_the_selected_entry)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);

    click(window->folder_button);  // nothing selected: the folder alone
    select(window, 1);
    click(window->folder_button);
    select(window, 0);
    click(window->folder_button);  // the file as it is now, in its own folder
    using shown = std::pair<fs::path, fs::path>;
    EXPECT_THAT(desktop.shown, ElementsAre(shown(plan.version_folder, fs::path()),
                                           shown(plan.version_folder, plan.version_folder / "plan (Version no.1) .txt"),
                                           shown(plan.path.parent_path(), plan.path)));

    select(window, 1);
    fs::remove_all(plan.version_folder);
    window->show_versions();  // version 1 is gone, and with it the selection
    click(window->folder_button);
    EXPECT_THAT(desktop.shown, SizeIs(3));
    EXPECT_THAT(errors(), ElementsAre(HasSubstr(plan.version_folder.string())));
}

TEST_F(history_window_test, save_a_copy_offers_the_files_folder_and_writes_the_versions_bytes)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 2);  // version 1

    fs::path target = make_file("elsewhere/old plan.txt", "whatever was there");
    choose_file chooser(target);
    wxTEST_DIALOG(click(window->save_button), chooser);

    EXPECT_EQ(chooser.directory, toolkit_path(plan.path.parent_path()));
    EXPECT_EQ(chooser.file_name, "plan (version 1).txt");
    EXPECT_TRUE(chooser.style & wxFD_SAVE);
    EXPECT_TRUE(chooser.style & wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(read_bytes(target), "one");
    EXPECT_EQ(read_bytes(plan.path), "now");
    EXPECT_THAT(errors(), IsEmpty());

    // A cancelled chooser writes nothing.
    wxTEST_DIALOG(click(window->save_button), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
    EXPECT_EQ(read_bytes(target), "one");
}

TEST_F(history_window_test, save_a_copy_refuses_the_file_itself_and_the_orlendax_folder)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 2);

    const std::pair<fs::path, std::string> refused[] = {
        {plan.path, "use Restore"},  // would replace it without keeping its state
        {plan.version_folder / "plan (Version no.2) .txt", "inside the Orlendax folder"},
    };
    for (const auto& [target, told] : refused) {
        log->errors.clear();
        choose_file chooser(target);
        wxTEST_DIALOG(click(window->save_button), chooser);
        EXPECT_THAT(errors(), ElementsAre(HasSubstr(told))) << target;
    }
    EXPECT_EQ(read_bytes(plan.path), "now");
    EXPECT_EQ(read_bytes(plan.version_folder / "plan (Version no.2) .txt"), "two");
}

TEST_F(history_window_test, restore_asks_first_and_keeps_the_current_state_as_a_version)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    const fs::path version_1 = plan.version_folder / "plan (Version no.1) .txt";
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 2);
    const std::string question = "Replace plan.txt with version 1 of " + history_row(window, 2)[1] +
                                 "? The current state is kept as a version.";

    wxTEST_DIALOG(click(window->restore_button), answer_question(question, false));
    EXPECT_EQ(read_bytes(plan.path), "now");
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "2", "1"));
    EXPECT_EQ(row_texts(0)[3], "2");

    wxTEST_DIALOG(click(window->restore_button), answer_question(question, true));
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(read_bytes(plan.path), "one");
    // The state it replaced is the newest version; the main list counts it.
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "3", "2", "1"));
    EXPECT_EQ(read_bytes(plan.version_folder / "plan (Version no.3) .txt"), "now");
    EXPECT_EQ(row_texts(0)[3], "3");
    EXPECT_EQ(read_bytes(total_versions_db), "3");
    // Version 1 stays selected, on its new row.
    EXPECT_EQ(selected(window), 3);
    EXPECT_EQ(read_bytes(version_1), "one");
}

// A version deleted by hand: the Refresh closes up the numbers, so the
// selected state now goes by another name, and the selection goes with it.
TEST_F(history_window_test, the_selection_follows_the_state_when_refresh_renumbers)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two!", monday + 60},
                                                       {3, "three", monday + 120}, {4, "four!!", monday + 180}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    ASSERT_THAT(version_column(window), ElementsAre("Current file", "4", "3", "2", "1"));
    select(window, 2);  // version 3, saved at monday + 120
    fs::remove(plan.version_folder / "plan (Version no.2) .txt");

    click(main_window->refresh_button);

    ASSERT_THAT(version_column(window), ElementsAre("Current file", "3", "2", "1"));
    ASSERT_EQ(selected(window), 2);
    EXPECT_EQ(history_row(window, 2)[1], local_time_text(monday + 120));
    // The question names the state picked, under its new number.
    wxTEST_DIALOG(click(window->restore_button),
                  answer_question("Replace plan.txt with version 2 of " + local_time_text(monday + 120) +
                                      "? The current state is kept as a version.",
                                  true));
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(read_bytes(plan.path), "three");
}

// The folder changed after it was listed (the list not shown again yet, or
// while the question was open): nothing is opened or restored, and the
// person is told and shown the list as it is.
TEST_F(history_window_test, open_and_restore_check_the_version_is_still_the_state_shown)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    const fs::path version_2 = plan.version_folder / "plan (Version no.2) .txt";
    auto renumbered = [&] {
        write_bytes(version_2, "another state");
        set_write_time(version_2, monday + 600);
    };
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);
    renumbered();

    click(window->open_button);
    EXPECT_THAT(desktop.opened, IsEmpty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("the versions changed since they were shown"));
    EXPECT_EQ(history_row(window, 1)[1], local_time_text(monday + 600));  // shown again

    write_bytes(version_2, "two");
    set_write_time(version_2, monday + 60);
    click(main_window->refresh_button);
    select(window, 1);
    wxTEST_DIALOG(click(window->restore_button),
                  answer_question("Replace plan.txt with version 2 of " + local_time_text(monday + 60) +
                                      "? The current state is kept as a version.",
                                  true, renumbered));
    EXPECT_EQ(read_bytes(plan.path), "now");
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_THAT(errors()[1], HasSubstr("the versions changed since they were shown"));
}

// With the main window closed (the program in the tray) nothing listens for
// the change: the history shows it alone, and the main window, opened again,
// counts it.
TEST_F(history_window_test, restore_with_the_main_window_closed_shows_in_the_history_and_then_in_the_list)
{
    notification_area area;  // without one, closing the main window would close the histories too
    if (!area.available())
        GTEST_SKIP() << "no notification area could be brought up (trayer is not installed)";
    monitor("plan.txt", "now", {{1, "one", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    main_window->Close(true);
    settle();  // the toolkit destroys a closed window when idle
    ASSERT_FALSE(main_window_alive);
    select(window, 1);
    const std::string question = "Replace plan.txt with version 1 of " + history_row(window, 1)[1] +
                                 "? The current state is kept as a version.";

    wxTEST_DIALOG(click(window->restore_button), answer_question(question, true));
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "2", "1"));
    left_click_tray();
    ASSERT_TRUE(main_window_alive);
    EXPECT_EQ(row_texts(0)[3], "2");
}

TEST_F(history_window_test, restore_that_fails_names_the_file_and_the_reason)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}});
    const fs::path path = plan.path;
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);
    failing_copies full(path.parent_path());  // where the restored bytes are written first
    set_disk(&full);

    wxTEST_DIALOG(click(window->restore_button), answer_question("Replace plan.txt with version 1 of " +
                                                                      history_row(window, 1)[1] +
                                                                      "? The current state is kept as a version.",
                                                                  true));
    set_disk(nullptr);
    ASSERT_THAT(errors(), SizeIs(1));
    EXPECT_THAT(errors()[0], StartsWith("Could not restore \"" + path.string() + "\": "));
    EXPECT_THAT(errors()[0], HasSubstr("No space left on device"));
    EXPECT_EQ(read_bytes(path), "now");
}

TEST_F(history_window_test, a_file_no_longer_monitored_keeps_its_list_but_cannot_be_restored)
{
    monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    const fs::path path = catalogue->files[0].path;
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);

    catalogue->remove_file(0);
    main_window->fill_list();
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "2", "1"));
    click(window->restore_button);  // no question: there is nothing to restore into
    EXPECT_THAT(errors(), ElementsAre("Could not restore \"" + path.string() + "\": the file is no longer monitored."));
    EXPECT_EQ(read_bytes(path), "now");
}

TEST_F(history_window_test, the_window_follows_refresh)
{
    monitored_file& plan = monitor("plan.txt", "old", {});
    set_write_time(plan.path, monday);
    catalogue->files[0].write_time = static_cast<std::int32_t>(monday);
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    EXPECT_THAT(version_column(window), ElementsAre("Current file"));
    select(window, 0);

    write_bytes(plan.path, "new");
    set_write_time(plan.path, monday + 100);
    click(main_window->refresh_button);

    EXPECT_THAT(version_column(window), ElementsAre("Current file", "1"));
    EXPECT_EQ(history_row(window, 0)[1], local_time_text(monday + 100));
    EXPECT_EQ(selected(window), 0);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(history_window_test, one_window_per_file)
{
    monitor("plan.txt", "p", {{1, "one", monday}});
    monitor("notes.md", "n", {});
    HistoryFrame* plan = open_history(0);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(open_history(0), plan);
    EXPECT_EQ(history_frame_count(), 1);

    // The right-click menu's "Versions…" asks for the same window.
    select_row(0);
    wxCommandEvent versions(wxEVT_MENU, versions_item_id);
    main_window->list->GetEventHandler()->ProcessEvent(versions);
    settle();
    EXPECT_EQ(history_frame_count(), 1);

    HistoryFrame* notes = open_history(1);
    ASSERT_NE(notes, nullptr);
    EXPECT_NE(notes, plan);
    EXPECT_EQ(notes->GetTitle(), "Versions of notes.md");
    EXPECT_EQ(history_frame_count(), 2);

    // A closed window is not brought back: asking again opens a new one.
    plan->Close();
    EXPECT_EQ(history_window_for(catalogue->files[0].path), nullptr);
    settle();
    EXPECT_EQ(history_frame_count(), 1);
    EXPECT_NE(open_history(0), nullptr);
    EXPECT_EQ(history_frame_count(), 2);
}

TEST_F(history_window_test, the_main_lists_row_menu)
{
    monitored_file& plan = monitor("plan.txt", "p", {});
    std::unique_ptr<wxMenu> menu(make_row_menu());
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), wxString::FromUTF8("Versions\xE2\x80\xA6"));
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), versions_item_id);
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), "Show in Folder");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetId(), show_folder_item_id);
    // The last item is not about the row (tests/gui/settings_window_test.cpp).
    EXPECT_TRUE(menu->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(3)->GetItemLabel(), wxString::FromUTF8("Settings\xE2\x80\xA6"));

    // With no row selected the menu's commands do nothing.
    wxCommandEvent show(wxEVT_MENU, show_folder_item_id);
    main_window->list->GetEventHandler()->ProcessEvent(show);
    EXPECT_THAT(desktop.shown, IsEmpty());

    select_row(0);
    main_window->list->GetEventHandler()->ProcessEvent(show);
    using shown = std::pair<fs::path, fs::path>;
    EXPECT_THAT(desktop.shown, ElementsAre(shown(plan.version_folder, fs::path())));
    EXPECT_EQ(history_frame_count(), 0);
}

TEST_F(history_window_test, right_click_selects_the_row_and_shows_the_menu)
{
    monitor("plan.txt", "p", {});
    monitor("notes.md", "n", {});
    select_row(0);
    // The menu stays up until the user leaves it: Escape, once it is shown.
    bool menu_shown = false;
    main_window->list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        menu_shown = true;
        event.Skip();
        wxTheApp->CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    });
    send_list_event(main_window->list, wxEVT_LIST_ITEM_RIGHT_CLICK, 1);
    settle();
    EXPECT_TRUE(menu_shown);
    EXPECT_TRUE(main_window->list->has_selection);
    EXPECT_EQ(main_window->list->selected_row, 1);
    EXPECT_EQ(history_frame_count(), 0);
}

TEST_F(history_window_test, exit_closes_every_history_window)
{
    monitor("plan.txt", "p", {});
    monitor("notes.md", "n", {});
    open_history(0);
    open_history(1);
    ASSERT_EQ(history_frame_count(), 2);

    // Exit closes them itself: with a notification area nothing else would
    // (the main window's going ends the program only without one).
    // Exit ends the program from the main loop, once it runs next.
    EXPECT_TRUE(run_main_loop([&] { send_tray_menu(exit_item_id); }));
    EXPECT_EQ(history_windows().size(), 0u);
    settle();
    EXPECT_EQ(history_frame_count(), 0);
}

TEST_F(history_window_test, closing_a_history_window_never_ends_the_program)
{
    monitor("plan.txt", "p", {});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    // Still running when the patience runs out: the close ended nothing.
    EXPECT_FALSE(run_main_loop([window] { window->Close(); }, 500));
    settle();  // the toolkit destroys a closed window when idle
    EXPECT_EQ(history_frame_count(), 0);
    EXPECT_TRUE(main_window_alive);
}

TEST_F(history_window_test, without_a_notification_area_an_open_history_does_not_keep_the_program)
{
    if (wxTaskBarIcon::IsAvailable())
        GTEST_SKIP() << "this display has a notification area";
    monitor("plan.txt", "p", {});
    ASSERT_NE(open_history(0), nullptr);
    EXPECT_TRUE(run_main_loop([] { main_window->Close(); }, 5000));
    settle();
    EXPECT_EQ(history_frame_count(), 0);
}

TEST_F(history_window_test, copies_opened_are_removed_at_exit)
{
    monitor("plan.txt", "now", {{1, "one", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);
    click(window->open_button);
    ASSERT_THAT(desktop.opened, SizeIs(1));
    ASSERT_TRUE(fs::exists(desktop.opened[0]));

    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    wxGetApp().OnExit();  // as the toolkit does after the main loop
    EXPECT_FALSE(fs::exists(desktop.opened[0]));
}

TEST_F(history_window_test, a_thousand_versions)
{
    std::vector<seeded_version> versions;
    for (int number = 1; number <= 1000; ++number)
        versions.push_back({number, std::to_string(number), monday + number});
    monitor("long history.txt", "now", versions);

    // How long it takes is the benchmark's question (orlendax_list_bench
    // --history 1000); here, that every row is there and in order.
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(window->list->GetItemCount(), 1001);
    EXPECT_THAT(history_row(window, 1), ElementsAre("1000", local_time_text(monday + 1000), "4 bytes", ""));
    EXPECT_THAT(history_row(window, 1000), ElementsAre("1", local_time_text(monday + 1), "1 byte", ""));
}

// A session started afresh sweeps away what an earlier one left opened.
using history_start_test = gui_test;

TEST_F(history_start_test, start_removes_copies_an_earlier_run_left_opened)
{
    fs::path version = opened_copies_folder().parent_path().parent_path() / "plan (Version no.3) .txt";
    fs::create_directories(version.parent_path());
    write_bytes(version, "left over");
    version_entry entry;
    entry.file = version;
    entry.number = 3;
    fs::path copy = copy_for_opening("/docs/plan.txt", entry);
    write_bytes(opened_copies_folder() / "plan draft.txt", "saved here by an editor");

    start_running();

    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(read_bytes(opened_copies_folder() / "plan draft.txt"), "saved here by an editor");
}

namespace {

// Answers "Label…" with `text` (or Cancel), noting what the question showed.
class answer_label : public wxExpectModalBase<wxTextEntryDialog, answer_label> {
public:
    answer_label(std::string text, std::string* shown) : text_(std::move(text)), shown_(shown) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        *shown_ = dialog->GetValue().utf8_string();
        dialog->SetValue(wxString::FromUTF8(text_));
        return wxID_OK;
    }

private:
    std::string text_;
    std::string* shown_;
};

std::vector<std::string> label_column(HistoryFrame* window)
{
    std::vector<std::string> texts;
    for (long row = 0; row < window->list->GetItemCount(); ++row)
        texts.push_back(window->list->GetItemText(row, 3).utf8_string());
    return texts;
}

}  // namespace

// A label is given and changed with "Label…", cleared from the row menu,
// follows its version when Refresh renumbers, and goes with the version
// deleted by hand.
TEST_F(history_window_test, labels_follow_their_version_and_go_with_it)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two!", monday + 60},
                                                       {3, "three", monday + 120}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 0);
    EXPECT_FALSE(window->label_button->IsEnabled());  // the file itself is no version
    select(window, 2);  // version 2
    ASSERT_TRUE(window->label_button->IsEnabled());
    std::string shown;
    wxTEST_DIALOG(click(window->label_button), answer_label("for the client", &shown));
    EXPECT_EQ(shown, "");
    wxTEST_DIALOG(click(window->label_button), answer_label("  sent to the client ", &shown));
    EXPECT_EQ(shown, "for the client");
    EXPECT_THAT(label_column(window), ElementsAre("", "", "sent to the client", ""));
    EXPECT_THAT(read_bytes(labels_file()), HasSubstr("\tsent to the client\n"));

    fs::remove(plan.version_folder / "plan (Version no.1) .txt");
    click(main_window->refresh_button);
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "2", "1"));
    EXPECT_THAT(label_column(window), ElementsAre("", "", "sent to the client"));

    // The row menu: both commands for a labelled row; Clear Label clears it.
    select(window, 2);
    std::unique_ptr<wxMenu> menu(window->make_row_menu());
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), wxString::FromUTF8("Label\xE2\x80\xA6"));
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), "Clear Label");
    EXPECT_TRUE(menu->FindItemByPosition(1)->IsEnabled());
    wxCommandEvent clear(wxEVT_MENU, menu->FindItemByPosition(1)->GetId());
    window->GetEventHandler()->ProcessEvent(clear);
    EXPECT_THAT(label_column(window), ElementsAre("", "", ""));
    EXPECT_THAT(read_bytes(labels_file()), Not(HasSubstr("client")));

    // Deleted by hand, a labelled version takes its label along.
    wxTEST_DIALOG(click(window->label_button), answer_label("keep", &shown));
    fs::remove(plan.version_folder / "plan (Version no.1) .txt");
    click(main_window->refresh_button);
    EXPECT_THAT(read_bytes(labels_file()), Not(HasSubstr("keep")));
    EXPECT_THAT(errors(), IsEmpty());
}
