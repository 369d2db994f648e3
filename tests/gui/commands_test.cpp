// The main window's commands: Add File, Remove File, Refresh and About, with
// their messages and what they leave in the list and the store files.
#include "disk.h"
#include "gui_test.h"
#include "names.h"
#include "program_paths.h"
#include "session.h"

#include <wx/filename.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Compared with ElementsAre as one whole message, so a change of wording or spacing in the program
// has to be made here too, including the space that joins the two literals.
const char* const clash_text =
    "This file is already present in the Orlendax folder. Please delete or move it to another location before "
    "trying to add the same file.";
const char* const select_first_text = "Select a file from the list first then press this button!";
// Unlike the two texts above, this one is expected in a message box through expect_message, not
// among the logged errors.
const char* const removed_text = "This file is no longer monitored but would still exist in the Orlendax folder.";

// A disk on which chosen steps fail the way a full disk does.
class failing_disk : public file_system {
public:
    // Both flags are read at each call, so a test can switch a failure on or off while this disk
    // stays installed.
    bool fail_copies = false;
    // Covers the flushed and the unflushed write alike, so a save fails whichever of the two it
    // goes through.
    bool fail_writes = false;

    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        // Throws before the real copy starts, so a failed copy creates nothing at `to`.
        if (fail_copies)
            throw fs::filesystem_error("copy", from, to, no_space());
        return file_system::copy_new_file(from, to);
    }
    void write_file(const fs::path& path, const std::string& bytes) override
    {
        if (fail_writes)
            throw fs::filesystem_error("write", path, no_space());
        file_system::write_file(path, bytes);
    }
    void write_file_unflushed(const fs::path& path, const std::string& bytes) override
    {
        if (fail_writes)
            throw fs::filesystem_error("write", path, no_space());
        file_system::write_file_unflushed(path, bytes);
    }

private:
    // The generic category turns ENOSPC into "No space left on device", the text the tests look
    // for in the reported error.
    static boost::system::error_code no_space() { return {ENOSPC, boost::system::generic_category()}; }
};

// Answers the About box and keeps every text it shows.
class read_about_box : public wxExpectModalBase<wxGenericAboutDialog, read_about_box> {
public:
    // The results are mutable because OnInvoked is const; the test reads them from its own object
    // once wxTEST_DIALOG is done.
    mutable std::string title;
    mutable std::vector<std::string> texts;
    mutable bool has_picture = false;
    mutable bool has_window_icon = false;

protected:
    // Runs in place of the modal loop. Everything is copied out of the dialog here, while it
    // exists, and the returned wxID_OK is what the caller gets as the user's answer.
    int OnInvoked(wxGenericAboutDialog* dialog) const override
    {
        title = dialog->GetTitle().utf8_string();
        has_window_icon = !dialog->GetIcons().IsEmpty();
        collect(dialog);
        return wxID_OK;
    }

private:
    void collect(wxWindow* window) const
    {
        // GetChildren gives direct children alone, so controls nested in panels are reached by the
        // recursion at the end of the loop.
        for (wxWindow* child : window->GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                texts.push_back(text->GetLabel().utf8_string());
            // Keeps the address behind the link, not its label: the About test turns that address
            // back into a file name.
            if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child))
                texts.push_back(link->GetURL().utf8_string());
            if (dynamic_cast<wxStaticBitmap*>(child) != nullptr)
                has_picture = true;
            collect(child);
        }
    }
};

// Starts the program afresh for each test. A test begins either with add_file, which goes through
// the button and the dialog, or with monitor, which puts files straight into the catalogue;
// `faulty` has no effect until a test passes it to set_disk.
class commands_test : public gui_test {
protected:
    void SetUp() override
    {
        gui_test::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // program would be started for a skipped test.
        if (!IsSkipped())
            start_running();
    }
    void TearDown() override
    {
        // `faulty` is a member and dies with the fixture, so the pointer to it is withdrawn first.
        // This is done for every test, also those that never installed it.
        set_disk(nullptr);
        gui_test::TearDown();
    }

