// An end signal arriving while each dialog runs its own loop (see
// end_inside_dialog_test.cpp).
//
// Linux-only: SIGTERM is a POSIX signal; Windows asks a program to end
// through its windows' messages instead.
#include "end_inside_dialog.h"

#include <csignal>

TEST_P(end_inside_dialog_test, an_end_signal_ends_the_program_once_the_dialog_returned)
{
    start_with_a_changed_file();
    real_dialogs real;
    auto driver = act_inside(GetParam(), [] { ::raise(SIGTERM); });
    EXPECT_TRUE(run_main_loop([this] { GetParam().open(*this); }));
    EXPECT_EQ(driver->acted, 1) << driver->shown_title;
    expect_ended_as_exit_does();
    wxTheApp->SetSignalHandler(SIGTERM, SIG_DFL);
}
