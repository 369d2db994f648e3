// Icons on Windows. The system gives every window of the program the
// executable's own icon, from its resources: nothing to do for those.
#include "window_icons.h"

void set_default_window_icons(const wxIconBundle&) {}

// The notification area shows small icons: 16 px at 96 DPI. A larger
// picture would be shrunk there, and the drawing made for the screen's
// scale (20, 24, 32 px) is taken from the picture's larger sizes.
int tray_picture_size()
{
    return 16;
}
