// Windows: files go to the application their type is registered with;
// Explorer shows a folder with one of its files selected.
#include "launcher.h"

#include "gui_text.h"
#include "messages.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <windows.h>
#include <shellapi.h>

bool open_with_desktop(const fs::path& file)
{
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // The system's own error boxes would come on top of the program's
    // message: its reason is told there instead.
    request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpFile = file.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&request))
        return true;
    const DWORD error = ::GetLastError();
    // No program for the type is what the caller says itself; any other
    // refusal (a path too long, a program that would not start) is the
    // system's to tell.
    if (error != ERROR_NO_ASSOCIATION)
        wxLogError("%s", "Windows refused to open " + display_text(quoted(file)) + ": " + wxSysErrorMsgStr(error));
    return false;
}

bool show_with_file_manager(const fs::path& folder, const fs::path& selected)
{
    if (selected.empty())
        return open_with_desktop(folder);
    // A Windows name cannot hold a quote, so the quoted path stays one
    // argument whatever it holds.
    return wxExecute("explorer /select,\"" + toolkit_path(selected) + "\"", wxEXEC_ASYNC) != 0;
}
