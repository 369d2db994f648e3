// A second start's request to show the window, sent over the system's own
// channel while the program runs its event loop: it brings back the window
// the program would show (the main window, opened again once closed; the
// setup window while it asks), and a program that does not get to answer
// leaves the asker to give up. The asker is another thread of this process
// here; tests/gui/end_to_end.sh and tests/windows/second_start_test.sh start
// the built program twice.
#include "gui_test.h"

#include "show_request.h"

#include <thread>

class second_start_test : public gui_test {
protected:
    // Asks as a second start does, from another thread, while the main loop
    // runs here; the loop ends once the answer is in. Returns the answer.
    bool ask_while_running(int patience_ms = 2000)
    {
        bool answered = false;
        std::thread asker;
        bool loop_ended = run_main_loop([&] {
            asker = std::thread([&] {
                answered = ask_running_program_to_show(instance_lock_name(), patience_ms);
                wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
            });
        });
        asker.join();
        EXPECT_TRUE(loop_ended) << "the answer never came back";
        return answered;
    }
};

TEST_F(second_start_test, the_main_window_comes_back_once_closed_and_stays_single_while_open)
{
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program());
    ASSERT_TRUE(main_window_alive);
    MyFrame* open = main_window;

    EXPECT_TRUE(ask_while_running());
    settle();
    EXPECT_EQ(main_window, open);
    EXPECT_EQ(main_window_count(), 1);

    main_window->Close();
    settle();
    ASSERT_FALSE(main_window_alive);
    EXPECT_TRUE(ask_while_running());
    settle();
    ASSERT_TRUE(main_window_alive);
    EXPECT_TRUE(main_window->IsShown());
    EXPECT_EQ(main_window_count(), 1);
    EXPECT_EQ(main_window->list->GetItemCount(), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(second_start_test, while_the_setup_window_asks_it_is_the_one_shown)
{
    ASSERT_TRUE(start_program());  // no store yet: the setup window
    ASSERT_NE(setup_window, nullptr);
    EXPECT_TRUE(ask_while_running());
    settle();
    EXPECT_EQ(setup_window_count(), 1);
    EXPECT_EQ(main_window_count(), 0);
    EXPECT_FALSE(catalogue);
}

TEST_F(second_start_test, a_program_that_cannot_answer_in_time_leaves_the_asker_to_give_up)
{
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program());
    // The main thread waits here, out of its event loop, as a program that
    // hangs or is stopped would.
    bool answered = true;
    std::thread asker([&] { answered = ask_running_program_to_show(instance_lock_name(), 300); });
    asker.join();
    EXPECT_FALSE(answered);
}

TEST_F(second_start_test, nothing_answers_once_the_program_has_let_go_of_its_lock)
{
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program());
    wxGetApp().OnExit();
    EXPECT_FALSE(show_listener);
    EXPECT_FALSE(ask_while_running());
}
