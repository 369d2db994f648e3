// The history window: what it lists, its four commands, how it follows the
// main window's commands, one window per file, and its place in the
// program's start and end. The desktop is a recorder here.
#include "gui_test.h"
#include "history_rows.h"
#include "accessible_name.h"
#include "capture_timer.h"
#include "settings.h"
#include "version_preview.h"
#include "compare_window.h"

#include "disk.h"
#include "history_window.h"
#include "launcher.h"
#include "notification_area.h"
#include "program_paths.h"
#include "repair.h"
#include "version_history.h"
#include "version_labels.h"
#include "version_names.h"

#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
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
    // Entry i of opened_bytes belongs to entry i of `opened`; open_file adds to both.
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
    std::vector<std::vector<std::string>> programs;
    bool program_starts = true;
    bool run_program(const std::vector<std::string>& words) override
    {
        programs.push_back(words);
        return program_starts;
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
        // Compares the direct parent only: a copy into a subfolder of folder_ still goes through
        // to the real disk, as does one into another folder.
        if (to.parent_path() != folder_)
            return file_system::copy_new_file(from, to);
        // ENOSPC is what gives the "No space left on device" that the failing restore is checked
        // for.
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

// The local time as the C locale writes it, with a four-digit year, to
// compare the window's "Saved" column against a conversion of its own.
std::string local_time_text(std::int64_t seconds)
{
    std::time_t time = static_cast<std::time_t>(seconds);
    char text[100];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", std::localtime(&time));
    return text;
}

std::vector<std::string> history_row(HistoryFrame* window, long row)
{
    std::vector<std::string> texts;
    for (unsigned column = 0; column < window->list->GetColumnCount(); ++column)
        texts.push_back(window->list->text(row, column).utf8_string());
    return texts;
}

std::vector<std::string> version_column(HistoryFrame* window)
{
    std::vector<std::string> texts;
    for (long row = 0; row < window->list->row_count(); ++row)
        texts.push_back(window->list->text(row, 0).utf8_string());
    return texts;
}

// Delivers the event straight to the list's handlers, and they have run when this returns. The
// event only carries the row; it does not select it, so a test that needs a selection must make it
// separately.
void send_list_event(wxListCtrl* list, wxEventType type, long row)
{
    wxListEvent event(type, list->GetId());
    event.SetEventObject(list);
    event.SetIndex(row);
    list->GetEventHandler()->ProcessEvent(event);
}

// Counts frames that still exist, including closed ones waiting for deletion. A closed window can
// therefore be gone for history_window_for and still be counted here until settle has run.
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
        // Without a display the base class has skipped the test, and this override still runs on;
        // starting a session would need windows.
        if (IsSkipped())
            return;
        start_running();
        previous_launcher = set_launcher(&desktop);
    }
    void TearDown() override
    {
        // After a skip no launcher was installed, so there is none to put back.
        if (!IsSkipped())
            set_launcher(previous_launcher);
        // A test's disk is a local of its body and is gone by now. It must not be in use while the
        // base class deletes the windows.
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
        window->select_rows({row});
        settle();
    }
    long selected(HistoryFrame* window) const
    {
        return window->selected_row();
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
    std::vector<std::string> headers;
    for (unsigned column = 0; column < 4; ++column)
        headers.push_back(window->list->GetColumn(column)->GetTitle().utf8_string());
    EXPECT_THAT(headers, ElementsAre("Version", "Saved", "Size", "Label"));

    EXPECT_THAT(version_column(window), ElementsAre("Current file", "10", "4", "2", "1", "plan.txt.orig"));
    EXPECT_THAT(history_row(window, 0), ElementsAre("Current file", local_time_text(monday + 90000), "3 bytes", ""));
    EXPECT_THAT(history_row(window, 1), ElementsAre("10", local_time_text(monday + 86400), "1.5 MB", ""));
    EXPECT_THAT(history_row(window, 2), ElementsAre("4", local_time_text(monday + 3600), "2.0 KB", ""));
    EXPECT_THAT(history_row(window, 3), ElementsAre("2", local_time_text(monday + 60), "9 bytes", ""));
    EXPECT_THAT(history_row(window, 4), ElementsAre("1", local_time_text(monday), "0 bytes", ""));
    // The versions alone, not the current file or the file without a number.
    EXPECT_EQ(window->space_text->GetLabel(), "4 versions, 1.5 MB");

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
    activate_row(window, 1);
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
    // One entry for each of the three clicks, in order: the folder alone, the folder with version
    // 1, and the user's folder with the file.
    EXPECT_THAT(desktop.shown, ElementsAre(shown(plan.version_folder, fs::path()),
                                           shown(plan.version_folder, plan.version_folder / "plan (Version no.1) .txt"),
                                           shown(plan.path.parent_path(), plan.path)));

    select(window, 1);
    fs::remove_all(plan.version_folder);
    window->show_versions();  // version 1 is gone, and with it the selection
    click(window->folder_button);
    // The count is still three: the click on the missing folder did not reach the desktop and
    // logged an error naming the folder instead.
    EXPECT_THAT(desktop.shown, SizeIs(3));
    EXPECT_THAT(errors(), ElementsAre(HasSubstr(plan.version_folder.string())));
}

