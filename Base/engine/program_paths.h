// Where the program keeps what it keeps: the versions folder the person
// chose, the data folder and the three store files in it.
#pragma once

#include "fs.h"

#include <string>

// The versions folder, the data folder and the three store files in it.
extern fs::path home_folder;
extern fs::path data_folder;
extern fs::path homefolder_db;
extern fs::path file_path_db;
extern fs::path total_versions_db;

// Sets data_folder and the three store file paths; calling it again gives the
// same values. Raises std::runtime_error, with a text for the user, when the
// system names no data folder.
void compute_paths();
// Why `versions` cannot be the versions folder, as the text to show; empty
// when it can. It may not be the data folder, hold it or lie inside it,
// however either path is spelt: the data folder's own files (the store
// files, the opened versions) would then share names with version folders.
std::string why_not_a_versions_folder(const fs::path& versions);
// Warns, naming owner and mode, when other users can change the versions
// folder or the data folder. Nothing stops: the user may have chosen so.
void warn_about_exposed_folders();
