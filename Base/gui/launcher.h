// Handing files and folders to the desktop: opening a file with the
// application the user chose for its type, and showing a folder in the file
// manager. Everything the program opens goes through `launcher()`, so tests
// can put a recorder in place of the desktop.
#pragma once

#include "fs.h"

#include <string>
#include <vector>

class desktop_launcher {
public:
    virtual ~desktop_launcher() = default;
    // False when the desktop could not be asked (no handler for the type,
    // no program to start).
    virtual bool open_file(const fs::path& file) = 0;
    // Opens `folder` in the file manager with `selected` (a file in it)
    // picked out where the file manager can do that; empty: just the folder.
    virtual bool show_in_folder(const fs::path& folder, const fs::path& selected) = 0;
    // Starts the program `words` name (the first word), given the other
    // words as they are, without a shell and without waiting for it. False
    // when it could not be started.
    virtual bool run_program(const std::vector<std::string>& words);
};

// Starts a program as run_program says.
bool start_program(const std::vector<std::string>& words);

// What each desktop does (launcher_gtk.cpp, launcher_msw.cpp): hand a file
// to the application for its type, and show a folder with one of its files
// picked out where the file manager can.
bool open_with_desktop(const fs::path& file);
bool show_with_file_manager(const fs::path& folder, const fs::path& selected);

desktop_launcher& launcher();
// Puts `replacement` in place of the desktop (nullptr: the real one again)
// and returns the one it replaced.
desktop_launcher* set_launcher(desktop_launcher* replacement);