    void add_file(const fs::path& file)
    {
        // The chooser answers the file dialog with `file`; a message the command logs is left for
        // the caller to check through errors().
        choose_file chooser(file);
        wxTEST_DIALOG(click(main_window->add_button), chooser);
    }
    // Monitors the files without the dialog, as an earlier session would have.
    void monitor(const std::vector<fs::path>& files)
    {
        // Adding to the catalogue touches neither the list control nor the store files, hence the
        // fill_list and save_catalogue that follow.
        for (const fs::path& file : files)
            catalogue->add_file(file);
        main_window->fill_list();
        save_catalogue(catalogue->files);
    }
    // Raw bytes, so line ends count: two files read as the first path, store_line_end, the second
    // path, with no line end after the last.
    std::string stored_paths() const { return read_bytes(file_path_db); }
    // What the list control itself holds (and paints): a selected or a
    // focused row. The control keeps both by row number.
    bool control_marks_a_row() const
    {
        // `has_selection` is the list's own flag and could be false while the control still marks
        // a row, so the control is asked directly. Starting from -1 makes the search include row
        // 0.
        MyListCtrl* list = main_window->list;
        return list->GetSelectedItemCount() > 0 ||
               list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED) != -1;
    }
    // The rows as the catalogue says they should read.
    std::vector<std::vector<std::string>> rows_of_catalogue() const
    {
        // The first column is the position plus one, not something a record holds: with a, b and c
        // listed, removing b turns c's "3" into "2".
        std::vector<std::vector<std::string>> rows;
        for (size_t n = 0; n < catalogue->files.size(); ++n) {
            const monitored_file& record = catalogue->files[n];
            rows.push_back({std::to_string(n + 1), record.path.filename().string(), record.path.string(),
                            std::to_string(record.version_count)});
        }
        return rows;
    }

    failing_disk faulty;
};

}  // namespace

// Follows one file through the whole command: what the dialog was asked for, then the row, the
// version folder, the two store files and the cleared selection.
TEST_F(commands_test, add_file_lists_it_with_no_versions_and_saves)
{
    fs::path plan = make_file("work/plan.txt", "first draft");
    choose_file chooser(plan);
    wxTEST_DIALOG(click(main_window->add_button), chooser);

    EXPECT_EQ(chooser.message, "Choose a file");
    EXPECT_EQ(chooser.directory, chooser_start_folder("c:\\"));
    // Every file, as the toolkit's dialog spells its default pattern.
    wxFileDialog every_file(main_window, "", "", "", wxFileSelectorDefaultWildcardStr);
    // `every_file` is never shown; it is built just so that its wildcard can be compared with the
    // one the command's dialog had.
    EXPECT_EQ(chooser.wildcard, every_file.GetWildcard());
    EXPECT_TRUE(chooser.style & wxFD_OPEN);
    EXPECT_FALSE(chooser.style & wxFD_MULTIPLE);

    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "plan.txt", plan.string(), "0")));
    EXPECT_TRUE(fs::is_directory(versions_folder / "plan"));
    // The copy taken on adding. It keeps the content as it was then, which is what a later Refresh
    // is expected to file as version 1 once plan.txt has changed.
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan.~"), "first draft");
    EXPECT_EQ(stored_paths(), plan.string());
    EXPECT_EQ(read_bytes(total_versions_db), "0");
    EXPECT_FALSE(main_window->list->has_selection);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(commands_test, add_file_cancelled_changes_nothing)
{
    wxTEST_DIALOG(click(main_window->add_button), wxExpectModal<wxFileDialog>("", wxID_CANCEL));
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_TRUE(catalogue->files.empty());
    // Cancelling must not even write an empty store: the file is still absent, as it was before
    // the click.
    EXPECT_FALSE(fs::exists(file_path_db));
    EXPECT_THAT(errors(), IsEmpty());
}

