// How the engine's messages reach the user, and the text of paths.
#include "gui_test.h"

#include <wx/stattext.h>

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

using gui_support_test = gui_test;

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
    sink.error("50% of \"/data/%s %d\" failed");
    EXPECT_THAT(errors(), ElementsAre("50% of \"/data/%s %d\" failed"));
}

TEST_F(gui_support_test, busy_message_is_a_window_while_it_is_held)
{
    gui_notice_sink sink;
    {
        std::unique_ptr<busy_notice> busy = sink.busy("Putting the versions in order");
        EXPECT_TRUE(shows_text(wxTopLevelWindows, "Putting the versions in order"));
    }
    settle();
    EXPECT_FALSE(shows_text(wxTopLevelWindows, "Putting the versions in order"));
}
