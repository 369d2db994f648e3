#include "end_request.h"

#include "gui_notices.h"
#include "lifecycle.h"
#include "notices.h"
#include "session.h"
#include "single_instance.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void tell_on_error_output(wxDialog* dialog)
{
    wxString text = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        text = box->GetCaption() + ": " + box->GetMessage();
    std::fprintf(stderr, "Orlendax: %s\n", static_cast<const char*>(text.utf8_str()));
}

// Every dialog shown modally, the innermost last. A weak reference, since a
// dialog another hook kept from showing never reports its end here.
struct open_dialog {
    wxWeakRef<wxDialog> dialog;
    bool answered = false;
};

class dialog_tracker : public wxModalDialogHook {
public:
    std::vector<open_dialog> open;
    bool refuse_new = false;

protected:
    int Enter(wxDialog* dialog) override
    {
        // Nobody is left to answer it (the end saving its files may fail,
        // say): it returns at once, as if cancelled, and what it says goes
        // to the error output, which the session's log keeps.
        if (refuse_new) {
            tell_on_error_output(dialog);
            return wxID_CANCEL;
        }
        open.erase(std::remove_if(open.begin(), open.end(), [](const open_dialog& entry) { return !entry.dialog; }),
                   open.end());
        open.push_back({dialog, false});
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        for (auto entry = open.begin(); entry != open.end(); ++entry)
            if (entry->dialog.get() == dialog) {
                open.erase(entry);
                return;
            }
    }
};

dialog_tracker& dialogs()
{
    static dialog_tracker tracker;
    return tracker;
}

bool showing(wxDialog* dialog)
{
    return dialog != nullptr && (dialog->IsModal() || native_box_showing(dialog));
}

// Answers the innermost dialog still showing; true while any shows. An
// outer dialog is answered only once the inner ones have returned, so every
// ShowModal returns in the order the dialogs were opened, backwards.
bool end_innermost_dialog()
{
    auto& open = dialogs().open;
    for (auto entry = open.rbegin(); entry != open.rend(); ++entry) {
        wxDialog* dialog = entry->dialog.get();
        if (!showing(dialog))
            continue;
        if (!entry->answered) {
            if (dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
                entry->answered = true;
            } else {
                entry->answered = answer_native_box(dialog);
            }
        }
        return true;
    }
    return false;
}

// The main loop itself runs this, not a dialog's loop nor a yield inside
// a command.
bool in_outermost_loop()
{
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    return active != nullptr && wxTheApp != nullptr && active == wxTheApp->GetMainLoop() && !active->IsYielding();
}

// Looks every few milliseconds for the moment the program can end. A timer
// fires in every loop (a dialog's, a yield's), so each look checks where it
// runs.
class ending_timer : public wxTimer {
public:
    // Ends the wait past `patience_ms` (0: never).
    void wait(int patience_ms)
    {
        patience_ms_ = patience_ms;
        waited_.Start();
        Start(10);
    }
    // Allows the longest patience of the requests that came meanwhile.
    void allow(int patience_ms)
    {
        if (patience_ms_ != 0 && (patience_ms == 0 || patience_ms > patience_ms_ - waited_.Time()))
            wait(patience_ms);
    }

    void Notify() override
    {
        if (patience_ms_ != 0 && waited_.Time() > patience_ms_) {
            give_up();
            return;
        }
        if (end_innermost_dialog() || command_under_way() || !in_outermost_loop())
            return;
        Stop();
        // Dialogs stay refused: the end may still have something to say.
        end_program();
    }

private:
    // The asker gave up on this end (the installer told the person to close
    // the program): the program goes on as if never asked.
    void give_up()
    {
        Stop();
        dialogs().refuse_new = false;
        for (open_dialog& entry : dialogs().open)
            entry.answered = false;
        std::fputs("Orlendax: the request to end could not be met in time and is forgotten.\n", stderr);
    }

    int patience_ms_ = 0;
    wxStopWatch waited_;
};

ending_timer* waiting_end = nullptr;

// Engine messages while the display is gone: there is no window left to
// show them in.
class display_gone_notices final : public notice_sink {
public:
    void error(const std::string& text) override { std::fprintf(stderr, "Orlendax: %s\n", text.c_str()); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
};

void end_with_display_gone()
{
    static display_gone_notices quiet;
    set_notice_sink(&quiet);
    leave_store_as_exit_does();
    release_instance_lock();
}

// What a signal and the installer's request lead to.
void ask_to_end_for_the_system();

}  // namespace

void end_on_system_request()
{
    static bool registered = false;
    if (!registered)
        dialogs().Register();
    registered = true;
    dialogs().refuse_new = false;  // a new run (the tests start many)
    call_on_end_request(ask_to_end_for_the_system);
    call_on_display_lost(end_with_display_gone);
}

namespace {

void ask_to_end_within(int patience_ms)
{
    if (waiting_end == nullptr)
        waiting_end = new ending_timer;  // lives as long as the program
    if (waiting_end->IsRunning()) {
        waiting_end->allow(patience_ms);
        return;
    }
    dialogs().refuse_new = true;
    end_innermost_dialog();
    waiting_end->wait(patience_ms);
}

void ask_to_end_for_the_system()
{
    ask_to_end_within(end_request_patience_ms());
}

}  // namespace

void ask_to_end()
{
    // The person's own Exit waits for as long as it takes.
    ask_to_end_within(0);
}