// A clash can come from two sides, and each is tested without the other: "left over" is a folder
// with no record, and later plan.txt is a record whose folder is gone.
TEST_F(commands_test, add_file_refuses_every_name_that_clashes)
{
    fs::path plan = make_file("work/plan.txt", "a");
    add_file(plan);
    ASSERT_THAT(errors(), IsEmpty());
    fs::create_directories(versions_folder / "left over");  // a folder the user made

    const fs::path clashes[] = {
        plan,                                       // the same file again
        make_file("other/plan.txt", "b"),           // same name elsewhere
        make_file("work/plan.doc", "c"),            // same stem, other extension
        make_file("work/left over.txt", "e"),       // a folder of that name is there
    };
    for (const fs::path& file : clashes) {
        // Cleared in each round, so that ElementsAre proves exactly one message for this file and
        // not one left from the round before.
        log->errors.clear();
        add_file(file);
        EXPECT_THAT(errors(), ElementsAre(clash_text)) << file;
    }
    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "plan.txt", plan.string(), "0")));
    EXPECT_EQ(stored_paths(), plan.string());

    // The folder deleted by hand still belongs to plan.txt.
    fs::remove_all(versions_folder / "plan");
    // With the folder gone, the clash over the stem "plan" can be found in the catalogue alone.
    log->errors.clear();
    add_file(make_file("notes/plan.md", "f"));
    EXPECT_THAT(errors(), ElementsAre(clash_text));

    // Names that cannot have a folder of their own are told why.
    write_bytes(versions_folder / "left over" / "mine.txt", "i");
    // The stem of "...txt" is "..", so its version folder would be the parent of the Orlendax
    // folder. The second file exists and has a usable name, but its place rules it out.
    const std::pair<fs::path, std::string> refused[] = {
        {make_file("work/...txt", "g"), "nothing but dots"},
        {versions_folder / "left over" / "mine.txt", "lies inside the Orlendax folder"},
    };
    for (const auto& [file, told] : refused) {
        log->errors.clear();
        add_file(file);
        // An ASSERT, because the next line reads errors()[0], which an empty list does not have.
        ASSERT_EQ(errors().size(), 1u) << file;
        EXPECT_THAT(errors()[0], HasSubstr(told)) << file;
    }
    EXPECT_THAT(all_rows(), SizeIs(1));
}

TEST_F(commands_test, add_file_names_without_extension_or_with_several_dots)
{
    fs::path readme = make_file("work/README", "r");
    fs::path archive = make_file("work/archive.tar.gz", "z");
    fs::path profile = make_file("work/.profile", "p");
    add_file(readme);
    add_file(archive);
    add_file(profile);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_TRUE(fs::is_directory(versions_folder / "README"));
    // Just the last extension is dropped: "archive.tar.gz" gives the folder "archive.tar".
    EXPECT_TRUE(fs::is_directory(versions_folder / "archive.tar"));
    // The leading dot of ".profile" does not start an extension, so the whole name serves as the
    // stem for both the folder and the copy.
    EXPECT_EQ(read_bytes(versions_folder / ".profile" / ".profile.~"), "p");
    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "README", readme.string(), "0"),
                                        ElementsAre("2", "archive.tar.gz", archive.string(), "0"),
                                        ElementsAre("3", ".profile", profile.string(), "0")));
}

TEST_F(commands_test, add_file_that_cannot_be_copied_is_reported_and_leaves_nothing)
{
    fs::path odd = make_file("work/100% sure %s.txt", "x");
    set_disk(&faulty);
    faulty.fail_copies = true;
    add_file(odd);

    ASSERT_EQ(errors().size(), 1u);
    // Plain text: the "%" of the name is shown as it is.
    EXPECT_THAT(errors()[0], HasSubstr("Could not add \"" + odd.string() + "\""));
    EXPECT_THAT(errors()[0], HasSubstr("No space left on device"));
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_TRUE(catalogue->files.empty());
    // A folder left behind would turn the retry below into a clash, just as the folder "left over"
    // does in the clash test.
    EXPECT_FALSE(fs::exists(versions_folder / "100% sure %s"));
    EXPECT_FALSE(fs::exists(file_path_db));

    // Once the disk has room again the same file can be added.
    faulty.fail_copies = false;
    log->errors.clear();
    add_file(odd);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
}

