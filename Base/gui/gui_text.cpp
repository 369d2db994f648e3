#include "gui_text.h"

wxString display_text(const std::string& bytes)
{
    wxString text(bytes.c_str(), wxConvUTF8);
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.c_str(), wxConvISO8859_1);
    return text;
}

wxString display_text(const fs::path& path)
{
    return display_text(path.string());
}

fs::path path_from_text(const wxString& text)
{
    // Narrow bytes in a buffer of their own on Linux, the wide characters
    // themselves on Windows: either gives the path's own characters.
    auto buffer = text.fn_str();
    const fs::path::value_type* name = buffer;
    if (name == nullptr || *name == 0)
        return fs::path();
    return fs::path(name);
}

wxString toolkit_path(const fs::path& path)
{
    // Bytes in the file-name encoding on Linux, the wide characters
    // themselves on Windows.
    return wxString(path.c_str(), *wxConvFileName);
}
