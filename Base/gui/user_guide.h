// Where the user guide is, for the About box's link to it.
#pragma once

#include <wx/string.h>

// The file:// address of the user guide: the installed copy, else the one
// in the source tree (a run from the build tree). Empty when neither exists.
wxString user_guide_address();
