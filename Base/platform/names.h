// The system's rules for names: how long a name may be, how the system
// keeps the names the program makes, when two names are one, how a path is
// written into the store files, and which characters are letters.
#pragma once

#include "fs.h"

#include <cstddef>
#include <string>

// The longest name a file in `folder` may have, counted as fs::path counts
// (bytes here, UTF-16 units on Windows).
std::size_t longest_file_name(const fs::path& folder);

// The longest path (counted as fs::path counts) of a file the desktop can
// hand to the application it opens the file with. Windows starts programs
// with paths of at most MAX_PATH - 1 characters: a longer one is refused,
// or reaches the application cut. Linux passes PATH_MAX - 1 bytes.
std::size_t longest_path_to_open();

// At most `units` of `text` (as fs::path counts: bytes here, UTF-16 units
// on Windows), from its start, never ending inside a character.
fs::path::string_type cut_between_characters(const fs::path::string_type& text, std::size_t units);

// A name for a file the program makes (a version, a version folder) as
// the system keeps it. Windows drops the spaces and dots a name ends with
// when it is given the ordinary way, while its long "\\?\" form would keep
// them, making a name that Explorer cannot open: the program names the file
// as the ordinary way would, whatever the path's length. Linux keeps every
// name as it is.
fs::path system_file_name(const fs::path& name);

// The path to give a Boost.Filesystem call, so that it reaches the system
// as this layer's own calls do: on Windows, beyond MAX_PATH, the long
// "\\?\" form with the system's own reading of the name; elsewhere the path
// itself. Every Boost call that touches the disk takes its path through
// this (tests/check_system_calls.sh checks it).
fs::path system_path(const fs::path& path);
// `path` with every link resolved, as the system finds it, in the form the
// program writes paths (never the long form); sets `error` when it cannot.
fs::path resolved_path(const fs::path& path, boost::system::error_code& error);

// Whether two paths name the same file by the system's rule for names:
// byte for byte here; Windows compares names without regard to case.
bool same_file_name(const fs::path& a, const fs::path& b);
// A text that two paths share exactly when same_file_name holds for them,
// for looking names up in a table.
fs::path::string_type file_name_key(const fs::path& path);
// A text that two paths share when they differ in the case of their letters
// alone, for names in a folder whose file system takes such names for one
// (see file_system::names_ignore_case): letters are compared in upper case,
// as FAT and exFAT compare them; bytes that are not UTF-8 as they are.
fs::path::string_type file_name_key_ignoring_case(const fs::path& path);

// How a path is written into the store files, and read back. Linux: the
// name's own bytes. Windows: UTF-8, and a line that is not valid UTF-8 is
// read in the ANSI code page, the form older stores hold.
std::string store_text(const fs::path& path);
fs::path path_from_store_text(const std::string& text);
// What ends a line of the store files the program writes: LF on Linux,
// CR LF on Windows. Both are read on either system.
extern const char* const store_line_end;

// Whether a character outside ASCII is a letter or a digit, by the
// system's Unicode tables.
bool is_letter_or_digit(char32_t code_point);
