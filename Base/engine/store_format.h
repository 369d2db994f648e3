// The text of the three store files in the data folder: homefolder.db (the
// versions folder), file_path.db (the monitored paths) and total_versions.db
// (their version counts, line for line).
//
// Pure text functions, so that they can be checked byte for byte and fuzzed;
// store_files reads and writes them through the disk.
#pragma once

#include "monitored_file.h"

#include <cstdint>
#include <string>
#include <vector>

// `"path"`, with '"' and '&' inside the path escaped by '&'.
std::string format_home_folder(const fs::path& versions_folder);
// Reads the quoted form back; an unquoted text is read up to white space.
fs::path parse_home_folder(const std::string& text);
// One line per record, store_line_end between lines, none after the last.
std::string format_paths(const std::vector<monitored_file>& records);
std::string format_counts(const std::vector<monitored_file>& records);
// Whether format_paths (format_counts) of `records` would give `text`,
// without making it: every Refresh asks this of thousands of lines.
bool is_paths_text_of(const std::string& text, const std::vector<monitored_file>& records);
bool is_counts_text_of(const std::string& text, const std::vector<monitored_file>& records);
// Splits on LF; a CR before the LF is not part of the line. A text that
// ends in a line end has a last, empty line.
std::vector<std::string> split_lines(const std::string& text);
// Strict decimal conversion: optional sign, digits, nothing else, in range.
bool parse_count(const std::string& line, std::int32_t& count);
