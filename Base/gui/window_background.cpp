#include "window_background.h"

#include <wx/panel.h>

void use_normal_background(wxWindow& window)
{
    const wxColour normal = wxPanel::GetClassDefaultAttributes().colBg;
    // Only where it differs: a colour set on a window stays fixed, while one
    // left to the toolkit follows the desktop's theme.
    if (normal.IsOk() && window.GetBackgroundColour() != normal)
        window.SetBackgroundColour(normal);
}
