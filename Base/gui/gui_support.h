// What the windows share: the notice sink that shows the engine's messages,
// the conversions between the toolkit's text and file paths, and the
// program's icon.
#pragma once

#include "notices.h"
#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

#include <string>

class wxTopLevelWindow;

// Errors go to the toolkit's error log (shown in a message box when the
// program is idle again); the busy message is a small window that stays up
// while the engine waits.
class gui_notice_sink : public notice_sink {
public:
    void error(const std::string& text) override;
    std::unique_ptr<busy_notice> busy(const std::string& text) override;
    void wait_seconds(int seconds) override;
};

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

// The program's icons in every size "my.ico" holds, read from the working
// directory, else from the program's own folder, else from the installed
// resources, else from the source tree (a run from the build tree). Empty, and silent, when none can be read.
wxIconBundle program_icons();
// Gives `window` the program's icons. The system takes a window's small and
// large icon in the sizes of its screen's DPI, chosen from them when they
// are set: on a screen of another DPI they are chosen again.
void use_program_icons(wxTopLevelWindow& window);
// Makes `icons` the icon of every top-level window that has none of its own:
// message boxes, choosers, the About box.
void set_default_window_icons(const wxIconBundle& icons);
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
// The size of the tray icon's picture at the normal scale (the system's
// own, see window_icons*.cpp).
int tray_picture_size();

// The file:// address of the user guide: the installed copy, else the one
// in the source tree (a run from the build tree). Empty when neither exists.
wxString user_guide_address();
