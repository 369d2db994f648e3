// Start-up and shutdown: single instance, first run through the setup
// window, a normal start with and without a stored list, and what start-up
// says when it cannot go on.
#include "disk.h"
#include "gui_test.h"
#include "names.h"
#include "program_paths.h"
#include "store_format.h"
#include "version_engine.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <set>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using startup_test = gui_test;

// A disk on which no folder can be made at `refused`, as in a folder the
// user may not write to (root writes anywhere, so chmod cannot show it).
class no_folder_here : public file_system {
public:
    explicit no_folder_here(const fs::path& refused) : refused_(refused) {}
    // Refuses one path and passes the rest on to the real disk, so a test can be turned away in
    // one place and go on in another. EACCES in the exception is what makes the program's message
    // end in "Permission denied".
    void create_directory(const fs::path& path) override
    {
        // Paths are compared as they are spelled, not by the folder they lead to, so `refused`
        // must be written just as the program builds it: the chosen folder with "Orlendax" joined
        // on.
        if (path == refused_)
            throw fs::filesystem_error("create_directory", path, {EACCES, boost::system::generic_category()});
        file_system::create_directory(path);
    }

private:
    fs::path refused_;
};

}  // namespace

// With no store written beforehand, start_program() succeeds but goes no further than the setup
// window. The checks come in two halves: what the click settles at once, and what exists after
// settle() has let the window be destroyed.
TEST_F(startup_test, first_run_asks_for_the_folder_then_starts)
{
    ASSERT_TRUE(start_program());
    ASSERT_NE(setup_window, nullptr);
    EXPECT_TRUE(setup_window->IsShown());
    EXPECT_EQ(main_window, nullptr);
    EXPECT_FALSE(catalogue);
    EXPECT_FALSE(fs::exists(data_folder));

    fs::path place = root / "place";
    fs::create_directories(place);
    // Kept in a variable, not made inside wxTEST_DIALOG, because the message the folder dialog was
    // opened with is read from it afterwards.
    choose_folder chooser(place);
    wxTEST_DIALOG(click(setup_window->choose_button), chooser);
    EXPECT_EQ(chooser.message, "Select Location for Orlendax folder");
    // The click alone records the choice. The main window, the catalogue and homefolder_db are
    // checked after settle(), since they wait for the setup window to go.
    EXPECT_TRUE(folder_chosen);
    EXPECT_EQ(home_folder, place / "Orlendax");

    settle();  // the setup window is destroyed, and its destruction starts the run
    EXPECT_EQ(setup_window_count(), 0);
    EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(place / "Orlendax"));
    EXPECT_TRUE(fs::is_directory(place / "Orlendax"));
    ASSERT_NE(main_window, nullptr);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_NE(tray_icon, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(startup_test, setup_cancel_then_choose_again)
{
    ASSERT_TRUE(start_program());
    // wxTEST_DIALOG runs the click and answers the modal dialog it opens, here with Cancel.
    // Without such an answer the dialog would wait for a person and the test would hang.
    wxTEST_DIALOG(click(setup_window->choose_button), wxExpectDismissableModal<wxDirDialog>(wxID_CANCEL));
    EXPECT_FALSE(folder_chosen);
    EXPECT_EQ(setup_window_count(), 1);

    // A folder given with its final separator gets no doubled one.
    fs::create_directories(root / "place");
    // preferred_separator is a wide character on Windows, so it is cast to char before it can be
    // added to a std::string.
    choose_folder chooser((root / "place").string() + static_cast<char>(fs::path::preferred_separator));
    wxTEST_DIALOG(click(setup_window->choose_button), chooser);
    // Compared as strings on purpose: comparing two paths goes element by element and takes
    // "place//Orlendax" and "place/Orlendax" as equal, which would hide a doubled separator.
    EXPECT_EQ(home_folder.string(), (root / "place" / "Orlendax").string());
}

TEST_F(startup_test, setup_refuses_the_data_folders_parent_and_asks_again)
{
    ASSERT_TRUE(start_program());
    fs::path parent = data_folder.parent_path();
    // The parent has to exist to be picked in a folder dialog; the data folder below it is not
    // made here.
    fs::create_directories(parent);

    wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(parent));
    settle();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("data folder of Orlendax"));
    EXPECT_THAT(errors()[0], HasSubstr("\nPlease choose another folder"));
    EXPECT_FALSE(folder_chosen);
    EXPECT_EQ(setup_window_count(), 1);  // still there for another choice
    EXPECT_FALSE(fs::exists(homefolder_db));
}

