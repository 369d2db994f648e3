// The Windows side of the session (session.h): the data folder under the
// user's local application data, the login, the end request the installer
// sends through a hidden window, and the folder lock as a file no one else
// may open.
#include "session.h"

#include "windows_calls.h"

#include <wx/utils.h>

#include <windows.h>
#include <shlobj.h>

fs::path system_user_data_folder()
{
    PWSTR folder = nullptr;
    fs::path base;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        base = folder;
    ::CoTaskMemFree(folder);
    // Without it there is no data folder: never one relative to the working
    // directory.
    return base.empty() ? fs::path() : base / "Orlendax";
}

fs::path system_user_cache_folder()
{
    fs::path data = system_user_data_folder();
    return data.empty() ? fs::path() : data / "Cache";
}

wxString login_name()
{
    return wxGetUserId();
}

wxString instance_lock_folder()
{
    // The toolkit's checker is a named mutex here, kept by the system.
    return wxString();
}

bool instance_lock_held_elsewhere(const wxString& name)
{
    // The toolkit's lock is a mutex of that name, which lives only while a
    // process holds it.
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.wc_str());
    if (mutex == nullptr)
        return false;
    ::CloseHandle(mutex);
    return true;
}

void remove_leftover_instance_lock(const wxString&)
{
    // The toolkit's named mutex goes with the process that held it.
}

wxString chooser_start_folder(const wxString& folder)
{
    return folder;
}

// ---- The system's request to end --------------------------------------------

namespace {

// resources/orlendax.nsi names it too.
const wchar_t end_request_class[] = L"Orlendax end request";
void (*end_request_handler)() = nullptr;

LRESULT CALLBACK end_request_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The installer's request: the program ends through the main loop.
    if (message == WM_CLOSE) {
        end_request_handler();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void call_on_end_request(void (*handler)())
{
    // A hidden top-level window (the installer's FindWindow does not see
    // message-only ones) of a known class: the installer and the
    // uninstaller find it and send it WM_CLOSE. The toolkit's event loop
    // dispatches its messages, on the main thread. The end of the session
    // comes through the toolkit's own windows as its end-of-session event.
    static bool made = false;
    end_request_handler = handler;
    if (made)
        return;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = end_request_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = end_request_class;
    if (::RegisterClassW(&window_class) == 0)
        return;
    made = ::CreateWindowExW(0, end_request_class, L"Orlendax", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             window_class.hInstance, nullptr) != nullptr;
}

unsigned long process_id()
{
    return ::GetCurrentProcessId();
}

std::string others_can_change(const fs::path&)
{
    // Folders inherit their parent's access list on Windows; the profile's
    // own folders are the user's alone.
    return std::string();
}

// ---- The folder lock --------------------------------------------------------

namespace {

// A lock file opened with no sharing: a second opener is refused until the
// handle closes, and the system deletes the file then, however the process
// ends.
class lock_file final : public folder_lock {
public:
    explicit lock_file(HANDLE handle) : handle_(handle) {}
    ~lock_file() override { ::CloseHandle(handle_); }

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<folder_lock> lock_folder(const fs::path& folder, int patience_ms)
{
    fs::path name = folder / "catalogue.lock";
    for (int waited = 0;; waited += 50) {
        HANDLE handle = ::CreateFileW(system_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return std::make_unique<lock_file>(handle);
        DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            fail("lock", name, error);
        if (waited >= patience_ms)
            throw fs::filesystem_error("lock", folder, boost::system::errc::make_error_code(
                                                           boost::system::errc::operation_would_block));
        ::Sleep(50);
    }
}
