// The three store files in the data folder: homefolder.db (the versions
// folder), file_path.db (the monitored paths) and total_versions.db (their
// version counts, line for line).
//
// The formats are kept as pure text functions so they can be checked byte
// for byte; the routines below read and write the files through the disk.
#pragma once

#include "catalogue.h"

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
// Splits on LF; a CR before the LF is not part of the line. A text that
// ends in a line end has a last, empty line.
std::vector<std::string> split_lines(const std::string& text);
// Strict decimal conversion: optional sign, digits, nothing else, in range.
bool parse_count(const std::string& line, std::int32_t& count);

// Creates the data folder (and missing parents) and stores home_folder.
// Raises on failure.
void write_home_folder();
// Sets home_folder from homefolder.db and returns an empty text. When the
// file names no usable folder (empty, relative, far too long, a NUL byte),
// home_folder stays empty and the result tells the user what is wrong; a
// new choice may then be stored over it. Raises std::runtime_error, with
// the system's reason, when the file cannot be read.
std::string read_home_folder();
// Writes both catalogue files so that, even across a crash, they are either
// both old or both new, holding a lock on the data folder so that no other
// writer interleaves. A failure (the lock too, after a few seconds) is
// reported to the user and leaves the previous files as they were; the
// result tells whether the save happened.
bool save_catalogue();
// The same, for a save that counts on names changed in the folders of
// `first`: they are made to last before the save commits, whether it writes
// or not, and with `whole` (begun before they changed) in the same flush as
// the save's pending files. When they cannot be, nothing is saved and the
// user is told.
bool save_catalogue(folders_to_flush& first, file_system::whole_flush* whole);
// Keeps every other process away from the store for as long as this one
// holds it: two programs on one store (started in different sessions or
// environments, which the per-user lock cannot tell apart) would delete
// each other's hidden copies at exit. False when another process holds it.
// Saves of this process need no lock of their own meanwhile, and a start's
// own writes (finishing a save, removing temporaries, the exit rule) are
// covered too. A data folder that cannot be locked at all (a file system
// without locks) is not held: saves then lock as they always did.
bool hold_store_for_this_process();
void let_go_of_store();

// Finishes a save that a crash interrupted after it was committed, or
// throws away one that was not. Run before the store is looked at.
void finish_interrupted_save();
// Fills the catalogue from the store. A line that names no usable record
// (a NUL byte, far too long, no stem of its own, inside the versions folder,
// a version folder an earlier record uses) is reported and left out; a file
// that cannot be read or copied now is reported and kept with its count; a
// missing or unreadable count is reported and taken from the version folder.
// Never raises for the content of the files.
void load_catalogue();
// At exit with an empty catalogue, deletes file_path.db and total_versions.db,
// unless the list is empty only because nothing in it could be loaded.
void apply_exit_rule();
