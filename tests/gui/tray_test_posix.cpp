// The tray icon's Linux side: the end signals, and a notification area
// brought up by another program (trayer) for the virtual display.
#include "disk.h"
#include "gui_test.h"
#include "notification_area.h"
#include "program_paths.h"

#include <wx/taskbar.h>
#include <wx/timer.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>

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
