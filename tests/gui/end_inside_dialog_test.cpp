// Ending the program while one of its modal dialogs really runs its loop:
// the tray's Exit, a second start's request and a changed file arrive from
// inside that loop, as they do when a person uses the program. Each end
// must wait until the dialog has returned to the code that opened it, and
// then do everything Exit does: the changed file's last capture kept as a
// version, the store saved, the windows and the tray entry gone.
#include "end_inside_dialog.h"

#include "capture_timer.h"
#include "end_request.h"
#include "history_window.h"
#include "settings.h"
#include "show_request.h"

#include <wx/aboutdlg.h>
#include <wx/generic/aboutdlgg.h>

#include <wx/timer.h>
#include <cctype>
#include <thread>

namespace {

const dialog_case dialog_cases[] = {
    // GTK's file chooser has no title yet when it enters its ShowModal.
    {"Add File's chooser", "", [](end_inside_dialog_test& test) { test.press(main_window->add_button); }},
    {"the About box", "About Orlendax", [](end_inside_dialog_test& test) { test.press(main_window->about_button); }},
    // The program's message box, as every message and question shows in.
    {"the Restore question", "Orlendax",
     [](end_inside_dialog_test& test) { test.press(test.history_on_version()->restore_button); }},
    {"Save a Copy's chooser", "",
     [](end_inside_dialog_test& test) { test.press(test.history_on_version()->save_button); }},
};

}  // namespace

