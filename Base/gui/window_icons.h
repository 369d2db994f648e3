// What each toolkit does with the program's icon beyond its own frames
// (window_icons_gtk.cpp, window_icons.cpp for Windows).
#pragma once

#include <wx/iconbndl.h>

// Makes `icons` the icon of every top-level window that has none of its own:
// message boxes, choosers, the About box.
void set_default_window_icons(const wxIconBundle& icons);
// The size of the tray icon's picture at the normal scale (the system's
// own).
int tray_picture_size();
