#include "launcher.h"

#include "gui_support.h"

#include <wx/utils.h>

namespace {

class system_launcher final : public desktop_launcher {
public:
    bool open_file(const fs::path& file) override { return wxLaunchDefaultApplication(toolkit_path(file)); }

    bool show_in_folder(const fs::path& folder, const fs::path& selected) override
    {
#ifdef __WXMSW__
        // Explorer alone can open a folder with one of its files selected.
        if (!selected.empty())
            return wxExecute("explorer /select,\"" + toolkit_path(selected) + "\"", wxEXEC_ASYNC) != 0;
#else
        // Linux file managers have no common way to select a file: the
        // folder's own handler opens it, as a double click on it would.
        (void)selected;
#endif
        return wxLaunchDefaultApplication(toolkit_path(folder));
    }
};

system_launcher the_system;
desktop_launcher* current = &the_system;

}  // namespace

desktop_launcher& launcher()
{
    return *current;
}

// Nothing here deletes `replacement`, so it must outlive its time as current; passing the returned
// pointer back undoes the swap.
desktop_launcher* set_launcher(desktop_launcher* replacement)
{
    desktop_launcher* previous = current;
    current = replacement != nullptr ? replacement : &the_system;
    return previous;
}