TEST_F(commands_test, add_file_whose_list_cannot_be_saved_keeps_list_and_catalogue_together)
{
    fs::path plan = make_file("work/plan.txt", "a");
    set_disk(&faulty);
    // Copies still succeed here, so the file gets as far as the catalogue and the failure comes
    // when the list is saved.
    faulty.fail_writes = true;
    add_file(plan);

    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("No space left on device"));
    // The file stays monitored although it could not be stored. What matters is that the catalogue
    // and the list agree, with one entry each.
    EXPECT_EQ(catalogue->files.size(), 1u);
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_FALSE(fs::exists(file_path_db));  // no half-written store
}

TEST_F(commands_test, remove_file_without_selection_asks_for_one)
{
    monitor({make_file("a.txt", "a")});
    click(main_window->remove_button);
    EXPECT_THAT(errors(), ElementsAre(select_first_text));
    EXPECT_EQ(catalogue->files.size(), 1u);

    // A row number from before a refill counts as no selection.
    log->errors.clear();
    main_window->list->has_selection = true;
    // Rows count from 0, so with one file the only valid row is 0. The flag says something is
    // selected, yet the command must still check the number against the catalogue before removing.
    main_window->list->selected_row = 1;
    click(main_window->remove_button);
    EXPECT_THAT(errors(), ElementsAre(select_first_text));
    EXPECT_EQ(catalogue->files.size(), 1u);
}

TEST_F(commands_test, remove_file_drops_the_selected_row_and_keeps_its_versions)
{
    fs::path a = make_file("a.txt", "a"), b = make_file("b.txt", "b"), c = make_file("c.txt", "c");
    monitor({a, b, c});
    // Row 1 is b.txt, the one shown with the number "2".
    select_row(1);
    ASSERT_TRUE(main_window->list->has_selection);

    wxTEST_DIALOG(click(main_window->remove_button), expect_message(removed_text, "Orlendax"));

    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "a.txt", a.string(), "0"),
                                        ElementsAre("2", "c.txt", c.string(), "0")));
    EXPECT_EQ(stored_paths(), a.string() + store_line_end + c.string());
    EXPECT_EQ(read_bytes(total_versions_db), std::string("0") + store_line_end + "0");
    // Removal ends the monitoring and deletes nothing: the user's file and its copy both stay.
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(versions_folder / "b" / "b.~"));
    EXPECT_THAT(errors(), IsEmpty());

    // Nothing is selected after the removal: a second press removes nothing.
    click(main_window->remove_button);
    EXPECT_THAT(errors(), ElementsAre(select_first_text));
    EXPECT_EQ(catalogue->files.size(), 2u);
}

TEST_F(commands_test, removing_the_only_file_saves_an_empty_list)
{
    monitor({make_file("a.txt", "a")});
    select_row(0);
    wxTEST_DIALOG(click(main_window->remove_button), expect_message(removed_text, "Orlendax"));
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    // monitor() had stored the path of a.txt, so an empty store shows that the removal was saved.
    EXPECT_EQ(stored_paths(), "");
}

TEST_F(commands_test, refresh_captures_changed_files_and_drops_missing_ones)
{
    fs::path plan = make_file("plan.txt", "old"), gone = make_file("gone.txt", "g"), same = make_file("same.txt", "s");
    // Set before monitor(), so that the record starts from this known time and not from the moment
    // the test ran.
    set_write_time(plan, 1'000'000'000);
    monitor({plan, gone, same});
    write_bytes(plan, "new");
    // Writing the file moves its time to the present, so the fixed time, 100 later than the
    // recorded one, has to be set after the write.
    set_write_time(plan, 1'000'000'100);
    fs::remove(gone);

    click(main_window->refresh_button);

    // Version 1 holds the content from before the change, not the content Refresh found.
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan (Version no.1) .txt"), "old");
    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "plan.txt", plan.string(), "1"),
                                        ElementsAre("2", "same.txt", same.string(), "0")));
    // One message, for the missing file; capturing plan.txt logs none.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr(gone.string()));
    EXPECT_EQ(stored_paths(), plan.string() + store_line_end + same.string());
    EXPECT_EQ(read_bytes(total_versions_db), std::string("1") + store_line_end + "0");
}

