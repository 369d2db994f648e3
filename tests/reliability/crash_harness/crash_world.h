// The world every mode works in: a data folder (through XDG_DATA_HOME), a
// versions folder and the monitored files, in a fresh folder of their own.
#pragma once

#include "fs.h"

#include <string>

namespace crash_harness {

struct world {
    fs::path root;
    fs::path user_folder;      // the monitored files
    fs::path versions_folder;  // home_folder
};

// Makes the world below `parent` and points the store's paths at it.
world make_world(const fs::path& parent);

// A file's bytes; `present` tells whether it could be opened.
std::string read_bytes(const fs::path& file, bool& present);

}  // namespace crash_harness
