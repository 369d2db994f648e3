// Save mode: the child saves a different catalogue in every unit.
#pragma once

#include "crash_mode.h"

#include <memory>

namespace crash_harness {

std::unique_ptr<crash_mode> make_save_mode();

}  // namespace crash_harness
