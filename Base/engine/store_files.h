// The three store files in the data folder: homefolder.db (the versions
// folder), file_path.db (the monitored paths) and total_versions.db (their
// version counts, line for line).
//
// Their text is store_format's; here they are read and written through the
// disk, saved so that a crash never leaves them out of step, and held by one
// process at a time.
#pragma once

#include "catalogue.h"
#include "disk.h"
#include "monitored_file.h"
#include "safe_steps.h"

#include <cstdint>
#include <string>
#include <vector>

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
bool save_catalogue(const std::vector<monitored_file>& records);
// The same, for a save that counts on names changed in the folders of
// `first`: they are made to last before the save commits, whether it writes
// or not, and with `whole` (begun before they changed) in the same flush as
// the save's pending files. When they cannot be, nothing is saved and the
// user is told.
bool save_catalogue(const std::vector<monitored_file>& records, folders_to_flush& first,
                    file_system::whole_flush* whole);
// Keeps every other process away from the store for as long as this one
// holds it: two programs on one store (started in different sessions or
// environments, which the per-user lock cannot tell apart) would delete
// each other's shadow copies at exit. False when another process holds it.
// Saves of this process need no lock of their own meanwhile, and a start's
// own writes (finishing a save, removing temporaries, the exit rule) are
// covered too. A data folder that cannot be locked at all (a file system
// without locks) is not held: saves then lock as they always did.
bool hold_store_for_this_process();
void let_go_of_store();

// Finishes a save that a crash interrupted after it was committed, or
// throws away one that was not. Run before the store is looked at.
void finish_interrupted_save();
// Fills `list` from the store. A line that names no usable record
// (a NUL byte, far too long, no stem of its own, inside the versions folder,
// a version folder an earlier record uses) is reported and left out; a file
// that cannot be read or copied now is reported and kept with its count; a
// missing or unreadable count is reported and taken from the version folder.
// Shadow copies a run left are then kept as versions where they hold a
// state of their own (keep_leftover_shadow_copies), the counts saved once.
// Never raises for the content of the files.
void load_catalogue(core& list);
// At exit with no records left, deletes file_path.db and total_versions.db,
// unless the list is empty only because nothing in it could be loaded.
void apply_exit_rule(const std::vector<monitored_file>& records);
