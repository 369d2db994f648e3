// Icons under GTK. The program's icon becomes GTK's default for every
// window without one of its own, so message boxes, choosers and the "already
// running" box carry it too (the toolkit sets icons only on its own frames).
//
// The toolkit has no call for this, and the build has only the toolkit's
// headers, not GTK's: the three GTK/GLib functions are looked up in the
// already loaded libraries.
#include "gui_support.h"

#include <dlfcn.h>

// GTK's trays fit the picture they are given to their panel: from 32 px it
// is made smaller there rather than enlarged.
int tray_picture_size()
{
    return 32;
}

void set_default_window_icons(const wxIconBundle& icons)
{
    using list_append = void* (*)(void* list, void* data);
    using list_free = void (*)(void* list);
    using set_default_icons = void (*)(void* list);
    auto append = reinterpret_cast<list_append>(::dlsym(RTLD_DEFAULT, "g_list_append"));
    auto free_list = reinterpret_cast<list_free>(::dlsym(RTLD_DEFAULT, "g_list_free"));
    auto set_default = reinterpret_cast<set_default_icons>(::dlsym(RTLD_DEFAULT, "gtk_window_set_default_icon_list"));
    if (append == nullptr || free_list == nullptr || set_default == nullptr || icons.IsEmpty())
        return;
    void* pictures = nullptr;
    for (size_t i = 0; i < icons.GetIconCount(); ++i)
        pictures = append(pictures, icons.GetIconByIndex(i).GetPixbuf());
    set_default(pictures);  // GTK keeps its own references to the pictures
    free_list(pictures);
}
