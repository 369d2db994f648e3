/*
 * Turns step names into small numbers on a board in shared memory: enter() stores the number in
 * the child, and step_name() turns it back into text in the parent. make_step_board() has to run
 * before the fork, because the child shares an anonymous mapping only by inheriting it.
 */
#include "step_board.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace crash_harness {

step_board* make_step_board()
{
    void* memory = ::mmap(nullptr, sizeof(step_board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        std::exit(2);
    }
    step_board* board = new (memory) step_board;
    board->step.store(-1);
    board->count.store(0);
    return board;
}

std::string step_name(const step_board& board)
{
    int step = board.step.load(std::memory_order_acquire);
    if (step < 0 || step >= board.count.load(std::memory_order_acquire))
        return "-- before its first store call";
    return board.names[step];
}

void step_recorder::enter(const std::string& name)
{
    auto found = known_.find(name);
    int id;
    if (found != known_.end()) {
        id = found->second;
    } else {
        id = board_.count.load();
        // Slot 95 is already taken by then, so from the 97th name on step_name() gives the 96th.
        if (id >= step_board::max_steps)
            id = step_board::max_steps - 1;  // the last slot collects the rest
        else {
            std::snprintf(board_.names[id], step_board::name_size, "%s", name.c_str());
            board_.count.store(id + 1, std::memory_order_release);
        }
        known_.emplace(name, id);
    }
    board_.step.store(id, std::memory_order_release);
}

}  // namespace crash_harness
