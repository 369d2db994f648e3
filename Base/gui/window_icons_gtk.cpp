// Icons under GTK. The program's icon becomes GTK's default for every
// window without one of its own, so message boxes, choosers and the "already
// running" box carry it too (the toolkit sets icons only on its own frames,
// and has no call for this one).
#include "window_icons.h"

#include <gtk/gtk.h>

// GTK's trays fit the picture they are given to their panel: from 32 px it
// is made smaller there rather than enlarged.
int tray_picture_size()
{
    return 32;
}

void set_default_window_icons(const wxIconBundle& icons)
{
    if (icons.IsEmpty())
        return;
    GList* pictures = nullptr;
    for (size_t i = 0; i < icons.GetIconCount(); ++i)
        pictures = g_list_append(pictures, icons.GetIconByIndex(i).GetPixbuf());
    gtk_window_set_default_icon_list(pictures);  // GTK keeps its own references to the pictures
    g_list_free(pictures);
}
