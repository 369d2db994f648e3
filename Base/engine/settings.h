// The program's own settings, kept in a file of its own in the data folder
// beside the store files (never in them): what the person chose in the
// Settings window.
#pragma once

#include "fs.h"
#include "retention_rules.h"

#include <cstdint>
#include <string>
#include <vector>

struct program_settings {
    // Each save of a monitored file becomes a version without Refresh.
    bool keep_versions_automatically = false;
    // The history window as the person last left it: its inner size and
    // its columns' widths, in pixels at the usual scale. 0 and empty until
    // a history window has been closed.
    int history_width = 0;
    int history_height = 0;
    std::vector<int> history_column_widths;
    // A program the person compares two files with, and its options (the
    // two file names go after them); empty: the program's own window.
    std::string compare_command;
    // Which versions go; by default none.
    retention_choice retention;
};

// The units a limit on the versions' space is written in: what a number
// followed by "MB", "GB" or "TB" means (powers of 1024, as the system's own
// file windows count).
std::uint64_t bytes_of_unit(const std::string& unit);
// A space in the largest of those units that gives a whole number, as
// "20 GB"; a number of bytes alone when none does.
std::string space_with_unit(std::uint64_t bytes);

// The settings file in the data folder (compute_paths must have run).
fs::path settings_file();

// The settings stored in `file`; the defaults when it is missing. A file
// that cannot be read or holds lines it cannot take is told to the user
// through notices() and read as far as it goes: nothing stops.
program_settings load_settings(const fs::path& file);
// Writes `settings` to `file` as the store files are written: a temporary,
// flushed, renamed into place. Raises on failure, leaving the old file.
void save_settings(const fs::path& file, const program_settings& settings);
