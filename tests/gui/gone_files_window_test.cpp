// The window of files no longer monitored: where it is reached from, what
// it lists, the history it opens, and its two actions, Restore to Its Old
// Place and Monitor Again, through the real window and its question.
#include "gui_test.h"

#include "gone_files_window.h"
#include "history_window.h"
#include "launcher.h"
#include "repair.h"
#include "version_engine.h"
#include "version_names.h"

#include <wx/uiaction.h>

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Takes the launcher's place during a test, so a click on Open starts no desktop program. It reads
// the file's bytes during the call itself, so a test can still compare them if the opened file
// changes or goes away afterwards. Both calls answer true.
class recording_launcher : public desktop_launcher {
public:
    std::vector<std::string> opened_bytes;
    bool open_file(const fs::path& file) override
    {
        opened_bytes.push_back(read_bytes(file));
        return true;
    }
    bool show_in_folder(const fs::path&, const fs::path&) override { return true; }
};

// Answers the question before a change with its action (or Cancel), keeping
// its text.
class answer_change : public wxExpectModalBase<wxMessageDialogBase, answer_change> {
public:
    // The caller's string must outlive the expected dialog, because the text is written through
    // this pointer when the question comes up.
    answer_change(std::string* text, bool go_ahead) : text_(text), go_ahead_(go_ahead) {}

protected:
    // The toolkit calls this in place of showing the box, and the returned id becomes the result
    // of its ShowModal. The method is const, so the text leaves through a pointer and not through
    // a member.
    int OnInvoked(wxMessageDialogBase* dialog) const override
    {
        *text_ = dialog->GetMessage().utf8_string();
        // A wrong label fails the test but still lets the question be answered, so the click under
        // test returns normally.
        EXPECT_EQ(dialog->GetOKLabel(), "Restore");
        EXPECT_EQ(dialog->GetCancelLabel(), "Cancel");
        return go_ahead_ ? wxID_OK : wxID_CANCEL;
    }

private:
    std::string* text_;
    bool go_ahead_;
};

// Reads one row as shown, in column order: the tests rely on 0 being the name, 1 the folder, 2 the
// time of the last version and 3 the number of versions.
std::vector<std::string> gone_row(GoneFilesFrame* window, long row)
{
    std::vector<std::string> texts;
    for (int column = 0; column < window->list->GetColumnCount(); ++column)
        texts.push_back(window->list->GetItemText(row, column).utf8_string());
    return texts;
}

class gone_files_window_test : public gui_test {
protected:
    // A skip in the base SetUp returns from that function alone, so it has to be asked about here
    // before the program is started. The former launcher is kept for TearDown to put back.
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
        // TearDown also runs after a skipped SetUp, when no launcher was replaced and
        // previous_launcher is still null. Otherwise the old one must go back before `desktop` is
        // destroyed with the fixture.
        if (!IsSkipped())
            set_launcher(previous_launcher);
        set_disk(nullptr);
        gui_test::TearDown();
    }

    // A monitored file with `versions` versions "NAME vK" in its folder.
    monitored_file monitor(const std::string& name, int versions)
    {
        fs::path file = make_file(name, "now");
        catalogue->add_file(file);
        // A reference into the catalogue's vector: another add_file may move the elements, so it
        // is used just within this call. The caller gets a copy, whose count does not follow later
        // captures.
        monitored_file& record = catalogue->files.back();
        // The versions are written straight to disk, without a capture, and the count below is set
        // to match. monitor("report.txt", 2) gives "report.txt v1" and "report.txt v2" while the
        // file itself holds "now", so a later version made from the file can be told apart. With 0
        // no version is written.
        for (int k = 1; k <= versions; ++k)
            write_bytes(version_file_path(record, k), name + " v" + std::to_string(k));
        record.version_count = versions;
        main_window->fill_list();
        return record;
    }
    // Removes the main list's row `row` with the Remove File button.
    void remove_row(long row)
    {
        // The button acts on the selected row, so the selection comes first. The click counts as
        // correct when exactly this message appears and is answered.
        select_row(row);
        wxTEST_DIALOG(click(main_window->remove_button),
                      expect_message("This file is no longer monitored but would still exist in the Orlendax folder.",
                                     "Orlendax"));
    }
    void select(GoneFilesFrame* window, long row)
    {
        window->list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        // Lets the selection's events be handled, so the buttons and the reason text match the row
        // before a test looks at them.
        settle();
    }
    // Finds a row by its name so that tests need not rely on the list's order. Gives -1 when no
    // row has the name.
    long row_named(GoneFilesFrame* window, const std::string& name)
    {
        for (long row = 0; row < window->list->GetItemCount(); ++row)
            if (window->list->GetItemText(row, 0).utf8_string() == name)
                return row;
        return -1;
    }
    // Which of Versions…, Restore to Its Old Place, Monitor Again can be pressed.
    static std::vector<bool> enabled(GoneFilesFrame* window)
    {
        return {window->versions_button->IsEnabled(), window->restore_button->IsEnabled(),
                window->monitor_button->IsEnabled()};
    }

    recording_launcher desktop;
    desktop_launcher* previous_launcher = nullptr;
};

}  // namespace