TEST_F(history_window_test, save_a_copy_offers_the_files_folder_and_writes_the_versions_bytes)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 2);  // version 1

    // The target already exists, as choose_file requires, and its old content shows that saving
    // replaces the file.
    fs::path target = make_file("elsewhere/old plan.txt", "whatever was there");
    choose_file chooser(target);
    wxTEST_DIALOG(click(window->save_button), chooser);

    EXPECT_EQ(chooser.directory, toolkit_path(plan.path.parent_path()));
    // The offered name differs from the stored one: "plan (Version no.1) .txt" is offered as "plan
    // (version 1).txt".
    EXPECT_EQ(chooser.file_name, "plan (version 1).txt");
    EXPECT_TRUE(chooser.style & wxFD_SAVE);
    EXPECT_TRUE(chooser.style & wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(read_bytes(target), "one");
    EXPECT_EQ(read_bytes(plan.path), "now");
    EXPECT_THAT(errors(), IsEmpty());

    // A cancelled chooser writes nothing.
    wxTEST_DIALOG(click(window->save_button), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
    // Still the bytes of the first save, so the cancelled one left the file as it was.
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
        // Cleared on each round, so that the check below sees the message of this target alone.
        log->errors.clear();
        choose_file chooser(target);
        wxTEST_DIALOG(click(window->save_button), chooser);
        EXPECT_THAT(errors(), ElementsAre(HasSubstr(told))) << target;
    }
    // Neither refused target was written: version 1 was selected, and its "one" is in neither
    // file.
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
    // Copied, because remove_file below takes away the record that holds it.
    const fs::path path = catalogue->files[0].path;
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);

    catalogue->remove_file(0);
    main_window->fill_list();
    // Filling the main list again also reaches the open history window, which must keep its rows
    // although the file has left the catalogue.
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
    EXPECT_EQ(window->space_text->GetLabel(), "0 versions, 0 bytes");

    write_bytes(plan.path, "new");
    set_write_time(plan.path, monday + 100);
    click(main_window->refresh_button);

    EXPECT_THAT(version_column(window), ElementsAre("Current file", "1"));
    EXPECT_EQ(history_row(window, 0)[1], local_time_text(monday + 100));
    EXPECT_EQ(window->space_text->GetLabel(), "1 version, 3 bytes");
    EXPECT_EQ(selected(window), 0);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(history_window_test, one_window_per_file)
{
    monitor("plan.txt", "p", {{1, "one", monday}});
    monitor("notes.md", "n", {});
    HistoryFrame* plan = open_history(0);
    ASSERT_NE(plan, nullptr);
    // The same pointer and a count of one: activating the row again finds the open window instead
    // of making a second.
    EXPECT_EQ(open_history(0), plan);
    EXPECT_EQ(history_frame_count(), 1);

    // The right-click menu's "Versions…" asks for the same window.
    select_row(0);
    // Sends the menu's command straight to the list, without opening the menu. The command works
    // on the selected row, hence select_row before it.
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
    // A closed window is no longer found at once, although the toolkit destroys it only in settle;
    // the frame count is therefore checked after that.
    EXPECT_EQ(history_window_for(catalogue->files[0].path), nullptr);
    settle();
    EXPECT_EQ(history_frame_count(), 1);
    EXPECT_NE(open_history(0), nullptr);
    // The window of notes.md, which stayed open, and the new one for plan.txt.
    EXPECT_EQ(history_frame_count(), 2);
}

