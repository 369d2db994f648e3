// The tray icon: its menu, bringing the main window back, Exit, and how
// closing the main window behaves with and without a notification area.
#include "disk.h"
#include "gui_test.h"
#include "program_paths.h"

#include <gmock/gmock.h>

using ::testing::IsEmpty;

namespace {

using tray_test = gui_test;

}  // namespace

// Compares the menu by position, so a reordered entry fails as surely as a renamed one. Each entry
// must also be a plain item, neither check nor submenu separator, with no help text.
TEST_F(tray_test, menu_offers_show_files_no_longer_monitored_settings_then_exit)
{
    start_running();
    // CreatePopupMenu leaves the menu to its caller. It is never popped up here, so the unique_ptr
    // has to delete it.
    std::unique_ptr<wxMenu> menu(tray_icon->CreatePopupMenu());
    // An ASSERT, because with fewer items FindItemByPosition would return null and the loop would
    // dereference it.
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    const std::pair<int, wxString> expected[] = {
        {show_item_id, "Show Orlendax"},
        {gone_files_item_id, wxString::FromUTF8("Files No Longer Monitored\xE2\x80\xA6")},
        {settings_item_id, wxString::FromUTF8("Settings\xE2\x80\xA6")},
        {exit_item_id, "Exit"}};
    for (size_t n = 0; n < 4; ++n) {
        wxMenuItem* item = menu->FindItemByPosition(n);
        EXPECT_EQ(item->GetId(), expected[n].first) << n;
        EXPECT_EQ(item->GetItemLabel(), expected[n].second) << n;
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL) << n;
        EXPECT_TRUE(item->GetHelp().empty()) << n;
    }
    EXPECT_EQ(show_item_id, 2);
    EXPECT_EQ(exit_item_id, 3);
    EXPECT_TRUE(tray_icon->IsIconInstalled());
}

TEST_F(tray_test, without_an_icon_file_the_tray_entry_still_has_a_picture)
{
    MyTaskBarIcon icon;
    // A default wxIcon is invalid, so tray_picture has to supply a usable picture in its place.
    EXPECT_TRUE(icon.SetIcon(tray_picture(wxIcon()), wxEmptyString));  // no toolkit assertion
}

TEST_F(tray_test, show_and_left_click_leave_an_open_window_alone)
{
    start_running();
    MyFrame* open = main_window;
    // Both ways of asking for the window are tried while it is minimised.
    open->Iconize();
    send_tray_menu(show_item_id);
    left_click_tray();
    settle();
    // The same pointer shows that the window was kept, not destroyed and replaced by a new one.
    EXPECT_EQ(main_window, open);
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(tray_test, after_closing_the_window_one_click_brings_back_the_current_list)
{
    start_running();
    catalogue->add_file(make_file("a.txt", "a"));
    main_window->fill_list();
    // Selected so that the has_selection check below can tell a fresh list from one that carried
    // its selection over.
    select_row(0);
    main_window->Close();
    settle();
    EXPECT_FALSE(main_window_alive);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_NE(tray_icon, nullptr);

    left_click_tray();
    left_click_tray();  // a double click opens one window, not two
    settle();
    EXPECT_EQ(main_window_count(), 1);
    // An ASSERT, since the lines below dereference main_window, which is null while no window
    // exists.
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_FALSE(main_window->list->has_selection);

    main_window->Close();
    settle();
    send_tray_menu(show_item_id);
    settle();
    EXPECT_EQ(main_window_count(), 1);
    ASSERT_TRUE(main_window_alive);
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
}

TEST_F(tray_test, exit_closes_the_window_saves_removes_the_icon_and_ends)
{
    start_running();
    fs::path a = make_file("a.txt", "a");
    catalogue->add_file(a);  // not saved yet

    // True means that the loop ended by itself.
    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    settle();
    // One path is stored bare, with no newline after it; newlines only separate paths.
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_EQ(tray_icon, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(tray_test, exit_saves_once)
{
    start_running();
    catalogue->add_file(make_file("a.txt", "a"));
    // Put in place just before Exit, so the count covers only the saves made from here on.
    counting_disk counted;
    set_disk(&counted);

    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    wxGetApp().OnExit();  // as the toolkit does after the main loop
    // Exit and OnExit both run, yet together they may save only once.
    EXPECT_EQ(counted.saves, 1);
    // The hidden copy of a.txt lies in a folder named after its stem, and must be gone after the
    // exit.
    EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
}

TEST_F(tray_test, exit_with_the_window_closed_saves_and_ends)
{
    start_running();
    // With main_window null, Exit has to save from the catalogue, which outlives the window.
    main_window->Close();
    settle();
    fs::path a = make_file("a.txt", "a");
    catalogue->add_file(a);

    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    settle();
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_EQ(tray_icon, nullptr);
}

TEST_F(tray_test, without_a_notification_area_closing_the_window_ends_the_program_after_saving)
{
    if (wxTaskBarIcon::IsAvailable())
        GTEST_SKIP() << "this display has a notification area";
    start_running();
    fs::path a = make_file("a.txt", "a");
    catalogue->add_file(a);  // not saved yet

    // Nothing could bring the window back here, so closing it must end the loop as Exit would.
    EXPECT_TRUE(run_main_loop([] { main_window->Close(); }));
    wxGetApp().OnExit();  // as the toolkit does after the main loop
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
    EXPECT_EQ(tray_icon, nullptr);
}
