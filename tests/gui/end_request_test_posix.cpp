// The end signals arriving while a command is under way. The dialogs, which
// must really show to be ended, are ended in the built program from outside
// (end_with_dialog_open.sh).
//
// Linux-only: SIGTERM is a POSIX signal; Windows asks a program to end
// through its windows' messages instead.
#include "disk.h"
#include "gui_test.h"
#include "names.h"
#include "program_paths.h"
#include "version_engine.h"

#include <csignal>

namespace {

using end_request_test = gui_test;

// The busy message as the program shows it (drawn at once, which lets the
// event loop run), with the end signal raised just before it shows; keeps how
// many saves the disk had seen once it was up.
class signal_at_busy_message : public quick_notices {
public:
    explicit signal_at_busy_message(counting_disk& counted) : counted_(counted) {}

    std::unique_ptr<busy_notice> busy(const std::string& text) override
    {
        ::raise(SIGTERM);
        std::unique_ptr<busy_notice> shown = real_.busy(text);
        saves_while_busy = counted_.saves;
        main_window_open_while_busy = main_window != nullptr && !wxTheApp->IsScheduledForDestruction(main_window);
        return shown;
    }

    int saves_while_busy = -1;
    bool main_window_open_while_busy = false;

private:
    counting_disk& counted_;
    gui_notice_sink real_;
};

}  // namespace

// The Refresh puts a.txt's versions back in order (with its busy message up)
// and then captures its change: the end waits until all of it is done and
// saved, and only then closes the windows and saves (b.txt, added but not
// saved yet, shows a save made any earlier).
TEST_F(end_request_test, a_signal_during_a_refresh_ends_the_program_after_the_refresh)
{
    fs::path a = make_file("a.txt", "1");
    set_write_time(a, 1'000'000'000);
    write_store({a}, {0});
    ASSERT_TRUE(start_program());
    int second = 1'000'000'000;
    for (const char* state : {"2", "3"}) {
        write_bytes(a, state);
        set_write_time(a, second += 100);
        refresh(*catalogue);
    }
    fs::path version_folder = versions_folder / "a";
    fs::remove(version_folder / "a (Version no.1) .txt");  // the Refresh renumbers version 2
    write_bytes(a, "4");
    set_write_time(a, second += 100);
    fs::path b = make_file("b.txt", "b");
    catalogue->add_file(b);  // not saved yet: an end inside the Refresh would save it
    counting_disk counted;
    set_disk(&counted);
    signal_at_busy_message signalling(counted);
    set_notice_sink(&signalling);

    EXPECT_TRUE(run_main_loop([this] { click(main_window->refresh_button); }));
    ASSERT_EQ(signalling.saves_while_busy, 0);
    EXPECT_TRUE(signalling.main_window_open_while_busy);
    wxGetApp().OnExit();
    set_disk(nullptr);

    EXPECT_EQ(read_bytes(version_folder / "a (Version no.1) .txt"), "2");
    EXPECT_EQ(read_bytes(version_folder / "a (Version no.2) .txt"), "3");
    EXPECT_EQ(read_bytes(file_path_db), a.string() + store_line_end + b.string());
    EXPECT_EQ(read_bytes(total_versions_db), std::string("2") + store_line_end + "0");
    EXPECT_FALSE(fs::exists(version_folder / "a.~"));
    settle();
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_EQ(tray_icon, nullptr);
    wxTheApp->SetSignalHandler(SIGTERM, SIG_DFL);
}
