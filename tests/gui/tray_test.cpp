// The tray icon: its menu, bringing the main window back, Exit, and how
// closing the main window behaves with and without a notification area.
#include "gui_test.h"

#include <wx/timer.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

using ::testing::IsEmpty;

extern char** environ;

namespace {

using tray_test = gui_test;

void send_menu(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(tray_icon);
    tray_icon->ProcessEvent(event);
}

void left_click_tray()
{
    wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DOWN, tray_icon);
    tray_icon->ProcessEvent(event);
}

// Counts the saves of the monitored list: each ends by renaming the new
// file_path.db into place.
class counting_disk : public file_system {
public:
    int saves = 0;
    void rename_replace(const fs::path& from, const fs::path& to) override
    {
        saves += to == file_path_db ? 1 : 0;
        file_system::rename_replace(from, to);
    }
};

// Runs `step` every few milliseconds inside the main loop until it returns
// true; steps are taken one after the other.
class step_runner {
public:
    explicit step_runner(std::vector<std::function<bool()>> steps) : steps_(std::move(steps))
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (next_ < steps_.size() && steps_[next_]())
                ++next_;
        });
    }
    void start() { timer_.Start(20); }
    size_t steps_done() const { return next_; }

private:
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    wxTimer timer_;
};

}  // namespace

TEST_F(tray_test, menu_offers_show_then_exit)
{
    start_running();
    std::unique_ptr<wxMenu> menu(tray_icon->CreatePopupMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    wxMenuItem* show = menu->FindItemByPosition(0);
    wxMenuItem* exit = menu->FindItemByPosition(1);
    EXPECT_EQ(show->GetId(), 2);
    EXPECT_EQ(show->GetItemLabel(), "Show Orlendax");
    EXPECT_EQ(exit->GetId(), 3);
    EXPECT_EQ(exit->GetItemLabel(), "Exit");
    EXPECT_EQ(show->GetKind(), wxITEM_NORMAL);
    EXPECT_EQ(exit->GetKind(), wxITEM_NORMAL);
    EXPECT_TRUE(show->GetHelp().empty());
    EXPECT_TRUE(tray_icon->IsIconInstalled());
}

TEST_F(tray_test, without_an_icon_file_the_tray_entry_still_has_a_picture)
{
    MyTaskBarIcon icon;
    EXPECT_TRUE(icon.SetIcon(tray_picture(wxIcon()), wxEmptyString));  // no toolkit assertion
}

TEST_F(tray_test, show_and_left_click_leave_an_open_window_alone)
{
    start_running();
    MyFrame* open = main_window;
    open->Iconize();
    send_menu(show_item_id);
    left_click_tray();
    settle();
    EXPECT_EQ(main_window, open);
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(tray_test, after_closing_the_window_one_click_brings_back_the_current_list)
{
    start_running();
    catalogue->add_file(make_file("a.txt", "a"));
    main_window->fill_list();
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
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_FALSE(main_window->list->has_selection);

    main_window->Close();
    settle();
    send_menu(show_item_id);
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

    EXPECT_TRUE(run_main_loop([] { send_menu(exit_item_id); }));
    settle();
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_EQ(tray_icon, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(tray_test, exit_saves_once)
{
    start_running();
    catalogue->add_file(make_file("a.txt", "a"));
    counting_disk counted;
    set_disk(&counted);

    EXPECT_TRUE(run_main_loop([] { send_menu(exit_item_id); }));
    wxGetApp().OnExit();  // as the toolkit does after the main loop
    EXPECT_EQ(counted.saves, 1);
    EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
}

TEST_F(tray_test, end_signals_end_the_program_as_exit_does)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::path a = make_file("a.txt", "a");
        write_store({a}, {0});
        ASSERT_TRUE(start_program());  // asks to hear of the signals
        fs::path b = make_file("b.txt", "b");
        catalogue->add_file(b);  // not saved yet
        ASSERT_TRUE(fs::exists(versions_folder / "a" / "a.~"));
        counting_disk counted;
        set_disk(&counted);

        EXPECT_TRUE(run_main_loop([signal] { ::raise(signal); }));
        wxGetApp().OnExit();
        set_disk(nullptr);
        EXPECT_EQ(counted.saves, 1);
        EXPECT_EQ(read_bytes(file_path_db), a.string() + "\n" + b.string());
        EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
        EXPECT_FALSE(fs::exists(versions_folder / "b" / "b.~"));
        settle();
        EXPECT_EQ(main_window_count(), 0);
        EXPECT_EQ(tray_icon, nullptr);
        saved_at_end = false;
    }
    // The program's run would end here; the test process goes on.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        wxTheApp->SetSignalHandler(signal, SIG_DFL);
}

TEST_F(tray_test, exit_with_the_window_closed_saves_and_ends)
{
    start_running();
    main_window->Close();
    settle();
    fs::path a = make_file("a.txt", "a");
    catalogue->add_file(a);

    EXPECT_TRUE(run_main_loop([] { send_menu(exit_item_id); }));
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

    EXPECT_TRUE(run_main_loop([] { main_window->Close(); }));
    wxGetApp().OnExit();  // as the toolkit does after the main loop
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_FALSE(fs::exists(versions_folder / "a" / "a.~"));
    EXPECT_EQ(tray_icon, nullptr);
}

TEST_F(tray_test, with_a_notification_area_closing_the_window_keeps_the_program_running)
{
    // A notification area for this display: trayer, as a desktop panel would.
    const char* trayer_argv[] = {"trayer", "--SetDockType", "false", "--SetPartialStrut", "false", nullptr};
    pid_t trayer = -1;
    if (::posix_spawnp(&trayer, "trayer", nullptr, nullptr, const_cast<char**>(trayer_argv), environ) != 0)
        GTEST_SKIP() << "trayer is not installed";
    struct stop_trayer {
        pid_t pid;
        ~stop_trayer()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{trayer};
    for (int round = 0; round < 500 && !wxTaskBarIcon::IsAvailable(); ++round) {
        wxYield();
        wxMilliSleep(10);
    }
    ASSERT_TRUE(wxTaskBarIcon::IsAvailable());

    start_running();
    step_runner steps({
        [] {
            main_window->Close();
            return true;
        },
        [] { return !main_window_alive; },  // closed and destroyed, yet the loop runs on
        [] {
            left_click_tray();
            return main_window_alive;
        },
        [] {
            send_menu(exit_item_id);
            return true;
        },
    });
    EXPECT_TRUE(run_main_loop([&] { steps.start(); }));
    EXPECT_EQ(steps.steps_done(), 4u);
}
