// What the command line asks of the harness (see crash_harness.cpp).
#pragma once

#include "fs.h"

#include <cstdint>
#include <string>

namespace crash_harness {

struct options {
    std::string mode = "save";
    long kills = 1000;
    std::uint64_t seed = 0;
    fs::path folder = fs::temp_directory_path();
    bool keep = false;
    bool break_saves = false;
    bool break_captures = false;
    bool scramble_renumbering = false;
    bool forget_leftovers = false;
};

}  // namespace crash_harness