TEST_F(gone_files_window_test, it_is_reached_from_both_list_menus_a_key_and_the_tray)
{
    monitor("plan.txt", 1);
    // The caller owns the menus these functions make, hence the unique_ptr. The same holds for the
    // tray's menu below.
    std::unique_ptr<wxMenu> row_menu(make_row_menu());
    std::unique_ptr<wxMenu> list_menu(make_list_menu());
    // The escaped bytes are the UTF-8 form of the ellipsis character, decoded explicitly so that
    // the label does not depend on the locale.
    const wxString label = wxString::FromUTF8("Files No Longer Monitored\xE2\x80\xA6");
    for (wxMenu* menu : {row_menu.get(), list_menu.get()}) {
        size_t count = menu->GetMenuItemCount();
        // Positions are counted from the end because the row menu has more items in front. The
        // check must stop the test here: count is unsigned, so with one item count - 2 would wrap
        // around to a huge position.
        ASSERT_GE(count, 2u);
        EXPECT_EQ(menu->FindItemByPosition(count - 2)->GetItemLabel(), label);
        EXPECT_EQ(menu->FindItemByPosition(count - 2)->GetId(), gone_files_command_id);
        EXPECT_EQ(menu->FindItemByPosition(count - 1)->GetId(), settings_command_id);  // still last
    }
    EXPECT_EQ(list_menu->GetMenuItemCount(), 2u);  // nothing about a row below the rows

    std::unique_ptr<wxMenu> tray_menu(tray_icon->CreatePopupMenu());
    EXPECT_EQ(tray_menu->FindItemByPosition(1)->GetId(), gone_files_item_id);
    EXPECT_EQ(tray_menu->FindItemByPosition(1)->GetItemLabel(), label);

    // Each opens the one window, or brings it back.
    wxCommandEvent command(wxEVT_MENU, gone_files_command_id);
    // Runs the command's handler directly, without opening a menu.
    main_window->GetEventHandler()->ProcessEvent(command);
    settle();
    GoneFilesFrame* window = gone_files_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Files No Longer Monitored");
    EXPECT_TRUE(window->IsShown());
    send_tray_menu(gone_files_item_id);
    settle();
    // The same pointer shows that the tray command brought the open window back and made no second
    // one.
    EXPECT_EQ(gone_files_window(), window);
    window->Close(true);
    // Closing a top-level window deletes it later, from the event loop, so the loop has to run
    // before the window can be seen to be gone.
    settle();
    EXPECT_EQ(gone_files_window(), nullptr);

    // From the tray with the main window closed.
    main_window->Close(true);
    settle();
    send_tray_menu(gone_files_item_id);
    settle();
    ASSERT_NE(gone_files_window(), nullptr);
    gone_files_window()->Close(true);
    settle();
}

TEST_F(gone_files_window_test, ctrl_g_opens_it_from_the_main_window)
{
    main_window->Show();
    main_window->Raise();
    // Simulated keys go to whatever has the keyboard focus, so the window must be shown, in front
    // and focused before the key is sent.
    main_window->list->SetFocus();
    settle();
    wxUIActionSimulator keys;
    keys.Char('G', wxMOD_CONTROL);
    // The key travels through the display system and arrives some time later, so the test waits
    // for the window instead of settling once.
    ASSERT_TRUE(wait_until([] { return gone_files_window() != nullptr; }));
    gone_files_window()->Close(true);
    settle();
}

