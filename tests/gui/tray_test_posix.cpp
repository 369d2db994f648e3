// The tray icon's Linux side: the end signals, and a notification area
// brought up by another program (trayer) for the virtual display.
#include "disk.h"
#include "gui_test.h"
#include "notification_area.h"
#include "window_manager_posix.h"
#include "program_paths.h"

#include <wx/taskbar.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using tray_test = gui_test;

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

// Linux-only: SIGTERM, SIGINT and SIGHUP are POSIX signals; Windows asks a
// program to end through its windows' messages instead.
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

// Linux-only: the notification area is trayer, an X11 program the test
// starts and stops (notification_area_posix.cpp); Windows always has one.
TEST_F(tray_test, with_a_notification_area_closing_the_window_keeps_the_program_running)
{
    // A notification area for this display: trayer, as a desktop panel would.
    notification_area area;
    if (!area.started())
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(area.available());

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
            send_tray_menu(exit_item_id);
            return true;
        },
    });
    EXPECT_TRUE(run_main_loop([&] { steps.start(); }));
    EXPECT_EQ(steps.steps_done(), 4u);
}

namespace {

// The tray menu opened as a right click on the icon opens it (the toolkit
// makes a hidden window of its own to hold it), then dismissed with Escape.
void open_and_dismiss_tray_menu()
{
    wxTimer escape;
    escape.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_ESCAPE); });
    escape.StartOnce(300);
    tray_icon->PopupMenu(tray_icon->CreatePopupMenu());  // returns once dismissed
}

}  // namespace

// Linux-only, as the tests above: trayer is the notification area.
TEST_F(tray_test, once_the_tray_menu_opened_and_the_tray_gone_closing_the_window_ends_the_program)
{
    auto area = std::make_unique<notification_area>();
    if (!area->started())
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(area->available());
    fs::path a = make_file("a.txt", "a");
    write_store({a}, {0});
    start_running();
    const size_t windows_before = wxTopLevelWindows.size();
    step_runner steps({
        [&] {
            open_and_dismiss_tray_menu();
            // The toolkit's own window, left behind by the menu: what used
            // to keep the program with no way back.
            EXPECT_GT(wxTopLevelWindows.size(), windows_before);
            area->end_with_icon_inside();
            return true;
        },
        [] { return !wxTaskBarIcon::IsAvailable(); },
        [] {
            main_window->Close();
            return true;
        },
    });
    EXPECT_TRUE(run_main_loop([&] { steps.start(); }, 10000)) << "the program kept running with no window";
    EXPECT_EQ(steps.steps_done(), 3u);
    wxGetApp().OnExit();
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    saved_at_end = false;
}

TEST_F(tray_test, the_window_comes_back_when_the_old_kind_of_tray_goes)
{
    auto area = std::make_unique<notification_area>();
    if (!area->started())
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(area->available());
    start_running();
    wxStopWatch since_the_panel_ended;
    step_runner steps({
        [] {
            main_window->Close();
            return true;
        },
        [&] {
            if (main_window_alive)
                return false;
            area->end_with_icon_inside();
            since_the_panel_ended.Start();
            return true;
        },
        [] { return main_window_alive && main_window->IsShown(); },
        [] {
            end_program();
            return true;
        },
    });
    EXPECT_TRUE(run_main_loop([&] { steps.start(); }, 10000));
    ASSERT_EQ(steps.steps_done(), 4u) << "the window did not come back";
    EXPECT_LT(since_the_panel_ended.Time(), 3000);
}

// Linux-only: openbox is an X11 window manager the test starts.
TEST_F(tray_test, the_tray_brings_a_minimised_or_covered_window_to_the_front)
{
    window_manager manager;
    if (!manager.started())
        GTEST_SKIP() << "openbox is not installed";
    start_running();
    wxFrame* other = nullptr;
    step_runner steps({
        [] { return main_window->IsShownOnScreen(); },
        [] {
            main_window->Iconize(true);
            return true;
        },
        [] { return main_window->IsIconized(); },
        [] {
            left_click_tray();
            return true;
        },
        [] { return !main_window->IsIconized() && main_window->IsActive(); },
        [&] {
            other = new wxFrame(nullptr, wxID_ANY, "Another program", main_window->GetPosition(),
                                main_window->GetSize());
            other->Show();
            other->Raise();
            return true;
        },
        [&] { return other->IsActive(); },
        [] {
            send_tray_menu(show_item_id);
            return true;
        },
        [] { return main_window->IsActive(); },
        [&] {
            EXPECT_EQ(main_window_count(), 1);
            other->Destroy();
            end_program();
            return true;
        },
    });
    EXPECT_TRUE(run_main_loop([&] { steps.start(); }, 15000));
    EXPECT_EQ(steps.steps_done(), 10u) << "stopped at step " << steps.steps_done() + 1;
}
