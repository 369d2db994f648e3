// What versions cost on disk, counted when someone asks (a window opening),
// never as part of a Refresh or a capture: from a listing already made where
// there is one, else by one look at each file.
#pragma once

#include "version_history.h"

#include <cstdint>
#include <string>
#include <vector>

// A number of versions (or files) and the bytes they hold, as their sizes
// add up: a clone sharing its blocks with another file is counted whole, as
// a file manager counts it.
struct space_count {
    std::uint64_t versions = 0;
    std::uint64_t bytes = 0;
};

// The numbered regular files among `entries` (anything else a version folder
// holds is no version) and their bytes, from the sizes the entries carry:
// no look at the disk, so a thinning can weigh what it would remove.
space_count space_of(const std::vector<version_entry>& entries);

// Every regular file below `folder`: versions, shadow copies and whatever
// else the person put there. One listing and one look at each file; a file
// gone or unreadable meanwhile is left out. Raises when `folder` itself
// cannot be listed.
space_count space_below(const fs::path& folder);

// Sizes as the program writes them everywhere: "1 byte", "512 bytes", then
// KB, MB, GB with one decimal, as a file manager puts them.
std::string size_text(std::uint64_t bytes);

// "1 version, 12 bytes", "1,204 versions, 2.1 GB".
std::string versions_space_text(const space_count& count);

// A whole number with a comma between each three digits: "10,000".
std::string count_text(std::uint64_t number);

// The line the Settings window shows of the versions folder `folder`:
// "The versions folder takes 2.4 GB in 1,234 files; 51.0 GB are free on its
// disk." Counted now; what cannot be counted is said instead. Never raises.
std::string versions_folder_space_text(const fs::path& folder);
