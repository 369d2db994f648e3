#include "launcher.h"

#include <wx/utils.h>

#include <memory>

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

bool desktop_launcher::run_program(const std::vector<std::string>& words)
{
    return start_program(words);
}

bool start_program(const std::vector<std::string>& words)
{
    if (words.empty())
        return false;
    // The words go to the program one by one, as an argument vector: no
    // shell ever reads them.
    std::vector<wxString> texts;
    for (const std::string& word : words)
        texts.push_back(wxString::FromUTF8(word));
    std::vector<const wchar_t*> argv;
    for (const wxString& text : texts)
        argv.push_back(text.wc_str());
    argv.push_back(nullptr);
    return wxExecute(argv.data(), wxEXEC_ASYNC) > 0;
}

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