void end_inside_dialog_test::start_with_a_changed_file(bool change_now)
{
    a = make_file("a.txt", "first");
    set_write_time(a, 1'000'000'000);
    fs::path folder = versions_folder / "a";
    fs::create_directories(folder);
    write_bytes(folder / "a (Version no.1) .txt", "zero");
    write_store({a}, {1});
    ASSERT_TRUE(start_program());
    ASSERT_TRUE(main_window_alive);
    if (change_now)
        change_the_file();
}

void end_inside_dialog_test::change_the_file()
{
    // Changed since the start took its shadow copy: only a capture (Exit's
    // keeping of changes, here) makes "first" a version.
    write_bytes(a, "second");
    set_write_time(a, 1'000'000'100);
}

HistoryFrame* end_inside_dialog_test::history_on_version()
{
    HistoryFrame* window = show_history(catalogue->files.front());
    settle();
    window->select_rows({1});
    settle();
    return window;
}

void end_inside_dialog_test::expect_ended_as_exit_does()
{
    settle();
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_EQ(tray_icon, nullptr);
    wxGetApp().OnExit();
    fs::path folder = versions_folder / "a";
    EXPECT_EQ(read_bytes(folder / "a (Version no.1) .txt"), "zero");
    EXPECT_EQ(read_bytes(folder / "a (Version no.2) .txt"), "first");
    EXPECT_EQ(read_bytes(a), "second");
    EXPECT_EQ(read_bytes(file_path_db), a.string());
    EXPECT_EQ(read_bytes(total_versions_db), "2");
    EXPECT_FALSE(fs::exists(folder / "a.~"));
}

std::unique_ptr<act_in_dialog> end_inside_dialog_test::act_inside(const dialog_case& opened,
                                                                   std::function<void()> act)
{
    return std::make_unique<act_in_dialog>(opened.title, std::move(act));
}

act_in_dialog::act_in_dialog(std::string title, std::function<void()> act)
    : title_(std::move(title)), act_(std::move(act))
{
    Register();
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { look(); });
    timer_.Start(10);
}

act_in_dialog::~act_in_dialog()
{
    Unregister();
}

int act_in_dialog::Enter(wxDialog* dialog)
{
    if (!entered_ && acted == 0 && (title_.empty() || dialog->GetTitle().utf8_string() == title_)) {
        entered_ = dialog;
        shown_title = dialog->GetTitle().utf8_string();
        since_.Start();
    }
    return wxID_NONE;
}

void act_in_dialog::Exit(wxDialog* dialog)
{
    if (dialog == entered_.get())
        returned_ = true;
}

void act_in_dialog::cancel()
{
    if (!still_showing())
        return;
    if (entered_->IsModal())
        entered_->EndModal(wxID_CANCEL);
    else
        EXPECT_TRUE(answer_native_box(entered_.get())) << "the system's dialog has no window to answer";
}

void act_in_dialog::look()
{
    const int patience_ms = 10000;
    if (acted == 0) {
        // Its loop runs once the timer fires at all; the moment lets the
        // system's dialog come up on the display.
        if (entered_ && since_.Time() > 200) {
            ++acted;
            since_.Start();
            act_();
        }
        return;
    }
    if (returned_ || !entered_) {
        timer_.Stop();
    } else if (since_.Time() > patience_ms) {
        timer_.Stop();
        ADD_FAILURE() << "\"" << shown_title << "\" was still open " << patience_ms << " ms after the test acted";
        entered_->EndModal(wxID_ABORT);
    }
}

std::string dialog_case_name(const ::testing::TestParamInfo<dialog_case>& info)
{
    std::string name;
    for (char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(each_dialog, end_inside_dialog_test, ::testing::ValuesIn(dialog_cases), dialog_case_name);

// The toolkit's icon sends Exit as a menu command to the tray entry.
TEST_P(end_inside_dialog_test, the_trays_exit_ends_the_program_once_the_dialog_returned)
{
    start_with_a_changed_file();
    real_dialogs real;
    auto driver = act_inside(GetParam(), [] { send_tray_menu(exit_item_id); });
    EXPECT_TRUE(run_main_loop([this] { GetParam().open(*this); }));
    EXPECT_EQ(driver->acted, 1) << driver->shown_title;
    expect_ended_as_exit_does();
}

// A second start while the dialog waits brings the program's window
// forward; the dialog stays, and Exit afterwards still ends it all.
TEST_P(end_inside_dialog_test, a_second_start_leaves_the_dialog_open_and_exit_still_ends_cleanly)
{
    start_with_a_changed_file();
    real_dialogs real;
    bool answered = false;
    bool still_open_after = false;
    std::thread asker;
    std::unique_ptr<act_in_dialog> driver;
    driver = act_inside(GetParam(), [&] {
        asker = std::thread([&] {
            answered = ask_running_program_to_show(instance_lock_name(), 5000);
            wxTheApp->CallAfter([&] {
                still_open_after = driver->still_showing();
                send_tray_menu(exit_item_id);
            });
        });
    });
    EXPECT_TRUE(run_main_loop([this] { GetParam().open(*this); }));
    if (asker.joinable())
        asker.join();
    EXPECT_EQ(driver->acted, 1) << driver->shown_title;
    EXPECT_TRUE(answered);
    EXPECT_TRUE(still_open_after);
    expect_ended_as_exit_does();
}

// With automatic capture on, a file saved while the dialog shows is not
// captured then (no step runs inside a dialog), and Exit keeps it.
TEST_P(end_inside_dialog_test, a_file_saved_while_the_dialog_shows_is_kept_by_the_exit)
{
    start_with_a_changed_file(false);
    program_settings on;
    on.keep_versions_automatically = true;
    save_settings(settings_file(), on);
    follow_settings(on);
    ASSERT_TRUE(automatic_capture_running());
    real_dialogs real;
    auto driver = act_inside(GetParam(), [this] {
        change_the_file();
        EXPECT_FALSE(capture_may_step_now());
        EXPECT_FALSE(capture_tick());
        EXPECT_FALSE(fs::exists(versions_folder / "a" / "a (Version no.2) .txt"));
        send_tray_menu(exit_item_id);
    });
    EXPECT_TRUE(run_main_loop([this] { GetParam().open(*this); }));
    EXPECT_EQ(driver->acted, 1) << driver->shown_title;
    EXPECT_FALSE(automatic_capture_running());
    expect_ended_as_exit_does();
}

// With automatic capture on, a file saved while the dialog shows waits for
// it however long the file stays quiet, and is captured soon after the
// dialog was answered.
TEST_P(end_inside_dialog_test, a_file_saved_while_the_dialog_shows_is_captured_once_it_closed)
{
    start_with_a_changed_file(false);
    std::int64_t now_ns = 1'000'000'000;
    use_capture_clock([&now_ns] { return now_ns; });
    program_settings on;
    on.keep_versions_automatically = true;
    save_settings(settings_file(), on);
    follow_settings(on);
    ASSERT_TRUE(automatic_capture_running());
    const fs::path version_2 = versions_folder / "a" / "a (Version no.2) .txt";
    real_dialogs real;
    int held_back = 0;
    std::unique_ptr<act_in_dialog> driver;
    driver = act_inside(GetParam(), [&] {
        change_the_file();
        for (int tick = 0; tick < 8; ++tick) {
            now_ns += automatic_capture::quiet_time_ns;
            held_back += capture_tick() ? 0 : 1;
            wxYield();  // the program's own timer has its turns too
        }
        EXPECT_FALSE(fs::exists(version_2));
        driver->cancel();
    });
    GetParam().open(*this);
    EXPECT_EQ(driver->acted, 1) << driver->shown_title;
    EXPECT_EQ(held_back, 8);

    EXPECT_TRUE(run_loop_until([&] { return fs::exists(version_2); }, 5000,
                               [&] { now_ns += automatic_capture::quiet_time_ns / 20; }));
    EXPECT_EQ(read_bytes(version_2), "first");
    EXPECT_EQ(read_bytes(total_versions_db), "2");
    EXPECT_EQ(read_bytes(a), "second") << "the dialog's Cancel changed nothing";
    stop_automatic_capture();
    use_capture_clock({});
}
