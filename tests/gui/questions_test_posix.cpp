// The Restore question run for real under GTK, where the program's box is
// the toolkit's generic one: each way a person can leave it without
// pressing Restore (Escape, the title bar's close box, Return on the
// default button) changes nothing, and Restore restores.
#include "gui_test.h"

#include "history_window.h"
#include "version_names.h"

#include <wx/msgdlg.h>  // before the generic box, which it declares the base of
#include <wx/button.h>
#include <wx/generic/msgdlgg.h>
#include <wx/uiaction.h>

#include <gmock/gmock.h>

using ::testing::IsEmpty;

namespace {

void press(wxDialog& box, int id)
{
    auto* button = dynamic_cast<wxButton*>(box.FindWindow(id));
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void type_key(int key)
{
    wxUIActionSimulator keys;
    keys.Char(key);
}

// Escape as the dialog's own key handling receives it, whatever has the
// focus inside it.
void escape_event(wxDialog& box)
{
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(&box);
    box.GetEventHandler()->ProcessEvent(escape);
}

// What the box showed when the test acted on it.
struct seen_box {
    wxString ok_label, cancel_label;
    bool has_yes = false, has_no = false;
    bool cancel_is_default = false;
};

struct answer_case {
    const char* name;
    std::function<void(wxDialog&)> act;
    bool restores;
};

using question_test = gui_test;

}  // namespace

TEST_F(question_test, the_restore_question_changes_the_file_only_when_restore_is_pressed)
{
    const answer_case cases[] = {
        {"Escape typed", [](wxDialog&) { type_key(WXK_ESCAPE); }, false},
        {"Escape to the dialog", escape_event, false},
        {"the close box", [](wxDialog& box) { box.Close(); }, false},
        {"Return, on the default button", [](wxDialog&) { type_key(WXK_RETURN); }, false},
        {"Cancel pressed", [](wxDialog& box) { press(box, wxID_CANCEL); }, false},
        {"Restore pressed", [](wxDialog& box) { press(box, wxID_OK); }, true},
    };
    start_running();
    real_dialogs real;
    for (const answer_case& answer : cases) {
        SCOPED_TRACE(answer.name);
        const fs::path plan = make_file(std::string("plan ") + answer.name + ".txt", "now");
        catalogue->add_file(plan);
        monitored_file& record = catalogue->files.back();
        const fs::path version_1 = record.version_folder / version_file_name(plan, 1);
        write_bytes(version_1, "one");
        record.version_count = 1;
        HistoryFrame* window = show_history(record);
        settle();
        ASSERT_EQ(window->list->row_count(), 2);
        window->select_rows({1});
        settle();

        seen_box seen;
        auto driver = drive_dialog<wxGenericMessageDialog>([&](wxGenericMessageDialog& box) {
            seen.ok_label = box.GetOKLabel();
            seen.cancel_label = box.GetCancelLabel();
            seen.has_yes = box.FindWindow(wxID_YES) != nullptr;
            seen.has_no = box.FindWindow(wxID_NO) != nullptr;
            auto* cancel = dynamic_cast<wxButton*>(box.FindWindow(wxID_CANCEL));
            seen.cancel_is_default = cancel != nullptr && box.GetDefaultItem() == cancel;
            answer.act(box);
        });
        window->restore_button->SetFocus();
        click(window->restore_button);
        EXPECT_EQ(driver->acted, 1);

        EXPECT_EQ(seen.ok_label, "Restore");
        EXPECT_EQ(seen.cancel_label, "Cancel");
        EXPECT_FALSE(seen.has_yes);
        EXPECT_FALSE(seen.has_no);
        EXPECT_TRUE(seen.cancel_is_default);
        EXPECT_EQ(read_bytes(plan), answer.restores ? "one" : "now");
        EXPECT_EQ(catalogue->files.back().version_count, answer.restores ? 2 : 1);
        EXPECT_EQ(fs::exists(record.version_folder / version_file_name(plan, 2)), answer.restores);
        window->Destroy();
        settle();
    }
    EXPECT_THAT(errors(), IsEmpty());
}
