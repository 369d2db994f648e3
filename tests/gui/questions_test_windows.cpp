// The Restore question run for real under Windows, where the program's box
// is the system's own: it is found among the thread's windows while its
// ShowModal runs, and each way a person can leave it without pressing
// Restore (Escape, the title bar's close box, Return on the default button)
// changes nothing. The keys are posted to the box's focused control, as the
// system's input would deliver them: injected input (wxUIActionSimulator)
// does not reach dialogs under Wine.
#include "gui_test.h"

#include "history_window.h"
#include "version_names.h"

#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <gmock/gmock.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using ::testing::IsEmpty;

namespace {

std::wstring window_text(HWND window)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

std::wstring class_name(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// The system's message box of this thread, captioned "Orlendax", once it shows.
HWND showing_box()
{
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            if (::IsWindowVisible(window) && class_name(window) == L"#32770" && window_text(window) == L"Orlendax") {
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The texts of the box's buttons, wherever they sit among its windows.
std::vector<HWND> buttons_of(HWND box)
{
    std::vector<HWND> buttons;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM list) -> BOOL {
            if (class_name(child) == L"Button" && ::IsWindowVisible(child))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&buttons));
    return buttons;
}

HWND button_labelled(HWND box, const std::wstring& label)
{
    for (HWND button : buttons_of(box)) {
        std::wstring text = window_text(button);
        text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
        if (text == label)
            return button;
    }
    return nullptr;
}

// A key as the system delivers it: to the window with the focus.
void post_key(HWND box, WPARAM key)
{
    HWND target = ::GetFocus();
    if (target == nullptr || (target != box && !::IsChild(box, target)))
        target = box;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

struct seen_box {
    bool has_restore = false, has_cancel = false, has_yes = false, has_no = false;
};

// Acts on the box once it shows; ends it as Cancel would (and fails) when
// it is still there after the patience.
class native_box_driver {
public:
    explicit native_box_driver(std::function<void(HWND)> act) : act_(std::move(act))
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { look(); });
        timer_.Start(20);
        waited_.Start();
    }
    int acted = 0;
    seen_box seen;

private:
    void look()
    {
        HWND box = showing_box();
        if (acted == 0 && box != nullptr) {
            ++acted;
            seen.has_restore = button_labelled(box, L"Restore") != nullptr;
            seen.has_cancel = button_labelled(box, L"Cancel") != nullptr;
            seen.has_yes = button_labelled(box, L"Yes") != nullptr;
            seen.has_no = button_labelled(box, L"No") != nullptr;
            waited_.Start();
            act_(box);
            return;
        }
        if (waited_.Time() < 5000)
            return;
        timer_.Stop();
        if (box != nullptr) {
            ADD_FAILURE() << "the box was still open 5 s after the test acted on it";
            ::EndDialog(box, IDABORT);
        } else if (acted == 0) {
            ADD_FAILURE() << "the box did not show";
        }
    }

    std::function<void(HWND)> act_;
    wxTimer timer_;
    wxStopWatch waited_;
};

struct answer_case {
    const char* name;
    std::function<void(HWND)> act;
    bool restores;
};

using question_test = gui_test;

}  // namespace

TEST_F(question_test, the_restore_question_changes_the_file_only_when_restore_is_pressed)
{
    const answer_case cases[] = {
        {"Escape", [](HWND box) { post_key(box, VK_ESCAPE); }, false},
        {"the close box", [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); }, false},
        {"Return, on the default button", [](HWND box) { post_key(box, VK_RETURN); }, false},
        {"Restore pressed", [](HWND box) { ::PostMessageW(button_labelled(box, L"Restore"), BM_CLICK, 0, 0); }, true},
    };
    start_running();
    for (const answer_case& answer : cases) {
        SCOPED_TRACE(answer.name);
        const fs::path plan = make_file(std::string("plan ") + answer.name + ".txt", "now");
        catalogue->add_file(plan);
        monitored_file& record = catalogue->files.back();
        write_bytes(record.version_folder / version_file_name(plan, 1), "one");
        record.version_count = 1;
        HistoryFrame* window = show_history(record);
        settle();
        ASSERT_EQ(window->list->row_count(), 2);
        window->select_rows({1});
        settle();

        native_box_driver driver(answer.act);
        {
            real_dialogs real;
            click(window->restore_button);
        }
        EXPECT_EQ(driver.acted, 1);
        EXPECT_TRUE(driver.seen.has_restore);
        EXPECT_TRUE(driver.seen.has_cancel);
        EXPECT_FALSE(driver.seen.has_yes);
        EXPECT_FALSE(driver.seen.has_no);
        EXPECT_EQ(read_bytes(plan), answer.restores ? "one" : "now");
        EXPECT_EQ(catalogue->files.back().version_count, answer.restores ? 2 : 1);
        EXPECT_EQ(fs::exists(record.version_folder / version_file_name(plan, 2)), answer.restores);
        window->Destroy();
        settle();
    }
    EXPECT_THAT(errors(), IsEmpty());
}
