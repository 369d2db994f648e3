/*
 * Finds the program's icon file and turns it into what windows, dialogs and the tray show.
 * program_icons() reads the file again on each call and returns the first candidate that loads;
 * the other functions pick from such a bundle or convert it. When no file is usable the result is
 * an empty object, not an error, and tray_picture() puts a stock picture in its place.
 */
#include "program_icons.h"

#include "installed_files.h"

#include <wx/artprov.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<wxString> icon_candidates()
{
    // The order is the priority: a usable my.ico in the working directory wins over the later
    // places.
    std::vector<wxString> files{"my.ico", beside_program("my.ico"), installed_file({"orlendax"}, "my.ico")};
#ifdef ORLENDAX_SOURCE_RESOURCES
    files.push_back(wxString(ORLENDAX_SOURCE_RESOURCES) + "/my.ico");
#endif
    return files;
}

}  // namespace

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
    // Setting the same bundle again lets the window choose the drawings that fit its new scale;
    // Skip() leaves the event to the other handlers.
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
    // For size 48 with drawings of 64 and 256, the 64 is scaled to 48 and all three are kept.
    // push_back may move the drawings, so `smallest` is not valid after it.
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
    // Unlike program_picture(), this falls back to a smaller drawing when none is large enough.
    return icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NEAREST_LARGER);
}
