// Where the child is: shared memory that outlives its SIGKILL.
#pragma once

#include <atomic>
#include <map>
#include <string>

namespace crash_harness {

// The child names each store call it is about to make; the parent reads the
// last name after the kill. Names are written once and published by `count`
// before their number is used, so a kill can never leave a half-written name
// in use.
struct step_board {
    static constexpr int max_steps = 96;
    static constexpr int name_size = 96;

    std::atomic<int> step;   // the step in progress; -1 before the first
    std::atomic<int> count;  // names published
    char names[max_steps][name_size];
};

step_board* make_step_board();

// The name of the step the child was in, read after it is dead.
std::string step_name(const step_board& board);

// Runs in the child: keeps the board's step up to date with the disk calls.
class step_recorder {
public:
    explicit step_recorder(step_board& board) : board_(board) {}

    void enter(const std::string& name);

private:
    step_board& board_;
    std::map<std::string, int> known_;
};

}  // namespace crash_harness