TEST_F(history_window_test, the_main_lists_row_menu)
{
    monitored_file& plan = monitor("plan.txt", "p", {});
    std::unique_ptr<wxMenu> menu(make_row_menu());
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), wxString::FromUTF8("Versions\xE2\x80\xA6"));
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), versions_item_id);
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), "Show in Folder");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetId(), show_folder_item_id);
    // The last items are not about the row (tests/gui/settings_window_test.cpp,
    // gone_files_window_test.cpp).
    EXPECT_TRUE(menu->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(menu->FindItemByPosition(4)->GetItemLabel(), wxString::FromUTF8("Settings\xE2\x80\xA6"));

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
    // Bound before the right click, because showing a popup menu blocks until the menu is left;
    // the key press has to be arranged beforehand.
    main_window->list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        menu_shown = true;
        event.Skip();
        // Queued, because the menu is only about to open when this event arrives; the Escape must
        // come after it is up.
        wxTheApp->CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    });
    send_list_event(main_window->list, wxEVT_LIST_ITEM_RIGHT_CLICK, 1);
    settle();
    EXPECT_TRUE(menu_shown);
    EXPECT_TRUE(main_window->list->has_selection);
    // Row 0 was selected before and the event itself selects nothing, so the handler must have
    // moved the selection to the clicked row.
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
    // The main window must have survived the loop as well, since a program left without it would
    // be of no use.
    EXPECT_TRUE(main_window_alive);
}

TEST_F(history_window_test, without_a_notification_area_an_open_history_does_not_keep_the_program)
{
    // With a notification area the main window's going need not end the program, so the
    // expectation below holds only without one.
    if (wxTaskBarIcon::IsAvailable())
        GTEST_SKIP() << "this display has a notification area";
    monitor("plan.txt", "p", {});
    ASSERT_NE(open_history(0), nullptr);
    // True means that the loop ended by itself within the 5 seconds, even though the history
    // window was open when the main window closed.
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
    // The copy has to exist first, or its absence at the end would prove nothing.
    ASSERT_TRUE(fs::exists(desktop.opened[0]));

    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    // The test runs the main loop itself, so nobody else makes this call.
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

    ASSERT_EQ(window->list->row_count(), 1001);
    EXPECT_THAT(history_row(window, 1), ElementsAre("1000", local_time_text(monday + 1000), "4 bytes", ""));
    EXPECT_THAT(history_row(window, 1000), ElementsAre("1", local_time_text(monday + 1), "1 byte", ""));
}

// The keyboard alone: the list has the focus when the window opens, the
// first Down takes the first row, Shift+Down adds the next (two rows are
// no state to open or restore), and Escape or Ctrl+W closes the window.
TEST_F(history_window_test, keys_move_through_the_rows_and_close_the_window)
{
    monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 60}});
    for (bool ctrl_w : {false, true}) {
        SCOPED_TRACE(ctrl_w ? "Ctrl+W" : "Escape");
        HistoryFrame* window = open_history(0);
        ASSERT_NE(window, nullptr);
        window->Raise();
        ASSERT_TRUE(run_loop_until([&] { return wxWindow::FindFocus() != nullptr; }));
        EXPECT_EQ(window->list->selected_rows(), std::vector<long>{});
        EXPECT_EQ(accessible_name(window->list), "Versions");

        wxUIActionSimulator user;
        user.Char(WXK_DOWN);
        ASSERT_TRUE(run_loop_until([&] { return !window->list->selected_rows().empty(); }));
        EXPECT_THAT(window->list->selected_rows(), ElementsAre(0));
        EXPECT_THAT(enabled(window), ElementsAre(true, false, false));
        user.Char(WXK_DOWN);
        ASSERT_TRUE(run_loop_until([&] { return window->selected_row() == 1; }));
        EXPECT_THAT(enabled(window), ElementsAre(true, true, true));
        user.Char(WXK_DOWN, wxMOD_SHIFT);
        ASSERT_TRUE(run_loop_until([&] { return window->list->selected_rows().size() == 2; }));
        EXPECT_THAT(window->list->selected_rows(), ElementsAre(1, 2));
        EXPECT_THAT(enabled(window), ElementsAre(false, false, false));

        if (ctrl_w)
            user.Char('w', wxMOD_CONTROL);
        else
            user.Char(WXK_ESCAPE);
        EXPECT_TRUE(run_loop_until([] { return history_frame_count() == 0; }));
    }
    EXPECT_THAT(errors(), IsEmpty());
}

