// --hidden, the start at login: the main window stays closed when a
// notification area can bring it back and the list has files to watch;
// otherwise the start shows what any start shows.
#include "gui_test.h"
#include "notification_area.h"

#include <wx/taskbar.h>

namespace {

using start_hidden_test = gui_test;

const std::vector<std::string> hidden{"--hidden"};

}  // namespace

// The notification area is made before the program starts, because the start decides by it whether
// the window may stay closed; without one, the expected result would be a shown window, so the
// test skips.
TEST_F(start_hidden_test, with_files_and_a_notification_area_the_window_stays_closed_until_asked_for)
{
    notification_area area;
    if (!area.available())
        GTEST_SKIP() << "no notification area could be brought up (trayer is not installed)";
    fs::path a = make_file("a.txt", "a");
    write_store({a}, {0});
    ASSERT_TRUE(start_program(hidden));
    // Pending events run first, so a window that opens late would still be caught by the two
    // checks below.
    settle();
    EXPECT_FALSE(main_window_alive);
    EXPECT_EQ(main_window_count(), 0);
    ASSERT_NE(tray_icon, nullptr);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->files.size(), 1u);
    // The folder is named after the file without its extension: a.txt gets its hidden copy at
    // a/a.~.
    EXPECT_TRUE(fs::exists(versions_folder / "a" / "a.~")) << "the file is watched from the start";

    left_click_tray();
    settle();
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(start_hidden_test, with_an_empty_list_the_window_shows_anyway)
{
    // Availability is not checked here, since an empty list shows the window with or without an
    // area.
    notification_area area;
    write_store();
    ASSERT_TRUE(start_program(hidden));
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_NE(tray_icon, nullptr);
}

TEST_F(start_hidden_test, without_a_notification_area_the_window_shows)
{
    if (wxTaskBarIcon::IsAvailable())
        GTEST_SKIP() << "this display has a notification area";
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program(hidden));
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
}

TEST_F(start_hidden_test, a_first_start_asks_for_the_location_all_the_same)
{
    // No store is written, so no location is known and the setup window comes before any question
    // of hiding.
    notification_area area;
    ASSERT_TRUE(start_program(hidden));
    ASSERT_NE(setup_window, nullptr);
    EXPECT_TRUE(setup_window->IsShown());
}