TEST_F(gone_files_window_test, it_lists_removed_dropped_and_unknown_folders_and_follows_the_catalogue)
{
    // One file for each outcome: this one is removed by command, the next vanishes from disk, and
    // the third stays monitored and must not be listed.
    monitored_file removed = monitor("removed.txt", 2);
    monitored_file missing = monitor("missing.txt", 1);
    monitor("stays.txt", 1);
    GoneFilesFrame* window = show_gone_files_window();
    settle();
    EXPECT_EQ(window->list->GetItemCount(), 0);

    // Row 0 is removed.txt, the first file added.
    remove_row(0);
    fs::remove(missing.path);
    notices_.busy_texts.clear();
    click(main_window->refresh_button);
    settle();
    EXPECT_EQ(window->list->GetItemCount(), 2);  // it followed both commands
    log->errors.clear();                         // the missing file told
    // A folder a person moved into the versions folder.
    fs::create_directories(versions_folder / "moved");
    write_bytes(versions_folder / "moved" / "moved (Version no.1) .odt", "moved v1");
    // A folder moved in by hand is no command of the program, so the list is asked to read the
    // folders again.
    window->show_files();

    ASSERT_EQ(window->list->GetItemCount(), 3);
    long row = row_named(window, "removed.txt");
    ASSERT_GE(row, 0);
    std::vector<std::string> texts = gone_row(window, row);
    EXPECT_EQ(texts[1], display_text(user_folder).utf8_string());
    // The time expected is that of version 2, the last one: nanoseconds are divided down to whole
    // seconds, then formatted in the locale's own style, so the test holds in any locale.
    EXPECT_EQ(texts[2], wxDateTime(static_cast<time_t>(disk().stamp(version_file_path(removed, 2)).modified_ns /
                                                       1'000'000'000))
                            .Format("%x %X")
                            .utf8_string());
    EXPECT_EQ(texts[3], "2");
    // The missing file's last known state became a version.
    EXPECT_EQ(gone_row(window, row_named(window, "missing.txt"))[3], "2");
    // The name is put together from the folder's name, "moved", and the extension of the version
    // inside it, ".odt".
    long moved = row_named(window, "moved.odt");
    ASSERT_GE(moved, 0);
    EXPECT_THAT(gone_row(window, moved)[1], HasSubstr("not known"));

    // Nothing selected: nothing to press.
    EXPECT_THAT(enabled(window), ElementsAre(false, false, false));
    select(window, row);  // its file is still there
    // Restore is off because it would meet the file still at its path; Monitor Again is on for the
    // same reason. For missing.txt the two swap, and for the moved folder both are off, since no
    // old path is known.
    EXPECT_THAT(enabled(window), ElementsAre(true, false, true));
    EXPECT_FALSE(window->reason_text->IsShown());
    select(window, row_named(window, "missing.txt"));
    EXPECT_THAT(enabled(window), ElementsAre(true, true, false));
    select(window, moved);
    EXPECT_THAT(enabled(window), ElementsAre(true, false, false));
    EXPECT_TRUE(window->reason_text->IsShown());
    EXPECT_THAT(window->reason_text->GetLabel().utf8_string(), HasSubstr("does not know where"));

    // Its history: Open and Save a Copy, no Restore.
    click(window->versions_button);
    settle();
    // With no known folder, the history window is looked up by the bare file name.
    HistoryFrame* history = history_window_for(fs::path("moved.odt"));
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->restore_button->IsShown());
    history->select_rows({1});
    settle();
    EXPECT_TRUE(history->save_button->IsEnabled());
    click(history->open_button);
    EXPECT_THAT(desktop.opened_bytes, ElementsAre("moved v1"));
    history->Close(true);
    EXPECT_THAT(errors(), IsEmpty());
    window->Close(true);
    settle();
}

TEST_F(gone_files_window_test, restore_to_its_old_place_asks_then_puts_it_back_monitored_with_its_versions)
{
    monitored_file record = monitor("report.txt", 2);
    fs::remove(record.path);
    // The Refresh finds the file gone, keeps its last state "now" as version 3 and stops
    // monitoring it. That is why the question below names version 3 although two were set up.
    click(main_window->refresh_button);
    settle();
    ASSERT_EQ(main_window->list->GetItemCount(), 0);
    log->errors.clear();  // the missing file told
    GoneFilesFrame* window = show_gone_files_window();
    settle();
    select(window, 0);

    // Cancel changes nothing.
    std::string question;
    wxTEST_DIALOG(click(window->restore_button), answer_change(&question, false));
    EXPECT_FALSE(fs::exists(record.path));
    EXPECT_THAT(question, HasSubstr("Put version 3 of "));
    EXPECT_THAT(question, HasSubstr(record.path.string()));

    // The history open from here offers Restore once the file is back.
    click(window->versions_button);
    settle();
    // This window stays open across the restore, so the check further down shows that an open
    // history gets its Restore button back.
    HistoryFrame* history = history_window_for(record.path);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->restore_button->IsShown());

    select(window, 0);
    wxTEST_DIALOG(click(window->restore_button), answer_change(&question, true));
    settle();
    EXPECT_EQ(read_bytes(record.path), "now");  // the last state the file had
    ASSERT_THAT(catalogue->files, SizeIs(1));
    EXPECT_EQ(catalogue->files[0].version_count, 3);
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_EQ(row_texts(0)[3], "3");
    EXPECT_EQ(window->list->GetItemCount(), 0);
    EXPECT_TRUE(history->restore_button->IsShown());
    // The store has one count per line, and with a single monitored file the whole content is "3".
    EXPECT_EQ(read_bytes(total_versions_db), "3");
    EXPECT_THAT(errors(), IsEmpty());
    history->Close(true);
    window->Close(true);
    settle();
}

