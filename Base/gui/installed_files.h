// Where the program finds the files it brings along (its icon, the user
// guide): beside the program, as the Windows installer puts them, or below
// the installation's "share" folder, as `cmake --install` puts them.
#pragma once

#include <wx/string.h>

#include <initializer_list>

// `folders` and `name` below the installation's "share" folder, beside the
// "bin" folder that holds the program.
wxString installed_file(std::initializer_list<const char*> folders, const char* name);
// `name` in the program's own folder.
wxString beside_program(const char* name);
