// What versions cost on disk, counted when someone asks (a window opening),
// never as part of a Refresh or a capture: from a listing already made where
// there is one, else by one look at each file.
#pragma once

#include "version_history.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Every regular file below a folder: versions, shadow copies and whatever
// else the person put there, a few at a time, so that a window counting a
// folder of a million versions stays answerable between steps. One listing,
// then one look at each file; a file gone or unreadable meanwhile is left
// out.
class space_counter {
public:
    // Lists the folder; raises when it cannot be listed.
    explicit space_counter(const fs::path& folder);
    // Looks at up to `files` more files; true once every one was looked at.
    bool count_some(std::size_t files);
    const space_count& so_far() const { return count_; }

private:
    std::vector<fs::path> files_;
    std::size_t next_ = 0;
    space_count count_;
};

// All at once (see space_counter).
space_count space_below(const fs::path& folder);

// Sizes as the engine writes them, whatever the person's language: "1 byte",
// "512 bytes", then KB, MB, GB with one decimal, as a file manager puts them.
std::string plain_size_text(std::uint64_t bytes);

// How a window writes a size in the lines below: the person's own format
// there (the decimal mark of their language), the plain one by default.
using size_writer = std::function<std::string(std::uint64_t)>;

// "1 version, 12 bytes", "1,204 versions, 2.1 GB".
std::string versions_space_text(const space_count& count, const size_writer& write_size = plain_size_text);

// A whole number with a comma between each three digits: "10,000".
std::string count_text(std::uint64_t number);

// The line the Settings window shows of the versions folder `folder` once
// `count` is its count: "The versions folder takes 2.4 GB in 1,234 files;
// 51.0 GB are free on its disk." The free space is looked at now; when it
// cannot be, the line says so. Never raises.
std::string counted_space_text(const fs::path& folder, const space_count& count,
                               const size_writer& write_size = plain_size_text);
// The line in place of that when the folder could not be listed.
std::string not_counted_text(const fs::filesystem_error& error);
// The line of a folder counted all at once; for an empty path, that none is
// chosen. Never raises.
std::string versions_folder_space_text(const fs::path& folder, const size_writer& write_size = plain_size_text);
