// Version files: how they are named, how a name's number is read back, and
// the path of version N of a monitored file. `monitored_file::repair_versions`
// and `core::refresh` (declared in catalogue.h) live beside these.
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <regex>
#include <string>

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

// Shown while version files get new numbers.
extern const char* const repair_busy_text;

// Reads the number a version file's path carries. False when the path
// carries none, or one too large for a signed 32-bit integer (such a name
// is treated as a file without a number and is never renamed).
bool read_version_number(const std::string& name, std::int32_t& number);

// The renaming that gives `name` the number `expected`. A name without a
// number, or already carrying `expected` (leading zeros allowed), keeps its
// name. Touches no file and never raises.
rename_entry check_version_name(const std::string& name, std::int32_t expected);

// stem + " (Version no." + number + ") " + extension, as the system keeps
// it: on Windows, without the space that ends it when there is no extension.
fs::path version_file_name(const fs::path& file_path, std::int32_t number);
// The record's version folder joined with that name.
fs::path version_file_path(const monitored_file& record, std::int32_t number);

// Renames `file`, a finished and flushed copy in the record's version
// folder, to the first free version name from version_count + 1 on (a file
// that already has one of those names is kept) with the normal attribute,
// and returns its number. The caller counts it and flushes the folder.
std::int32_t publish_as_next_version(const monitored_file& record, const fs::path& file);

// Makes the record's hidden copy its next version, counted: flushed first,
// so that no version is ever torn, then renamed. The record has no hidden
// copy afterwards; the caller flushes the folder.
void keep_hidden_copy_as_version(monitored_file& record);

// The hidden copy holds the file's state at its last capture. When the file
// changed since or is gone, that state is nowhere else: it becomes the
// file's next version (flushed, its name made durable) rather than being
// deleted with the hidden copy. Returns false, having told the user, only
// when it had to be kept and could not be.
bool keep_last_capture_if_changed(monitored_file& record);
