// How a monitored file's versions are named: the stem and extension of its
// name, its version folder, its shadow copy, the name of version N, and the
// number a version's name carries, read back and changed.
//
// Pure rules on names; nothing here touches the disk.
#pragma once

#include "fs.h"

#include <cstdint>
#include <regex>
#include <string>

// The stem and the extension of a file's name, as versions are named after
// them: everything before the last dot, and the rest. A name whose only dot
// is its first character (".bashrc") is a stem of its own without extension.
fs::path name_stem(const fs::path& file_path);
fs::path name_extension(const fs::path& file_path);
// False when the stem is empty, "." or ".." (a name like "...txt"), or is
// nothing as the system keeps names (on Windows, a stem of dots and spaces):
// joined to the versions folder it would name that folder itself or its
// parent.
bool has_stem_of_its_own(const fs::path& file_path);
// The folder a file's versions live in: the versions folder joined with the
// stem of the file's name, as the system keeps that name (system_file_name).
fs::path version_folder_for(const fs::path& versions_folder, const fs::path& file_path);
// The file holding a record's last captured content: "stem.~" in its folder.
fs::path shadow_copy_for(const fs::path& version_folder, const fs::path& file_path);
// stem + " (Version no." + number + ") " + extension, as the system keeps
// it: on Windows, without the space that ends it when there is no extension.
fs::path version_file_name(const fs::path& file_path, std::int32_t number);

// One renaming of a version file: `old_name` is the full path as listed,
// `new_name` the same path carrying the expected number (equal to
// `old_name` when nothing is to change).
struct rename_entry {
    bool needs_rename;
    std::string new_name;
    std::string old_name;
};

// Searched in a full path: the digits of the version number, ")", spaces, at
// most one character (the extension's dot) and word characters up to the
// end. Group 1 of `number_pattern` is the number, group 1 of `suffix_pattern`
// everything after it. ECMAScript grammar, case-insensitive.
extern const std::regex number_pattern;
extern const std::regex suffix_pattern;

// Reads the number a version file's path carries. False when the path
// carries none, or one too large for a signed 32-bit integer (such a name
// is treated as a file without a number and is never renamed).
bool read_version_number(const std::string& name, std::int32_t& number);

// Reads the number of `version` when its name is the one version_file_name
// gives `file_path` for that number (as the system compares names). False
// for any other name: then only read_version_number's pattern can tell,
// which misses names the program wrote after an extension that is not all
// word characters ("main.c++", "page.html~", "notes.v2 draft").
bool read_own_version_number(const fs::path& file_path, const fs::path& version, std::int32_t& number);

// Reads the numbers of many files of one version folder, as
// read_own_version_number and then read_version_number would, with what is
// the same for every name worked out once, and without the pattern where a
// name shows it carries no number (no digit right before a ")").
class version_number_reader {
public:
    explicit version_number_reader(const fs::path& file_path);
    bool read(const fs::path& version, std::int32_t& number) const;

private:
    fs::path file_path_;
    size_t prefix_length_;  // of "STEM (Version no.", as the name is kept
};

// The renaming that gives `name` the number `expected`. A name without a
// number, or already carrying `expected` (leading zeros allowed), keeps its
// name. Touches no file and never raises.
rename_entry check_version_name(const std::string& name, std::int32_t expected);