TEST_F(commands_test, refresh_on_a_failing_disk_keeps_list_and_catalogue_together)
{
    fs::path plan = make_file("plan.txt", "old");
    set_write_time(plan, 1'000'000'000);
    monitor({plan});
    write_bytes(plan, "new");
    set_write_time(plan, 1'000'000'100);
    set_disk(&faulty);
    // Switched on after monitor(), which needs a working disk to take its copy and save the list.
    faulty.fail_copies = faulty.fail_writes = true;

    click(main_window->refresh_button);

    EXPECT_THAT(errors(), Contains(HasSubstr("No space left on device")));
    // The row count has to match before the loop reads rows by record number. The test leaves open
    // which version count a failed Refresh ends with, as long as the list shows the same one.
    ASSERT_EQ(main_window->list->GetItemCount(), static_cast<int>(catalogue->files.size()));
    for (size_t n = 0; n < catalogue->files.size(); ++n)
        EXPECT_EQ(row_texts(n)[3], std::to_string(catalogue->files[n].version_count));
}

TEST_F(commands_test, every_refill_clears_the_selection)
{
    fs::path a = make_file("a.txt", "a"), b = make_file("b.txt", "b");
    monitor({a, b});
    // Gives true if a selection outlives the command, in the list's flag or in the control itself.
    auto selection_after = [&](const std::function<void()>& command) {
        select_row(1);
        // Without a selection to begin with, a false result would prove nothing about the command.
        EXPECT_TRUE(main_window->list->has_selection);
        command();
        settle();
        return main_window->list->has_selection || control_marks_a_row();
    };
    // The order keeps row 1 valid throughout: Refresh leaves a and b, Add File makes it a, b and
    // c, and Remove File then takes b.
    EXPECT_FALSE(selection_after([&] { click(main_window->refresh_button); })) << "Refresh";
    EXPECT_FALSE(selection_after([&] { add_file(make_file("c.txt", "c")); })) << "Add File";
    EXPECT_FALSE(selection_after([&] {
        wxTEST_DIALOG(click(main_window->remove_button), expect_message(removed_text, "Orlendax"));
    })) << "Remove File";
    EXPECT_THAT(errors(), IsEmpty());

    // Selecting, Refresh, then Remove File: the selection is gone.
    select_row(0);
    click(main_window->refresh_button);
    click(main_window->remove_button);
    EXPECT_THAT(errors(), ElementsAre(select_first_text));
}

TEST_F(commands_test, removal_clears_the_row_in_the_control_and_the_rows_follow_the_catalogue)
{
    fs::path a = make_file("a.txt", "a"), b = make_file("b.txt", "b"), c = make_file("c.txt", "c");
    monitor({a, b, c});
    // Changed in memory alone, so the list has to be refilled to show it.
    catalogue->files[2].version_count = 1234567;  // plain decimal, no grouping
    main_window->fill_list();
    select_row(1);
    ASSERT_TRUE(main_window->list->has_selection);
    ASSERT_EQ(main_window->list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);

    wxTEST_DIALOG(click(main_window->remove_button), expect_message(removed_text, "Orlendax"));
    settle();

    // Row 1 now shows c.txt, which the user never selected.
    ASSERT_EQ(all_rows().size(), 2u);
    EXPECT_EQ(all_rows(), rows_of_catalogue());
    EXPECT_THAT(all_rows()[1], ElementsAre("2", "c.txt", c.string(), "1234567"));
    EXPECT_FALSE(main_window->list->has_selection);
    // The control keeps its marks by row number, so what was set for b.txt would otherwise pass to
    // c.txt, which has moved into row 1.
    EXPECT_EQ(main_window->list->GetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED), 0);
    EXPECT_FALSE(control_marks_a_row());

    // Selecting that row again is a new selection, reported as one.
    select_row(1);
    // Had the control still held row 1 as selected, selecting it would change nothing, no event
    // would come and the flag would stay false.
    EXPECT_TRUE(main_window->list->has_selection);
    EXPECT_EQ(main_window->list->selected_row, 1);
}

TEST_F(commands_test, rows_past_the_last_record_read_nothing_until_the_refill)
{
    // The engine drops records and may repaint (its busy message) before the
    // command refills the list.
    fs::path a = make_file("a.txt", "a"), b = make_file("b.txt", "b");
    monitor({a, b});
    // The catalogue now has one record while the control still counts two rows, so painting asks
    // for the texts of a row with no record behind it.
    catalogue->files.pop_back();
    main_window->list->Refresh();
    // Refresh only marks the list for painting; Update paints at once, while the record is
    // missing.
    main_window->list->Update();

    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "a.txt", a.string(), "0"), ElementsAre("", "", "", "")));
    main_window->fill_list();
    EXPECT_EQ(all_rows(), rows_of_catalogue());
}

