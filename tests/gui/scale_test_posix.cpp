// At twice the display scale the program's pictures come from the icon
// file's larger drawings, not from a small one enlarged. Run by the
// gui_tests_at_scale_2 test, which starts the toolkit with GDK_SCALE=2.
//
// Linux-only: GDK_SCALE is GTK's setting; Windows' scale is the desktop's
// and cannot be set for one test process.
#include "gui_test.h"

#include <wx/generic/aboutdlgg.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>

#include <cstring>

namespace {

using scale_test = gui_test;

bool same_pixels(const wxBitmap& shown, const wxIcon& drawing)
{
    wxImage a = shown.ConvertToImage(), b = wxBitmap(drawing).ConvertToImage();
    if (a.GetSize() != b.GetSize())
        return false;
    return std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// Answers the About box with the picture it shows, as the display gets it.
class read_about_picture : public wxExpectModalBase<wxGenericAboutDialog, read_about_picture> {
public:
    explicit read_about_picture(wxBitmap& picture) : picture_(picture) {}
    // The link's label, when it shows whole inside the box.
    mutable std::string whole_link;

protected:
    int OnInvoked(wxGenericAboutDialog* box) const override
    {
        for (wxWindow* child : box->GetChildren()) {
            if (auto* shown = dynamic_cast<wxStaticBitmap*>(child))
                picture_ = shown->GetBitmap();
            auto* link = dynamic_cast<wxHyperlinkCtrl*>(child);
            if (link != nullptr && link->GetSize().GetWidth() >= link->GetBestSize().GetWidth() &&
                wxRect(wxPoint(), box->GetClientSize()).Contains(link->GetRect()))
                whole_link = link->GetLabel().utf8_string();
        }
        return wxID_OK;
    }

private:
    wxBitmap& picture_;
};

}  // namespace

TEST_F(scale_test, about_box_and_tray_take_the_larger_drawings_at_twice_the_scale)
{
    start_running();
    if (main_window->GetDPIScaleFactor() != 2.0)
        GTEST_SKIP() << "the display is not at twice the scale (see gui_tests_at_scale_2)";
    wxIconBundle icons = program_icons();

    // The About box's 48-pixel picture: the 96-pixel drawing.
    wxBitmap about;
    read_about_picture box(about);
    wxTEST_DIALOG(click(main_window->about_button), box);
    EXPECT_EQ(box.whole_link, "User guide");
    ASSERT_TRUE(about.IsOk());
    EXPECT_EQ(about.GetSize(), wxSize(96, 96));
    EXPECT_TRUE(same_pixels(about, icons.GetIcon(wxSize(96, 96))));

    // The tray's 32-pixel picture: the 64-pixel drawing; at the normal
    // scale the 32-pixel one.
    wxBitmapBundle tray = program_picture(icons, 32);
    EXPECT_EQ(tray.GetDefaultSize(), wxSize(32, 32));
    wxSize at_twice = tray.GetPreferredBitmapSizeAtScale(2.0);
    EXPECT_EQ(at_twice, wxSize(64, 64));
    EXPECT_TRUE(same_pixels(tray.GetBitmap(at_twice), icons.GetIcon(wxSize(64, 64))));
    EXPECT_TRUE(same_pixels(tray.GetBitmap(wxSize(32, 32)), icons.GetIcon(wxSize(32, 32))));
}
