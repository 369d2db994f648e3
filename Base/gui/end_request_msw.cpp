// The toolkit's part of ending on request under Windows: there are no end
// signals (the end of the session arrives as the toolkit's end-of-session
// event, which closes the windows), and no display connection to lose.
//
// The file choosers and message boxes are the system's own dialogs, which
// run a message loop of the system's (IsModal() stays false): each is
// answered by sending its window the button that changes nothing.
#include "end_request.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <windows.h>

namespace {

bool is_system_dialog(wxDialog* dialog)
{
    return dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr ||
           dynamic_cast<wxFileDialogBase*>(dialog) != nullptr || dynamic_cast<wxDirDialogBase*>(dialog) != nullptr;
}

// The system's dialog windows ("#32770") of this thread that take input now:
// an outer one is disabled while an inner one shows.
BOOL CALLBACK note_dialog_window(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    if (::GetClassNameW(window, name, 16) > 0 && ::lstrcmpW(name, L"#32770") == 0 && ::IsWindowVisible(window) &&
        ::IsWindowEnabled(window))
        *reinterpret_cast<HWND*>(found) = window;
    return TRUE;
}

HWND active_system_dialog()
{
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), note_dialog_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The answer that changes nothing: Cancel where the box has it, else No,
// else its only button.
int answer_that_changes_nothing(wxDialog* dialog)
{
    auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
    if (box == nullptr)
        return IDCANCEL;
    const long style = box->GetMessageDialogStyle();
    if (style & wxCANCEL)
        return IDCANCEL;
    if (style & wxYES_NO)
        return IDNO;
    return IDOK;
}

}  // namespace

bool native_box_showing(wxDialog* dialog)
{
    // Tracked from the hook's Enter to its Exit, that is, while ShowModal
    // runs, even before the system has made the window.
    return dialog != nullptr && !dialog->IsModal() && is_system_dialog(dialog);
}

bool answer_native_box(wxDialog* dialog)
{
    HWND window = active_system_dialog();
    if (window == nullptr)
        return false;  // not made yet: the next look tries again
    const int answer = answer_that_changes_nothing(dialog);
    const bool box = dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr;
    if (box && ::GetDlgItem(window, answer) == nullptr) {
        // A task dialog that draws its buttons itself is told which one to
        // click (TDM_CLICK_BUTTON).
        ::PostMessageW(window, WM_USER + 102, answer, 0);
    } else {
        // A classic box's button, or a chooser's Cancel.
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
    return true;
}

void call_on_display_lost(void (*)())
{
}

int end_request_patience_ms()
{
    // The installer waits 30 s for the program to end, then tells the
    // person to close it: a request still waiting after that is forgotten,
    // or the program would end by itself whenever the dialog closes.
    return 25000;
}
