// Each mode is one `crash_mode`: what the child does in its loop, and what a
// restart must find.
#pragma once

#include "crash_world.h"
#include "figures.h"
#include "recording_disk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crash_harness {

class crash_mode {
public:
    virtual ~crash_mode() = default;
    // Once, in the harness, before the first child: the starting store.
    virtual void prepare(const world& w) = 0;
    // Seconds one unit of the child's work takes, to spread the kills over.
    virtual double unit_seconds() = 0;
    // In the child, before its disk calls are recorded.
    virtual void child_setup() = 0;
    // In the child, until it is killed: do unit after unit, calling
    // `finished(n)` after unit n completed. Never returns.
    [[noreturn]] virtual void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& finished) = 0;
    // After a kill: restart, check, count. `reported` holds the units the
    // child reported finished, in order.
    virtual void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) = 0;
};

// The mode `--mode` names (save, refresh, exit, restore, thin, or the check
// of the checker thin-renumbering-first); null for any other.
std::unique_ptr<crash_mode> make_mode(const std::string& name, bool forget_leftovers);

}  // namespace crash_harness
