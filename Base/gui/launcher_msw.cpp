// Windows: files go to the application their type is registered with;
// Explorer shows a folder with one of its files selected.
#include "launcher.h"

#include "gui_text.h"

#include <wx/utils.h>

bool open_with_desktop(const fs::path& file)
{
    return wxLaunchDefaultApplication(toolkit_path(file));
}

bool show_with_file_manager(const fs::path& folder, const fs::path& selected)
{
    if (selected.empty())
        return open_with_desktop(folder);
    // A Windows name cannot hold a quote, so the quoted path stays one
    // argument whatever it holds.
    return wxExecute("explorer /select,\"" + toolkit_path(selected) + "\"", wxEXEC_ASYNC) != 0;
}
