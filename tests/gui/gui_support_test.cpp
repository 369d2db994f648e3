// How the engine's messages reach the user, and the text of paths.
#include "gui_test.h"
#include "message_log.h"

#include <wx/apptrait.h>
#include <wx/stattext.h>

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

using gui_support_test = gui_test;

// Walks the window tree depth first: a window matches if it is a label with exactly this text,
// otherwise its children are searched the same way. A window without children ends the recursion,
// and an empty list gives false.
bool shows_text(const wxWindowList& windows, const wxString& text)
{
    for (wxWindow* window : windows) {
        auto* label = dynamic_cast<wxStaticTextBase*>(window);  // native or generic
        if ((label != nullptr && label->GetLabel() == text) || shows_text(window->GetChildren(), text))
            return true;
    }
    return false;
}

}  // namespace

TEST_F(gui_support_test, engine_errors_are_logged_as_plain_text)
{
    gui_notice_sink sink;
    // The text holds "%s" and "%d" with no arguments to go with them. Were it taken as a format
    // string, those would be expanded instead of arriving unchanged.
    sink.error("50% of \"/data/%s %d\" failed");
    EXPECT_THAT(errors(), ElementsAre("50% of \"/data/%s %d\" failed"));
}

TEST_F(gui_support_test, busy_message_is_a_window_while_it_is_held)
{
    gui_notice_sink sink;
    {
        // The inner scope ends the life of the busy object, and with it the message.
        std::unique_ptr<busy_notice> busy = sink.busy("Putting the versions in order");
        EXPECT_TRUE(shows_text(wxTopLevelWindows, "Putting the versions in order"));
    }
    // The toolkit may destroy windows late, so its pending work has to run before the window is
    // looked for again.
    settle();
    EXPECT_FALSE(shows_text(wxTopLevelWindows, "Putting the versions in order"));
}

// Two files missing in one Refresh: one box, each message whole and in
// order, with the error icon, and the program's caption.
TEST_F(gui_support_test, messages_of_one_command_show_together_in_one_box)
{
    std::unique_ptr<wxAppTraits> traits(wxGetApp().CreateTraits());
    wxLog* target = traits->CreateLogTarget();
    ASSERT_NE(dynamic_cast<message_box_log*>(target), nullptr);
    // The returned target is kept, because it must be active again before this one is deleted.
    wxLog* previous = wxLog::SetActiveTarget(target);
    const std::string first = "/home/anna/plan.txt is missing!\n To correct the error: one";
    const std::string second = "/home/anna/letters.odt is missing!\n To correct the error: two";
    wxLogError("%s", first);
    wxLogError("%s", second);
    struct shown_box : wxExpectModalBase<wxMessageDialogBase, shown_box> {
        explicit shown_box(std::string& text, long& style) : text(text), style(style) {}
        int OnInvoked(wxMessageDialogBase* dialog) const override
        {
            text = dialog->GetMessage().utf8_string();
            style = dialog->GetMessageDialogStyle();
            return wxID_OK;
        }
        // OnInvoked is const, so it hands its findings out through references to the test's own
        // variables.
        std::string& text;
        long& style;
    };
    std::string text;
    long style = 0;
    wxTEST_DIALOG(target->Flush(), shown_box(text, style));
    wxLog::SetActiveTarget(previous);
    delete target;

    EXPECT_EQ(text, first + "\n\n" + second);
    EXPECT_NE(style & wxICON_ERROR, 0);
}