TEST_F(gone_files_window_test, monitor_again_takes_the_file_back_at_its_path_and_numbering_goes_on)
{
    monitored_file record = monitor("plan.txt", 2);
    remove_row(0);
    GoneFilesFrame* window = show_gone_files_window();
    settle();
    fs::remove(record.path);
    // The file was deleted outside the program, so the list must be read again before the buttons
    // can change from Monitor Again to Restore.
    window->show_files();
    select(window, 0);
    EXPECT_THAT(enabled(window), ElementsAre(true, true, false));

    // Another program puts a file there: Restore may no longer go ahead.
    write_bytes(record.path, "a new plan");
    window->show_files();
    // No row is selected again here: the selection has to survive show_files for any button to be
    // enabled.
    EXPECT_THAT(enabled(window), ElementsAre(true, false, true));
    click(window->monitor_button);
    settle();
    ASSERT_THAT(catalogue->files, SizeIs(1));
    // Taking the file back makes no version by itself. The count stays at 2, so the next capture
    // gets number 3.
    EXPECT_EQ(catalogue->files[0].version_count, 2);
    EXPECT_EQ(read_bytes(record.path), "a new plan");
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_EQ(window->list->GetItemCount(), 0);

    write_bytes(record.path, "edited");
    // An explicit time makes the edit differ from the earlier write even if both happen within one
    // tick of the file system's clock.
    set_write_time(record.path, 1'900'000'000);
    click(main_window->refresh_button);
    settle();
    // A capture keeps the state before the change, so version 3 holds "a new plan" and not
    // "edited".
    EXPECT_EQ(read_bytes(version_file_path(catalogue->files[0], 3)), "a new plan");
    EXPECT_THAT(errors(), IsEmpty());
    window->Close(true);
    settle();
}

TEST_F(gone_files_window_test, a_right_click_below_the_rows_offers_it)
{
    monitor("plan.txt", 0);
    main_window->Show();
    main_window->Raise();
    settle();
    bool menu_shown = false;
    // Bound before the click, because an open menu takes over the input. The keys are queued from
    // the menu's own opening event and so reach the menu, not the list.
    main_window->list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        menu_shown = true;
        event.Skip();
        // Up from no item lands on the last one (Settings…): once more is
        // the one above it.
        wxTheApp->CallAfter([] {
            wxUIActionSimulator keys;
            keys.Char(WXK_UP);
            keys.Char(WXK_UP);
            keys.Char(WXK_RETURN);
        });
    });
    wxRect list_area = main_window->list->GetScreenRect();
    wxUIActionSimulator mouse;
    // Half way across and 20 pixels above the bottom edge: with a single row at the top, this
    // point lies on the empty part of the list.
    mouse.MouseMove(list_area.GetLeft() + list_area.GetWidth() / 2, list_area.GetBottom() - 20);
    settle();
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(wait_until([] { return gone_files_window() != nullptr; }));
    EXPECT_TRUE(menu_shown);
    // Shows that the command came from the menu for the empty area, which works without a selected
    // row.
    EXPECT_FALSE(main_window->list->has_selection);  // no row was clicked
    gone_files_window()->Close(true);
    settle();
}
