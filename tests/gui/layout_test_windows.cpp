// The program's icons on Windows. The system asks each window for a small
// icon (its caption, the taskbar) and a large one (Alt+Tab), and shows a
// small one in the notification area, in the sizes of the screen's DPI;
// tests/windows/dpi_scaling.sh runs these at 96, 144 and 192 DPI.
// Windows-only: the sizes and the window's icons are the system's.
#include "gui_test.h"

#include <wx/msw/wrapwin.h>

namespace {

using layout_test = gui_test;

// The width of the icon `window` hands the system for `kind` (ICON_SMALL,
// ICON_BIG); 0 when it has none.
int icon_width(wxTopLevelWindow* window, WPARAM kind)
{
    auto icon = reinterpret_cast<HICON>(::SendMessageW(static_cast<HWND>(window->GetHWND()), WM_GETICON, kind, 0));
    ICONINFO parts{};
    if (icon == nullptr || !::GetIconInfo(icon, &parts))
        return 0;
    BITMAP picture{};
    ::GetObjectW(parts.hbmColor != nullptr ? parts.hbmColor : parts.hbmMask, sizeof picture, &picture);
    if (parts.hbmColor != nullptr)
        ::DeleteObject(parts.hbmColor);
    ::DeleteObject(parts.hbmMask);
    return picture.bmWidth;
}

// The smallest drawing of the program's icon at least `size` pixels wide:
// what the system should be given, never a smaller one that it enlarges.
// 0 when the icon file has none that large.
int drawing_for(int size)
{
    wxIconBundle icons = program_icons();
    int best = 0;
    for (size_t i = 0; i < icons.GetIconCount(); ++i) {
        const int width = icons.GetIconByIndex(i).GetWidth();
        if (width >= size && (best == 0 || width < best))
            best = width;
    }
    return best;
}

struct icon_kind {
    const char* name;
    WPARAM kind;
    int metric;
};
const icon_kind icon_kinds[] = {{"small", ICON_SMALL, SM_CXSMICON}, {"large", ICON_BIG, SM_CXICON}};

void expect_icons_drawn_for_the_screen(wxTopLevelWindow* window)
{
    for (const icon_kind& icon : icon_kinds) {
        const int wanted = ::GetSystemMetrics(icon.metric);
        ASSERT_NE(drawing_for(wanted), 0) << "my.ico has no " << icon.name << " icon of " << wanted << " px or more";
        EXPECT_EQ(icon_width(window, icon.kind), drawing_for(wanted)) << icon.name << " icon, " << wanted << " px wanted";
    }
}

// A tray icon that keeps the picture it was given.
class recording_tray : public MyTaskBarIcon {
public:
    bool SetIcon(const wxBitmapBundle& picture, const wxString& tooltip) override
    {
        given = picture;
        return MyTaskBarIcon::SetIcon(picture, tooltip);
    }
    wxBitmapBundle given;
};

}  // namespace

TEST_F(layout_test, frames_hand_the_system_icons_drawn_for_the_screens_dpi)
{
    start_running();
    expect_icons_drawn_for_the_screen(main_window);
    auto* setup = new SetupFrame("Orlendax", [] { start_session(); });
    expect_icons_drawn_for_the_screen(setup);
    setup->Destroy();
    settle();
}

TEST_F(layout_test, a_screen_of_another_dpi_has_the_icons_chosen_again)
{
    start_running();
    // Icons of the wrong size, as after a move to a screen of another DPI.
    wxIcon wrong = program_icon(16);
    for (const icon_kind& icon : icon_kinds)
        ::SendMessageW(static_cast<HWND>(main_window->GetHWND()), WM_SETICON, icon.kind, reinterpret_cast<LPARAM>(wrong.GetHICON()));
    ASSERT_EQ(icon_width(main_window, ICON_BIG), 16);

    wxDPIChangedEvent moved(main_window->GetDPI(), main_window->GetDPI());
    moved.SetEventObject(main_window);
    main_window->GetEventHandler()->ProcessEvent(moved);
    expect_icons_drawn_for_the_screen(main_window);
}

TEST_F(layout_test, the_tray_icon_is_the_drawing_for_the_notification_areas_size)
{
    start_running();
    recording_tray tray;
    tray.place(program_icons());
    ASSERT_TRUE(tray.given.IsOk());
    // The toolkit hands the system the picture's size for the screen's DPI.
    const int wanted = ::GetSystemMetrics(SM_CXSMICON);
    EXPECT_EQ(tray.given.GetIconFor(main_window).GetWidth(), drawing_for(wanted)) << wanted << " px wanted";
    tray.RemoveIcon();
}