TEST_F(startup_test, setup_refuses_a_folder_where_the_versions_folder_cannot_be_made)
{
    ASSERT_TRUE(start_program());
    fs::path locked = root / "locked", place = root / "place";
    fs::create_directories(locked);
    fs::create_directories(place);
    // Only the folder inside `locked` is refused. The second choice, `place`, goes through the
    // same disk and succeeds.
    no_folder_here refusing(locked / "Orlendax");
    set_disk(&refusing);
    // The catalogue made below outlives this disk: the ordinary disk is
    // back before it goes, whichever way the test ends.
    struct ordinary_disk_again {
        // Declared after `refusing`, so it is destroyed first: the ordinary disk is back while the
        // refusing one still exists. A destructor also runs when a failed ASSERT returns early,
        // which a plain call at the end of the test would miss.
        ~ordinary_disk_again() { set_disk(nullptr); }
    } ordinary_disk_again;

    wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(locked));
    settle();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("\"" + (locked / "Orlendax").string() + "\": Permission denied"));
    EXPECT_EQ(errors()[0].find('\n'), errors()[0].find("\nPlease choose another folder"));  // advice below
    EXPECT_FALSE(folder_chosen);
    EXPECT_EQ(setup_window_count(), 1);  // still there for another choice
    // The disk refuses just the one path, so a data folder made ahead of the refusal would really
    // be there and show up here.
    EXPECT_FALSE(fs::exists(data_folder));
    EXPECT_FALSE(fs::exists(locked / "Orlendax"));

    wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(place));
    settle();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(place / "Orlendax"));
}

TEST_F(startup_test, closing_setup_without_a_folder_writes_nothing)
{
    ASSERT_TRUE(start_program());
    setup_window->Close();
    settle();
    EXPECT_EQ(setup_window_count(), 0);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_FALSE(catalogue);
    EXPECT_FALSE(fs::exists(data_folder));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(startup_test, chosen_folder_with_an_orlendax_folder_is_reused)
{
    fs::path place = root / "place";
    fs::create_directories(place / "Orlendax" / "notes");
    write_bytes(place / "Orlendax" / "notes" / "notes (Version no.1) .txt", "kept");
    ASSERT_TRUE(start_program());
    wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(place));
    settle();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(read_bytes(place / "Orlendax" / "notes" / "notes (Version no.1) .txt"), "kept");
}

TEST_F(startup_test, start_without_a_stored_list_shows_an_empty_list)
{
    write_store();
    ASSERT_TRUE(start_program());
    EXPECT_EQ(setup_window, nullptr);
    ASSERT_NE(main_window, nullptr);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    ASSERT_TRUE(catalogue);
    EXPECT_TRUE(catalogue->files.empty());
    EXPECT_TRUE(fs::is_directory(versions_folder));
    EXPECT_NE(tray_icon, nullptr);
    // Starting with an empty list does not itself write a list file.
    EXPECT_FALSE(fs::exists(file_path_db));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(startup_test, start_with_a_stored_list_shows_it)
{
    fs::path a = make_file("a.txt", "a"), b = make_file("docs/b", "b");
    // The counts pair with the files by position: three versions for a.txt, none for b. The rows
    // below show them as text in the last column, after the row number counted from 1, the file's
    // name and its full path.
    write_store({a, b}, {3, 0});
    ASSERT_TRUE(start_program());
    ASSERT_NE(main_window, nullptr);
    EXPECT_THAT(all_rows(), ElementsAre(ElementsAre("1", "a.txt", a.string(), "3"),
                                        ElementsAre("2", "b", b.string(), "0")));
    EXPECT_FALSE(main_window->list->has_selection);
    EXPECT_EQ(read_bytes(versions_folder / "a" / "a.~"), "a");
}

TEST_F(startup_test, a_save_cut_short_by_a_crash_is_finished_before_loading)
{
    fs::path a = make_file("a.txt", "a"), b = make_file("b.txt", "b");
    write_store({a}, {0});
    // The stored list names a.txt alone, while the .new files name both files. Two rows at the end
    // show that the start put the .new files in force; one row would mean it had loaded the old
    // list.
    write_bytes(data_folder / "file_path.db.new", a.string() + "\n" + b.string());
    write_bytes(data_folder / "total_versions.db.new", "0\n0");
    write_bytes(data_folder / "catalogue.commit", "");
    ASSERT_TRUE(start_program());
    EXPECT_EQ(main_window->list->GetItemCount(), 2);
}

TEST_F(startup_test, stored_versions_folder_that_cannot_be_made_offers_the_setup_window)
{
    write_bytes(root / "blocker", "not a folder");
    // Set before write_store(), so that the stored home folder is the one that cannot be made: its
    // parent is a plain file.
    versions_folder = root / "blocker" / "Orlendax";
    // The system's own words for a folder that cannot be made under a file
    // ("Not a directory" on Linux).
    boost::system::error_code under_a_file;
    fs::create_directory(versions_folder, under_a_file);
    ASSERT_TRUE(under_a_file);
    const std::string reason_under_a_file = under_a_file.message();
    // The order matters. Closing the setup window leaves no window and no catalogue, so the
    // program can be started again; the other pass ends with a main window open, which the checks
    // after a start would trip over.
    for (bool choose_another : {false, true}) {
        SCOPED_TRACE(choose_another ? "another place chosen" : "setup closed");
        // The log lasts through both passes, and each expects exactly one error of its own.
        log->errors.clear();
        write_store();
        const std::string stored = read_bytes(homefolder_db);
        ASSERT_TRUE(start_program());

        ASSERT_EQ(errors().size(), 1u);
        const std::string first_line = errors()[0].substr(0, errors()[0].find('\n'));
        EXPECT_EQ(first_line, "Could not make the Orlendax folder \"" + versions_folder.string() + "\": " +
                                  reason_under_a_file + ".");
        EXPECT_THAT(errors()[0], HasSubstr(homefolder_db.string()));
        EXPECT_EQ(setup_window_count(), 1);
        EXPECT_EQ(main_window, nullptr);
        EXPECT_FALSE(catalogue);

        if (choose_another) {
            fs::create_directories(root / "place");
            wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(root / "place"));
            settle();
            ASSERT_NE(main_window, nullptr);
            EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(root / "place" / "Orlendax"));
        } else {
            setup_window->Close();
            settle();
            EXPECT_TRUE(wxTopLevelWindows.empty());  // so the program ends
            EXPECT_EQ(read_bytes(homefolder_db), stored);  // kept for the day the folder can be made
            EXPECT_FALSE(fs::exists(file_path_db));
        }
    }
}

