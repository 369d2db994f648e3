// The text of paths whose names are bytes, and the icons of message boxes
// under GTK.
#include "gui_test.h"
#include "message_box.h"
#include "window_manager_posix.h"

#include <wx/apptrait.h>
#include <wx/artprov.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include <cstring>
#include <functional>

namespace {

using gui_support_test = gui_test;

}  // namespace

// Linux-only: a Linux name is any bytes, so one may not be UTF-8; a Windows
// name is UTF-16 characters and always has a text.
TEST_F(gui_support_test, path_text_survives_names_that_are_not_utf8)
{
    EXPECT_EQ(display_text(fs::path("/docs/caf\xc3\xa9.txt")), wxString::FromUTF8("/docs/caf\xc3\xa9.txt"));
    EXPECT_EQ(display_text(fs::path("/docs/caf\xe9.txt")), wxString::FromUTF8("/docs/caf\xc3\xa9.txt"));
    EXPECT_EQ(path_from_text(wxString::FromUTF8("/docs/caf\xc3\xa9.txt")), fs::path("/docs/caf\xc3\xa9.txt"));
}

namespace {

// What a message box shows once it is filled: which of the theme's message
// icons it draws (empty when none), its width, and its text as the lines
// show it with each line break made a space again.
struct shown_box {
    std::string art;
    int width = 0;
    std::string text;
};

// Answers a message box and notes what it shows.
class read_box : public wxExpectModalBase<wxMessageDialogBase, read_box> {
public:
    explicit read_box(shown_box& shown) : shown_(shown) {}

protected:
    int OnInvoked(wxMessageDialogBase* box) const override
    {
        if (auto* generic = dynamic_cast<wxGenericMessageDialog*>(box))
            contents::build(generic);
        shown_.art = drawn_art(box);
        shown_.width = box->GetSize().x;
        for (wxWindow* child : box->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                shown_.text += (shown_.text.empty() ? "" : " ") + text->GetLabel().utf8_string();
        std::replace(shown_.text.begin(), shown_.text.end(), '\n', ' ');
        return box->GetMessageDialogStyle() & wxYES_NO ? wxID_NO : wxID_OK;
    }

private:
    // The generic box fills itself only once it is shown, after this hook
    // has answered it: its contents are made here as showing makes them.
    struct contents : wxGenericMessageDialog {
        static void build(wxGenericMessageDialog* box) { (box->*&contents::DoCreateMsgdialog)(); }
    };

    static bool same_picture(const wxBitmap& a, const wxBitmap& b)
    {
        if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
            return false;
        wxImage one = a.ConvertToImage(), other = b.ConvertToImage();
        const size_t pixels = static_cast<size_t>(one.GetWidth()) * one.GetHeight();
        if (std::memcmp(one.GetData(), other.GetData(), pixels * 3) != 0 || one.HasAlpha() != other.HasAlpha())
            return false;
        return !one.HasAlpha() || std::memcmp(one.GetAlpha(), other.GetAlpha(), pixels) == 0;
    }

    static std::string drawn_art(wxWindow* window)
    {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
                for (const char* art : {wxART_ERROR, wxART_WARNING, wxART_QUESTION, wxART_INFORMATION})
                    if (same_picture(picture->GetBitmap(), wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)))
                        return art;
                return "an unknown picture";
            }
            std::string art = drawn_art(child);
            if (!art.empty())
                return art;
        }
        return "";
    }

    shown_box& shown_;
};

}  // namespace

// Linux-only: GTK 3's own message box draws no icon for its kind, so there
// the program's boxes must draw it; Windows' box draws it itself from the
// style the other tests check.
TEST_F(gui_support_test, every_message_box_draws_the_icon_of_its_kind)
{
    start_running();
    std::unique_ptr<wxAppTraits> traits(wxGetApp().CreateTraits());
    std::unique_ptr<wxLog> shown(traits->CreateLogTarget());
    catalogue->add_file(make_file("a.txt", "a"));
    main_window->fill_list();

    struct box_case {
        const char* name;
        std::function<void()> show;
        std::string art;
    };
    const std::vector<box_case> cases = {
        {"one error", [&] { wxLogError("one"); shown->Flush(); }, "wxART_ERROR"},
        {"several errors", [&] { wxLogError("one"); wxLogError("two"); shown->Flush(); }, "wxART_ERROR"},
        {"information on Remove File",
         [&] {
             select_row(0);
             click(main_window->remove_button);
         },
         "wxART_INFORMATION"},
        {"a question", [] { show_message_box(nullptr, "Replace?", "Orlendax", wxYES_NO | wxICON_QUESTION); },
         "wxART_QUESTION"},
    };
    wxLog* previous = wxLog::SetActiveTarget(shown.get());
    for (const box_case& box : cases) {
        SCOPED_TRACE(box.name);
        shown_box shown;
        wxTEST_DIALOG(box.show(), read_box(shown));
        EXPECT_EQ(shown.art, box.art);
    }
    wxLog::SetActiveTarget(previous);
}

// Linux-only: the generic box that draws the icon (above) keeps a line
// whole unless told to wrap it; Windows' box wraps by itself.
TEST_F(gui_support_test, a_long_message_wraps_and_shows_whole_within_the_screen)
{
    std::string line = "Could not make the Orlendax folder \"/media/anna/backup/Orlendax\": Permission denied.";
    for (int n = 0; n < 8; ++n)
        line += " Its location is stored in \"/home/anna/.local/share/Orlendax/homefolder.db\".";
    const std::string text = line + "\n/home/anna/plan.txt is missing!";
    shown_box shown;
    wxTEST_DIALOG(show_message_box(nullptr, wxString::FromUTF8(text), "Orlendax", wxOK | wxICON_ERROR),
                  read_box(shown));
    EXPECT_LT(shown.width, 800);
    std::string whole = text;
    std::replace(whole.begin(), whole.end(), '\n', ' ');
    EXPECT_EQ(shown.text, whole);
}

// Linux-only: openbox, an X11 window manager, maps the busy message's
// window when it gets to it; with none the toolkit maps it at once.
TEST_F(gui_support_test, the_busy_message_is_painted_before_the_command_goes_on)
{
    window_manager manager;
    if (!manager.started())
        GTEST_SKIP() << "openbox is not installed";
    gui_notice_sink shown_as_the_program_shows_it;
    for (int time = 0; time < 3; ++time) {
        SCOPED_TRACE(time);
        std::unique_ptr<busy_notice> busy = shown_as_the_program_shows_it.busy("Repairing the versions of a.txt");
        EXPECT_TRUE(busy_message_painted());
        EXPECT_TRUE(command_under_way());
    }
    EXPECT_FALSE(command_under_way());
}