TEST_F(commands_test, clicking_rows_and_empty_space_tracks_the_selection)
{
    monitor({make_file("a.txt", "a"), make_file("b.txt", "b")});
    main_window->Raise();
    settle();
    MyListCtrl* list = main_window->list;
    wxRect second;
    ASSERT_TRUE(list->GetItemRect(1, second));

    wxUIActionSimulator user;
    // GetItemRect answers in the list's own coordinates and the simulator takes screen
    // coordinates, hence ClientToScreen. The point is 30 pixels in from the row's left edge,
    // halfway down.
    user.MouseMove(list->ClientToScreen(second.GetPosition() + wxPoint(30, second.height / 2)));
    settle();
    user.MouseClick();
    settle();
    EXPECT_TRUE(list->has_selection);
    EXPECT_EQ(list->selected_row, 1);

    // This point has to lie below both rows and still inside the list, so it depends on the size
    // of the window.
    user.MouseMove(list->ClientToScreen(wxPoint(200, 350)));  // below the last row
    settle();
    user.MouseClick();
    settle();
    EXPECT_FALSE(list->has_selection);
}

TEST_F(commands_test, about_box_names_the_program_and_changes_nothing)
{
    monitor({make_file("a.txt", "a")});
    select_row(0);
    std::string stored = stored_paths();

    read_about_box about;
    wxTEST_DIALOG(click(main_window->about_button), about);

    EXPECT_EQ(about.title, "About Orlendax");
    EXPECT_THAT(about.texts, Contains("Orlendax 1.3"));
    EXPECT_THAT(about.texts, Contains("Simple File Version Control"));
    // The link's address opens the user guide (layout_test: its label).
    auto address = std::find_if(about.texts.begin(), about.texts.end(),
                                [](const std::string& text) { return text.rfind("file://", 0) == 0; });
    // The lines below dereference `address`, so the test must stop here if no link was found.
    ASSERT_NE(address, about.texts.end());
    EXPECT_TRUE(wxFileExists(wxFileName::URLToFileName(wxString::FromUTF8(*address)).GetFullPath())) << *address;
    EXPECT_THAT(about.texts, Contains(HasSubstr("The Orlendax developers")));  // the copyright line
    EXPECT_TRUE(about.has_picture);
    EXPECT_TRUE(about.has_window_icon);
    // A refill clears the selection, so one that survives is the evidence.
    EXPECT_TRUE(main_window->list->has_selection);  // the list was not refilled
    EXPECT_EQ(stored_paths(), stored);
}