TEST_F(startup_test, homefolder_db_that_names_no_usable_folder_is_told_and_the_folder_chosen_again)
{
    fs::create_directories(data_folder);
    std::string garbage;
    // Gives the same bytes on each run: 11, 84, 157, 230, 47 and so on. As 73 is odd, the first
    // 256 steps yield every byte value once, among them zero, line ends and bytes that are not
    // valid UTF-8.
    for (int i = 0; i < 300; ++i)
        garbage += static_cast<char>((i * 73 + 11) % 256);
    write_bytes(homefolder_db, garbage);
    fs::path place = root / "place";
    fs::create_directories(place);
    fs::path working_folder = fs::current_path();
    // Garbage taken for a relative path would make a folder in the working folder, so its entries
    // are compared before and after. A set is used because a directory is listed in no fixed
    // order.
    auto entries = [&] {
        std::set<std::string> names;
        for (fs::directory_iterator it(working_folder), end; it != end; ++it)
            names.insert(it->path().filename().string());
        return names;
    };
    auto entries_before = entries();

    ASSERT_TRUE(start_program());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr(homefolder_db.string()));
    EXPECT_THAT(errors()[0], HasSubstr("choose the location of the Orlendax folder again"));
    ASSERT_NE(setup_window, nullptr);
    EXPECT_FALSE(catalogue);

    choose_folder chooser(place);
    wxTEST_DIALOG(click(setup_window->choose_button), chooser);
    settle();
    EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(place / "Orlendax")) << "the new choice replaces it";
    ASSERT_NE(main_window, nullptr);
    EXPECT_THAT(entries(), ::testing::ContainerEq(entries_before)) << "nothing made in the working folder";
}

TEST_F(startup_test, start_session_runs_once)
{
    start_running();
    MyFrame* first = main_window;
    // A second call must neither replace the window nor add one: the pointer shows the first, the
    // count the second.
    start_session();
    EXPECT_EQ(main_window, first);
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(startup_test, exit_with_an_empty_list_deletes_the_list_files)
{
    fs::path a = make_file("a.txt", "a");
    write_store({a}, {0});
    ASSERT_TRUE(start_program());
    // Empties the list in memory while the stored files still name a.txt, so the exit has
    // something to delete. homefolder_db stays, and with it the next start opens an empty list and
    // not the setup window.
    catalogue->remove_file(0);

    wxGetApp().OnExit();
    EXPECT_FALSE(fs::exists(file_path_db));
    EXPECT_FALSE(fs::exists(total_versions_db));
    EXPECT_TRUE(fs::exists(homefolder_db));
    EXPECT_FALSE(catalogue);
}

TEST_F(startup_test, exit_saves_the_list_and_deletes_the_shadow_copies)
{
    fs::path a = make_file("a.txt", "old");
    // Write times are set by hand, 100 seconds apart, so that refresh() sees a change however fast
    // the test runs and however coarse the disk's times are.
    set_write_time(a, 1'000'000'000);
    write_store({a}, {0});
    ASSERT_TRUE(start_program());
    write_bytes(a, "new");
    set_write_time(a, 1'000'000'100);
    refresh(*catalogue);
    fs::path b = make_file("b.txt", "b");
    catalogue->add_file(b);  // not saved yet

    wxGetApp().OnExit();
    // The line end stands between entries, with none after the last. The counts follow the same
    // order: "1" for a.txt, changed once, and "0" for b.txt.
    EXPECT_EQ(read_bytes(file_path_db), a.string() + store_line_end + b.string());
    EXPECT_EQ(read_bytes(total_versions_db), std::string("1") + store_line_end + "0");
    EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
    EXPECT_FALSE(fs::exists(versions_folder / "b" / "b.~"));
    // a.txt was overwritten in place before refresh(), so "old" can only have come from the shadow
    // copy. The exit deletes that copy and leaves the version.
    EXPECT_EQ(read_bytes(versions_folder / "a" / "a (Version no.1) .txt"), "old");
    EXPECT_FALSE(instance_checker);
}
