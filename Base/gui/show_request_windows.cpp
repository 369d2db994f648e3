// Show requests as a window message to a message-only window of the running
// program, found by its class and the lock's name. Window messages reach
// only the windows of the sender's own session, and the message carries
// nothing: the window procedure runs on the main thread, inside the
// toolkit's event loop, and answers once the window shows.
#include "show_request.h"

#include <windows.h>

namespace {

const wchar_t* const window_class = L"OrlendaxShowRequests";
constexpr UINT show_message = WM_APP + 1;
// The answer that tells a program of ours from any other window's reply.
constexpr LRESULT shown_answer = 0x4f53484f;

void (*show_handler)() = nullptr;

LRESULT CALLBACK request_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message != show_message || show_handler == nullptr)
        return ::DefWindowProcW(window, message, w, l);
    show_handler();
    return shown_answer;
}

class window_listener : public show_request_listener {
public:
    explicit window_listener(HWND window) : window_(window) {}
    ~window_listener() override
    {
        ::DestroyWindow(window_);
        ::UnregisterClassW(window_class, ::GetModuleHandleW(nullptr));
        show_handler = nullptr;
    }

private:
    HWND window_;
};

}  // namespace

std::unique_ptr<show_request_listener> listen_for_show_requests(const wxString& instance, void (*show)())
{
    WNDCLASSW description{};
    description.lpfnWndProc = request_procedure;
    description.hInstance = ::GetModuleHandleW(nullptr);
    description.lpszClassName = window_class;
    if (::RegisterClassW(&description) == 0)
        return nullptr;
    HWND window = ::CreateWindowExW(0, window_class, instance.wc_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    description.hInstance, nullptr);
    if (window == nullptr) {
        ::UnregisterClassW(window_class, description.hInstance);
        return nullptr;
    }
    show_handler = show;
    return std::make_unique<window_listener>(window);
}

show_answer ask_to_show(const wxString& instance, int patience_ms)
{
    HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, window_class, instance.wc_str());
    if (window == nullptr)
        return show_answer::nobody_listens;
    // Only a program the user just started may bring a window to the front;
    // this one lends that right to the running one.
    DWORD running = 0;
    ::GetWindowThreadProcessId(window, &running);
    ::AllowSetForegroundWindow(running);
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(window, show_message, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(patience_ms),
                              &answer) == 0)
        return show_answer::no_answer;
    return static_cast<LRESULT>(answer) == shown_answer ? show_answer::shown : show_answer::no_answer;
}

bool ask_running_program_to_show(const wxString& instance, int patience_ms)
{
    return ask_to_show(instance, patience_ms) == show_answer::shown;
}
