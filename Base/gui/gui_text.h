// The conversions between the toolkit's text and file paths: a path shown
// to the user, and a path the user chose.
#pragma once

#include "fs.h"

#include <wx/string.h>

#include <string>

// Text of a path or of the engine's messages (bytes, normally UTF-8) for
// display; bytes that are not UTF-8 are shown as Latin-1 rather than lost.
wxString display_text(const std::string& bytes);
wxString display_text(const fs::path& path);
// The file-system form of a path the user chose; empty when the name cannot
// be represented.
fs::path path_from_text(const wxString& text);
// A path in the toolkit's form, for handing it to a chooser or the desktop:
// path_from_text gives the same path back.
wxString toolkit_path(const fs::path& path);
