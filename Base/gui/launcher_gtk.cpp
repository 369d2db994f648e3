// The Linux desktops: files and folders go to the handler the desktop has
// for their type.
#include "launcher.h"

#include "gui_text.h"

#include <wx/utils.h>

bool open_with_desktop(const fs::path& file)
{
    return wxLaunchDefaultApplication(toolkit_path(file));
}

// Their file managers share no way to pick out a file: the folder's own
// handler opens it, as a double click on it would.
bool show_with_file_manager(const fs::path& folder, const fs::path&)
{
    return open_with_desktop(folder);
}