// The size and column widths the window was left with are the next one's,
// kept in the settings file.
TEST_F(history_window_test, remembers_its_size_and_column_widths)
{
    monitor("plan.txt", "now", {{1, "one", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    const wxSize first_size = window->ToDIP(window->GetClientSize());
    EXPECT_EQ(first_size, wxSize(560, 560));
    window->SetClientSize(window->FromDIP(wxSize(700, 450)));
    window->list->GetColumn(1)->SetWidth(window->FromDIP(260));
    ASSERT_TRUE(run_loop_until([&] { return window->ToDIP(window->list->GetColumn(1)->GetWidth()) == 260; }));
    const int version_width = window->ToDIP(window->list->GetColumn(0)->GetWidth());
    window->Close();
    settle();

    program_settings kept = load_settings(settings_file());
    EXPECT_EQ(kept.history_width, 700);
    EXPECT_EQ(kept.history_height, 450);
    ASSERT_THAT(kept.history_column_widths, SizeIs(4));
    EXPECT_EQ(kept.history_column_widths[1], 260);

    window = open_history(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ToDIP(window->GetClientSize()), wxSize(700, 450));
    EXPECT_EQ(window->ToDIP(window->list->GetColumn(0)->GetWidth()), version_width);
    EXPECT_EQ(window->ToDIP(window->list->GetColumn(1)->GetWidth()), 260);
    EXPECT_THAT(errors(), IsEmpty());
}

// A BMP: the toolkit reads it on every system, with no library of its own.
std::string picture_bytes(int width, int height)
{
    wxImage picture(width, height);
    picture.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
    wxMemoryOutputStream out;
    EXPECT_TRUE(picture.SaveFile(out, wxBITMAP_TYPE_BMP));
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Each kind of state as the preview shows it, once it has been read.
TEST_F(history_window_test, the_preview_shows_each_kind_of_state)
{
    const std::string picture = picture_bytes(40, 30);
    const std::string damaged_picture = picture.substr(0, 30);
    monitor("plan.txt", "now\n", {{1, "first line\nsecond\n", monday},
                                   {2, "caf\xE9\n", monday + 1},
                                   {3, picture, monday + 2},
                                   {4, std::string("\0\1\2\3", 4), monday + 3},
                                   {5, damaged_picture, monday + 4}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    VersionPreview* preview = window->preview;
    EXPECT_EQ(preview->about->GetLabel(), "Select a version to see it here.");

    const struct {
        long row;
        std::string about;
        std::string text;  // empty: no text shown
        bool picture;
    } cases[] = {
        {0, "Text (UTF-8), 4 bytes", "now\n", false},
        {5, "Text (UTF-8), 18 bytes", "first line\nsecond\n", false},
        {4, "Text (Latin-1), 5 bytes", "caf\xC3\xA9\n", false},
        {3, "BMP picture, 3.6 KB, 40 \xC3\x97 30 pixels", "", true},
        {2, "Binary file, 4 bytes. It cannot be previewed here.", "", false},
        {1, "BMP picture, 30 bytes. The picture cannot be read.", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.about);
        select(window, c.row);
        ASSERT_TRUE(run_loop_until([&] { return !preview->busy(); }));
        EXPECT_EQ(preview->about->GetLabel().utf8_string(), c.about);
        EXPECT_EQ(preview->text->IsShown(), !c.text.empty());
        if (!c.text.empty()) {
            EXPECT_EQ(preview->text->GetValue().utf8_string(), c.text);
        }
        EXPECT_EQ(preview->picture->picture().IsOk(), c.picture);
        if (c.picture) {
            EXPECT_EQ(preview->picture->picture().GetSize(), wxSize(40, 30));
            EXPECT_EQ(preview->picture->picture().GetRed(5, 5), 200);
        }
    }
    window->select_rows({1, 2});
    EXPECT_EQ(preview->about->GetLabel(), "2 versions are selected.");
    EXPECT_THAT(errors(), IsEmpty());
}

// A gibibyte of text and a picture too large to decode show at once what
// they can; the window answers meanwhile.
TEST_F(history_window_test, the_preview_of_huge_states_is_bounded)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "", monday}, {2, "", monday + 1}});
    std::string lines;
    for (int n = 1; lines.size() < 300 * 1024; ++n)
        lines += "line " + std::to_string(n) + "\n";
    const fs::path text_version = plan.version_folder / "plan (Version no.2) .txt";
    write_bytes(text_version, lines);
    fs::resize_file(text_version, std::uint64_t(1) << 30);
    const fs::path picture_version = plan.version_folder / "plan (Version no.1) .txt";
    write_bytes(picture_version, picture_bytes(4, 4));
    fs::resize_file(picture_version, largest_picture_previewed + 1);
    set_write_time(text_version, monday + 1);
    set_write_time(picture_version, monday);
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    VersionPreview* preview = window->preview;

    wxStopWatch watch;
    select(window, 1);
    ASSERT_TRUE(run_loop_until([&] { return !preview->busy(); }));
    EXPECT_LT(watch.Time(), 2000);
    EXPECT_EQ(preview->about->GetLabel(), "Text (UTF-8), 1.0 GB. The first 500 lines are shown.");
    EXPECT_THAT(preview->text->GetValue().utf8_string(), StartsWith("line 1\nline 2\n"));
    EXPECT_EQ(preview->text->GetNumberOfLines(), 501);  // and the empty one after the last line end

    select(window, 2);
    ASSERT_TRUE(run_loop_until([&] { return !preview->busy(); }));
    EXPECT_EQ(preview->about->GetLabel(), "BMP picture, 128.0 MB. It is too large to preview.");
    EXPECT_FALSE(preview->picture->picture().IsOk());
}

// The versions holding what the file holds now say so, once found.
TEST_F(history_window_test, versions_the_same_as_the_current_file_are_marked)
{
    monitor("plan.txt", "same", {{1, "same", monday}, {2, "diff", monday + 1}, {3, "same", monday + 2}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(run_loop_until([&] { return !window->marking_same_states(); }));
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "3 (same as the current file)", "2",
                                                    "1 (same as the current file)"));
}

CompareFrame* compare_window_of(HistoryFrame* history)
{
    for (wxWindow* child : history->GetChildren()) {
        if (auto* window = dynamic_cast<CompareFrame*>(child))
            return window;
    }
    return nullptr;
}

// Which lines of a side carry which marker: "+" added, "-" removed, "~"
// changed, "." a line the side does not have, " " the same.
std::string markers_of(wxStyledTextCtrl* side)
{
    std::string out;
    for (int line = 0; line < side->GetLineCount(); ++line) {
        int mask = side->MarkerGet(line);
        out += mask & (1 << 1) ? '+' : mask & (1 << 2) ? '-' : mask & (1 << 3) ? '~' : mask & (1 << 4) ? '.' : ' ';
    }
    return out;
}

std::string marked_words(wxStyledTextCtrl* side)
{
    std::string out;
    for (int at = 0; at < side->GetLength(); ++at) {
        if (side->IndicatorValueAt(8, at) != 0)
            out += static_cast<char>(side->GetCharAt(at));
    }
    return out;
}

// Compare with Current: both texts row by row, the marks, the numbers of
// each side's lines, and the keys from change to change.
TEST_F(history_window_test, compare_with_current_shows_the_changed_lines_and_moves_between_changes)
{
    monitor("plan.txt", "one\nthe quick fox\nthree\nfour\nfive\n",
            {{1, "one\ntwo\nthe slow fox\nthree\nfive\n", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);
    EXPECT_TRUE(window->compare_current_button->IsEnabled());
    EXPECT_FALSE(window->compare_button->IsEnabled());
    click(window->compare_current_button);
    CompareFrame* compare = compare_window_of(window);
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->GetTitle(), "Version 1 and Current file of plan.txt");
    ASSERT_TRUE(compare->showing_text());
    EXPECT_EQ(compare->summary->GetLabel(), "1 line added, 1 removed, 1 changed");

    // Rows: one | two removed | fox changed | three | four added | five.
    EXPECT_EQ(compare->left_text->GetText(), "one\ntwo\nthe slow fox\nthree\n\nfive");
    EXPECT_EQ(compare->right_text->GetText(), "one\n\nthe quick fox\nthree\nfour\nfive");
    EXPECT_EQ(markers_of(compare->left_text), " -~ . ");
    EXPECT_EQ(markers_of(compare->right_text), " .~ + ");
    EXPECT_EQ(marked_words(compare->left_text), "slow");
    EXPECT_EQ(marked_words(compare->right_text), "quick");
    // Each side numbers its own lines; a missing line has none.
    EXPECT_EQ(compare->left_text->MarginGetText(4), "");
    EXPECT_EQ(compare->left_text->MarginGetText(5), "5");
    EXPECT_EQ(compare->right_text->MarginGetText(1), "");
    EXPECT_EQ(compare->right_text->MarginGetText(4), "4");
    EXPECT_TRUE(compare->left_text->GetReadOnly());

    compare->Raise();
    compare->left_text->SetFocus();
    settle();
    wxUIActionSimulator user;
    const struct {
        int key;
        int modifiers;
        int change;
        int line;
    } steps[] = {{WXK_F8, wxMOD_NONE, 0, 1}, {WXK_F8, wxMOD_NONE, 1, 4}, {WXK_F8, wxMOD_NONE, 1, 4},
                 {WXK_F8, wxMOD_SHIFT, 0, 1}, {WXK_DOWN, wxMOD_ALT, 1, 4}, {WXK_UP, wxMOD_ALT, 0, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        user.Char(step.key, step.modifiers);
        ASSERT_TRUE(run_loop_until([&] { return compare->current_change() == step.change; }));
        EXPECT_EQ(compare->left_text->GetCurrentLine(), step.line);
        EXPECT_EQ(compare->right_text->GetCurrentLine(), step.line);
    }
    EXPECT_EQ(compare->summary->GetLabel(), "1 line added, 1 removed, 1 changed (change 1 of 2)");
    EXPECT_FALSE(compare->previous_button->IsEnabled());
    click(compare->next_button);
    EXPECT_EQ(compare->current_change(), 1);
    EXPECT_FALSE(compare->next_button->IsEnabled());

    // A narrow window puts one side above the other.
    EXPECT_LT(compare->left_text->GetPosition().x + 10, compare->right_text->GetPosition().x);
    compare->SetClientSize(compare->FromDIP(wxSize(500, 600)));
    settle();
    EXPECT_LT(compare->left_text->GetPosition().y + 10, compare->right_text->GetPosition().y);

    user.Char(WXK_ESCAPE);
    EXPECT_TRUE(run_loop_until([&] { return compare_window_of(window) == nullptr; }));
    EXPECT_THAT(errors(), IsEmpty());
}

// Two versions selected: Compare puts the older on the left, and Restore
// there asks the history's question and puts the older state back.
TEST_F(history_window_test, compare_two_versions_and_restore_the_older_from_there)
{
    monitored_file& plan =
        monitor("plan.txt", "now\n", {{1, "a\nbig cat\n", monday}, {2, "a\nbig dog\n", monday + 60}, {3, "x\n", monday + 120}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    window->select_rows({2, 3});  // versions 2 and 1
    EXPECT_TRUE(window->compare_button->IsEnabled());
    EXPECT_FALSE(window->compare_current_button->IsEnabled());
    click(window->compare_button);
    CompareFrame* compare = compare_window_of(window);
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->GetTitle(), "Version 1 and Version 2 of plan.txt");
    EXPECT_EQ(compare->left_text->GetText(), "a\nbig cat");
    EXPECT_EQ(compare->right_text->GetText(), "a\nbig dog");
    EXPECT_EQ(compare->summary->GetLabel(), "0 lines added, 0 removed, 1 changed");
    EXPECT_EQ(compare->restore_button->GetLabel(), "Restore Version 1");

    const std::string question = "Replace plan.txt with version 1 of " + history_row(window, 3)[1] +
                                 "? The current state is kept as a version.";
    wxTEST_DIALOG(click(compare->restore_button), answer_question(question, true));
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(read_bytes(plan.path), "a\nbig cat\n");
    ASSERT_TRUE(run_loop_until([&] { return !window->marking_same_states(); }));
    EXPECT_THAT(version_column(window), ElementsAre("Current file", "4", "3", "2", "1 (same as the current file)"));
    EXPECT_EQ(read_bytes(plan.version_folder / "plan (Version no.4) .txt"), "now\n");
    // The current file and a version, or a version with nothing: Compare
    // takes the pair it can.
    window->select_rows({0, 3});
    EXPECT_TRUE(window->compare_button->IsEnabled());
    window->select_rows({0});
    EXPECT_FALSE(window->compare_button->IsEnabled());
    EXPECT_FALSE(window->compare_current_button->IsEnabled());
}

// Pictures at one scale, and the same pixels said so; any other kind by
// its size and the first byte that differs.
TEST_F(history_window_test, compare_pictures_and_other_states)
{
    const std::string small = picture_bytes(40, 30);
    const std::string large = picture_bytes(80, 60);
    monitor("photo.bmp", small,
            {{1, small, monday}, {2, large, monday + 1}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    const struct {
        long row;
        std::string summary;
    } pictures[] = {{2, "The two pictures are the same"},
                    {1, "The two pictures differ: 80 \xC3\x97 60 and 40 \xC3\x97 30 pixels"}};
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.summary);
        select(window, c.row);
        click(window->compare_current_button);
        CompareFrame* compare = compare_window_of(window);
        ASSERT_NE(compare, nullptr);
        ASSERT_TRUE(compare->showing_pictures());
        EXPECT_EQ(compare->summary->GetLabel().utf8_string(), c.summary);
        compare->SetClientSize(compare->FromDIP(wxSize(1000, 400)));
        settle();
        // One scale for both: the larger picture is drawn twice as large.
        wxSize left = compare->left_picture->drawn_size();
        wxSize right = compare->right_picture->drawn_size();
        EXPECT_GT(left.GetWidth(), 0);
        EXPECT_NEAR(double(left.GetWidth()) / right.GetWidth(), c.row == 1 ? 2.0 : 1.0, 0.05);
        compare->Close(true);
        settle();
    }

    monitor("data.bin", std::string("\0\1\2\3\4", 5),
            {{1, std::string("\0\1\7\3", 4), monday}, {2, std::string("\0\1\2\3\4", 5), monday + 1}});
    window = open_history(1);
    ASSERT_NE(window, nullptr);
    const struct {
        long row;
        std::string summary;
    } others[] = {{2, "The two states differ; their sizes are 4 bytes and 5 bytes; the first difference is at byte 3"},
                  {1, "The two states are the same"}};
    for (const auto& c : others) {
        SCOPED_TRACE(c.summary);
        select(window, c.row);
        click(window->compare_current_button);
        CompareFrame* compare = compare_window_of(window);
        ASSERT_NE(compare, nullptr);
        EXPECT_FALSE(compare->showing_text());
        EXPECT_FALSE(compare->showing_pictures());
        EXPECT_EQ(compare->summary->GetLabel().utf8_string(), c.summary);
        compare->Close(true);
        settle();
    }
    EXPECT_THAT(errors(), IsEmpty());
}

// With a compare program chosen in Settings, Compare hands it the two
// states as words (never through a shell), the versions as private copies.
TEST_F(history_window_test, compare_hands_the_states_to_the_program_chosen_in_settings)
{
    monitored_file& plan = monitor("plan.txt", "now", {{1, "one", monday}, {2, "two", monday + 1}});
    program_settings chosen = settings_in_use();
    chosen.compare_command = "my-compare --flag 'two words'";
    follow_settings(chosen);
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);

    select(window, 2);
    click(window->compare_current_button);
    window->select_rows({1, 2});
    click(window->compare_button);
    ASSERT_THAT(desktop.programs, SizeIs(2));
    EXPECT_EQ(compare_window_of(window), nullptr);
    const std::vector<std::string>& with_current = desktop.programs[0];
    ASSERT_THAT(with_current, SizeIs(5));
    EXPECT_THAT(std::vector<std::string>(with_current.begin(), with_current.begin() + 3),
                ElementsAre("my-compare", "--flag", "two words"));
    EXPECT_EQ(fs::path(with_current[3]).parent_path(), opened_copies_folder());
    EXPECT_EQ(read_bytes(with_current[3]), "one");
    EXPECT_EQ(fs::path(with_current[4]), plan.path);
    const std::vector<std::string>& two = desktop.programs[1];
    ASSERT_THAT(two, SizeIs(5));
    EXPECT_EQ(read_bytes(two[3]), "one");
    EXPECT_EQ(read_bytes(two[4]), "two");
    EXPECT_THAT(errors(), IsEmpty());

    // A program that cannot start, and a command that is none, are told.
    desktop.program_starts = false;
    click(window->compare_button);
    chosen.compare_command = "my-compare 'unclosed";
    follow_settings(chosen);
    click(window->compare_button);
    EXPECT_THAT(desktop.programs, SizeIs(3));
    ASSERT_THAT(errors(), SizeIs(2));
    EXPECT_THAT(errors()[0], HasSubstr("Could not start the compare program \"my-compare --flag 'two words'\""));
    EXPECT_THAT(errors()[1], HasSubstr("a quote is not closed"));
    chosen.compare_command.clear();
    follow_settings(chosen);
}

// Every control of the history and compare windows has a name a screen
// reader says, as the desktop's accessibility layer holds it.
void expect_named_controls(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsShown() && (child->AcceptsFocus() || dynamic_cast<wxStaticText*>(child) != nullptr) &&
            dynamic_cast<wxPanel*>(child) == nullptr) {
            SCOPED_TRACE(child->GetClassInfo()->GetClassName());
            EXPECT_FALSE(accessible_name(child).empty() && child->GetLabel().empty());
        }
        // A list's own parts (its header, its rows' pane) go by its name.
        if (dynamic_cast<wxDataViewCtrl*>(child) == nullptr)
            expect_named_controls(child);
    }
}

TEST_F(history_window_test, every_control_has_a_name)
{
    monitor("plan.txt", "one\ntwo\n", {{1, "one\n", monday}});
    HistoryFrame* window = open_history(0);
    ASSERT_NE(window, nullptr);
    select(window, 1);
    ASSERT_TRUE(run_loop_until([&] { return !window->preview->busy(); }));
    EXPECT_EQ(accessible_name(window->list), "Versions");
    EXPECT_EQ(accessible_name(window->preview->text), "Preview of the text");
    EXPECT_EQ(accessible_name(window->compare_current_button), "Compare with Current");
    expect_named_controls(window);
    click(window->compare_current_button);
    CompareFrame* compare = compare_window_of(window);
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(accessible_name(compare->left_text), "Version 1");
    EXPECT_EQ(accessible_name(compare->right_text), "Current file");
    expect_named_controls(compare);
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
    for (long row = 0; row < window->list->row_count(); ++row)
        texts.push_back(window->list->text(row, 3).utf8_string());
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
