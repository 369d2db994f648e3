#include "launcher.h"

namespace {

class system_launcher final : public desktop_launcher {
public:
    bool open_file(const fs::path& file) override { return open_with_desktop(file); }
    bool show_in_folder(const fs::path& folder, const fs::path& selected) override
    {
        return show_with_file_manager(folder, selected);
    }
};

system_launcher the_system;
desktop_launcher* current = &the_system;

}  // namespace

desktop_launcher& launcher()
{
    return *current;
}

desktop_launcher* set_launcher(desktop_launcher* replacement)
{
    desktop_launcher* previous = current;
    current = replacement != nullptr ? replacement : &the_system;
    return previous;
}
