// The program's icon: read from "my.ico" in every size it holds, on the
// windows and as the pictures drawn from it (the About box, the tray entry).
#pragma once

#include <wx/bmpbndl.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>

class wxTopLevelWindow;

// The program's icons in every size "my.ico" holds, read from the working
// directory, else from the program's own folder, else from the installed
// resources, else from the source tree (a run from the build tree). Empty, and silent, when none can be read.
wxIconBundle program_icons();
// Gives `window` the program's icons. The system takes a window's small and
// large icon in the sizes of its screen's DPI, chosen from them when they
// are set: on a screen of another DPI they are chosen again.
void use_program_icons(wxTopLevelWindow& window);
// One size of it (the nearest larger one when that size is missing).
wxIcon program_icon(int size);
// A picture of `size` pixels at the normal scale, drawn from `icons`: every
// size of them from `size` up, so that a larger display scale (GDK_SCALE=2,
// Windows at 200%) takes a larger drawing instead of enlarging this one.
// Empty when `icons` is.
wxBitmapBundle program_picture(const wxIconBundle& icons, int size);
// The tray entry must have a picture (the toolkit refuses an empty one), so
// without "my.ico" it shows one of the toolkit's own.
wxBitmapBundle tray_picture(const wxBitmapBundle& picture);