// Shift+F10 and the Menu key, pressed as a user would: the row menu opens
// for the selected row, or else for the row with the focus.
TEST_F(commands_test, shift_f10_and_the_menu_key_open_the_row_menu)
{
    monitor({make_file("a.txt", "a"), make_file("b.txt", "b"), make_file("c.txt", "c")});
    main_window->Raise();
    MyListCtrl* list = main_window->list;
    list->SetFocus();
    settle();
    int menus_shown = 0;
    list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        ++menus_shown;
        event.Skip();
        // An open menu runs its own event loop and would wait for a user. The queued call runs
        // inside that loop and closes the menu with Escape, so the settle() after the key press
        // can return.
        wxTheApp->CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    });
    struct key_case {
        const char* name;
        int key;
        int modifiers;
    };
    const key_case keys[] = {{"Shift+F10", WXK_F10, wxMOD_SHIFT}, {"Menu", WXK_MENU, wxMOD_NONE}};
    wxUIActionSimulator user;
    for (const key_case& pressed : keys) {
        SCOPED_TRACE(pressed.name);
        // A row selected: its menu.
        select_row(1);
        settle();
        // The count runs on across both keys, so each key is measured from here: one more menu for
        // the selected row, two more after the focused row.
        const int before = menus_shown;
        user.Char(pressed.key, pressed.modifiers);
        settle();
        EXPECT_EQ(menus_shown, before + 1);
        EXPECT_TRUE(list->has_selection);
        EXPECT_EQ(list->selected_row, 1);
        // None selected, the focus on the last row: that row's menu, and it
        // becomes the selected row the menu acts on.
        list->SetItemState(1, 0, wxLIST_STATE_SELECTED);
        list->SetItemState(2, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        settle();
        // The second half means something only if the list has noticed the deselection; otherwise
        // row 1 would still be the one to get the menu.
        ASSERT_FALSE(list->has_selection);
        user.Char(pressed.key, pressed.modifiers);
        settle();
        EXPECT_EQ(menus_shown, before + 2);
        EXPECT_TRUE(list->has_selection);
        EXPECT_EQ(list->selected_row, 2);
    }
    EXPECT_EQ(wxTopLevelWindows.size(), 1u);  // the menu opened no window
}

// The keys beside the buttons, pressed as a user would on a virtual screen.
TEST_F(commands_test, keys_select_rows_and_run_the_commands)
{
    fs::path a = make_file("a.txt", "a");
    monitor({a, make_file("b.txt", "b")});
    main_window->Raise();
    MyListCtrl* list = main_window->list;
    list->SetFocus();
    settle();
    wxUIActionSimulator user;

    // The focus selects nothing; the first Down selects the first row, never
    // the second.
    EXPECT_FALSE(list->has_selection);
    user.Char(WXK_DOWN);
    settle();
    EXPECT_TRUE(list->has_selection);
    EXPECT_EQ(list->selected_row, 0);
    user.Char(WXK_DOWN);
    settle();
    EXPECT_EQ(list->selected_row, 1);
    // Space on the selected row neither moves the selection nor takes it away.
    user.Char(WXK_SPACE);
    settle();
    EXPECT_EQ(list->selected_row, 1);

    // F5 refreshes: a change is captured.
    write_bytes(a, "a, changed");
    // Counted from the recorded time, so that the change is noticed however soon after monitor()
    // the file is rewritten.
    set_write_time(a, catalogue->files[0].write_time + 60);
    user.Char(WXK_F5);
    settle();
    EXPECT_EQ(catalogue->files[0].version_count, 1);

    // Insert and Ctrl+O open the chooser of Add File.
    wxTEST_DIALOG({ user.Char(WXK_INSERT); settle(); }, wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));
    wxTEST_DIALOG({ user.Char('o', wxMOD_CONTROL); settle(); }, wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));

    // Delete, with the list focused, removes the selected file.
    list->SetFocus();
    // The F5 refresh cleared the selection, so a row is selected anew: row 1 is b.txt, which
    // leaves a.txt as the one record.
    select_row(1);
    settle();
    wxTEST_DIALOG({ user.Char(WXK_DELETE); settle(); }, expect_message(removed_text, "Orlendax"));
    ASSERT_EQ(catalogue->files.size(), 1u);
    EXPECT_EQ(catalogue->files[0].path, a);
}
