#include "gui_support.h"

#include "end_request.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/busyinfo.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

class busy_window final : public busy_notice {
public:
    // The toolkit draws the message in a window that takes no input, in the
    // greyed colour of disabled text unless told otherwise.
    explicit busy_window(const wxString& text)
        : info(wxBusyInfoFlags()
                   .Label(text)
                   .Foreground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT))
                   .Background(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)))
    {
        // Paint the message now: the engine blocks the main thread while it
        // waits. Only drawing is processed, no input.
        wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);
    }

private:
    // First: the command counts as under way before the window is made.
    struct counted {
        counted() { count_busy_message(+1); }
        ~counted() { count_busy_message(-1); }
    } under_way;
    wxBusyCursor cursor;
    wxBusyInfo info;
};

// `folders` and `name` below the installation's "share" folder, beside the
// "bin" folder that holds the program.
wxString installed_file(std::initializer_list<const char*> folders, const char* name)
{
    wxFileName installed(wxStandardPaths::Get().GetExecutablePath());
    installed.RemoveLastDir();
    installed.AppendDir("share");
    for (const char* folder : folders)
        installed.AppendDir(folder);
    installed.SetFullName(name);
    return installed.GetFullPath();
}

// Beside the program, where the Windows installer puts its files.
wxString beside_program(const char* name)
{
    wxFileName file(wxStandardPaths::Get().GetExecutablePath());
    file.SetFullName(name);
    return file.GetFullPath();
}

std::vector<wxString> icon_candidates()
{
    std::vector<wxString> files{"my.ico", beside_program("my.ico"), installed_file({"orlendax"}, "my.ico")};
#ifdef ORLENDAX_SOURCE_RESOURCES
    files.push_back(wxString(ORLENDAX_SOURCE_RESOURCES) + "/my.ico");
#endif
    return files;
}

std::vector<wxString> user_guide_candidates()
{
    std::vector<wxString> files{installed_file({"doc", "orlendax"}, "user-guide.txt"),
                                beside_program("user-guide.txt")};
#ifdef ORLENDAX_BUILD_GUIDE
    files.push_back(ORLENDAX_BUILD_GUIDE);
#endif
    return files;
}

}  // namespace

void gui_notice_sink::error(const std::string& text)
{
    wxLogError("%s", display_text(text));
}

std::unique_ptr<busy_notice> gui_notice_sink::busy(const std::string& text)
{
    return std::make_unique<busy_window>(display_text(text));
}

void gui_notice_sink::wait_seconds(int seconds)
{
    wxSleep(seconds);
}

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

wxIconBundle program_icons()
{
    for (const wxString& file : icon_candidates()) {
        if (!wxFileExists(file))
            continue;
        wxLogNull quiet;  // a damaged file is skipped like a missing one
        wxIconBundle icons(file, wxBITMAP_TYPE_ICO);
        if (!icons.IsEmpty())
            return icons;
    }
    return wxIconBundle();
}

void use_program_icons(wxTopLevelWindow& window)
{
    window.SetIcons(program_icons());
    window.Bind(wxEVT_DPI_CHANGED, [&window](wxDPIChangedEvent& event) {
        const wxIconBundle icons = window.GetIcons();
        window.SetIcons(icons);
        event.Skip();
    });
}

wxBitmapBundle program_picture(const wxIconBundle& icons, int size)
{
    wxVector<wxBitmap> drawings;
    for (size_t n = 0; n < icons.GetIconCount(); ++n) {
        const wxIcon& icon = icons.GetIconByIndex(n);
        if (icon.GetWidth() >= size)
            drawings.push_back(wxBitmap(icon));
    }
    if (drawings.empty())
        return wxBitmapBundle();
    // The smallest is the picture's size at the normal scale: without a
    // drawing of exactly that size, the next larger one made smaller.
    auto smallest = std::min_element(drawings.begin(), drawings.end(),
                                      [](const wxBitmap& a, const wxBitmap& b) { return a.GetWidth() < b.GetWidth(); });
    if (smallest->GetWidth() != size) {
        wxImage image = smallest->ConvertToImage();
        drawings.push_back(wxBitmap(image.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
    }
    return wxBitmapBundle::FromBitmaps(drawings);
}

wxBitmapBundle tray_picture(const wxBitmapBundle& picture)
{
    if (picture.IsOk())
        return picture;
    return wxArtProvider::GetBitmapBundle(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(32, 32));
}

wxIcon program_icon(int size)
{
    wxIconBundle icons = program_icons();
    if (icons.IsEmpty())
        return wxIcon();
    return icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NEAREST_LARGER);
}

wxString user_guide_address()
{
    for (const wxString& file : user_guide_candidates()) {
        if (wxFileExists(file))
            return wxFileName::FileNameToURL(wxFileName(file));
    }
    return wxString();
}
