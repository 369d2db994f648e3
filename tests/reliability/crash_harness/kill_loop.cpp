#include "kill_loop.h"

#include "child_messages.h"
#include "disk.h"
#include "harness_notices.h"
#include "recording_disk.h"
#include "step_board.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crash_harness {

namespace {

// Forks a child into the mode's loop, kills it after `delay`, and returns
// what it reported. The board tells which step it was in.
std::vector<std::int64_t> run_and_kill(crash_mode& mode, step_board& board, std::chrono::nanoseconds delay,
                                       const options& o, bool& child_failed_itself)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    // Each child names its steps afresh; the names of the last one are read
    // only after it is dead.
    board.step.store(-1);
    board.count.store(0);
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        ::close(channel[0]);
        static stderr_notices loud;
        set_notice_sink(&loud);
        mode.child_setup();
        step_recorder recorder(board);
        recording_disk recording(recorder);
        recording.in_place = o.break_saves;
        recording.copy_captures = o.break_captures;
        recording.scramble_renumbering = o.scramble_renumbering;
        set_disk(&recording);
        int out = channel[1];
        send(out, child_ready);
        mode.child_loop(recording, [out](std::int64_t n) { send(out, n); });
    }
    ::close(channel[1]);
    std::int64_t message = 0;
    if (!receive(channel[0], message) || message != child_ready) {
        std::fprintf(stderr, "the child did not start\n");
        std::exit(2);
    }
    // Count the delay from the child's first store call, not from its
    // message: waking up on the message often takes the processor from the
    // child, and a short delay would then always kill it before it began.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (board.step.load(std::memory_order_acquire) < 0 && std::chrono::steady_clock::now() < give_up)
        ::sched_yield();
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(delay.count() / 1000000000);
    pause.tv_nsec = static_cast<long>(delay.count() % 1000000000);
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    child_failed_itself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::vector<std::int64_t> reported;
    while (receive(channel[0], message)) {
        if (message == child_failed)
            child_failed_itself = true;
        else
            reported.push_back(message);
    }
    ::close(channel[0]);
    return reported;
}

}  // namespace

figures kill_again_and_again(crash_mode& mode, const options& o, double unit)
{
    std::mt19937_64 random(o.seed);
    // Up to two and a half units, or a millisecond when units are quicker
    // than waking up and killing: most kills land inside a unit, some before
    // the first one finished, and each step gets a share by its duration.
    double longest_delay = std::max(unit * 2.5, 1e-3);
    std::uniform_int_distribution<std::int64_t> delay_ns(0, static_cast<std::int64_t>(longest_delay * 1e9));
    step_board* board = make_step_board();
    figures f;
    for (long kill = 1; kill <= o.kills; ++kill) {
        bool failed_itself = false;
        std::vector<std::int64_t> reported =
            run_and_kill(mode, *board, std::chrono::nanoseconds(delay_ns(random)), o, failed_itself);
        f.kills = kill;
        f.kills_per_step[step_name(*board)]++;
        if (failed_itself) {
            f.defect("children that failed before the kill")++;
            f.problem(kill, "the child stopped by itself (see its messages above)");
        }
        mode.restart_and_check(reported, f);
    }
    return f;
}

}  // namespace crash_harness
