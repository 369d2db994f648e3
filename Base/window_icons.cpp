// Window icons where the system gives every window of the program the
// executable's own icon (Windows, from its resources): nothing to do.
#include "gui_support.h"

void set_default_window_icons(const wxIconBundle&) {}
