// The kill loop, shared by every mode: a child forked into the mode's loop,
// killed at a random moment, and the mode's restart and check after each kill.
#pragma once

#include "crash_mode.h"
#include "figures.h"
#include "options.h"

namespace crash_harness {

// Kills `o.kills` children, each after a random delay of up to two and a half
// units of `unit` seconds, and counts what the restarts found.
figures kill_again_and_again(crash_mode& mode, const options& o, double unit);

}  // namespace crash_harness
