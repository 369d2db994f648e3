#include "capture_timer.h"

#include "catalogue.h"
#include "catalogue_changed.h"
#include "end_request.h"
#include "gui_notices.h"
#include "history_window.h"
#include "thinning.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// ---- Which dialogs show ------------------------------------------------------

// Every dialog shown modally since the capture first ran: a file chooser, a
// message box, the Restore question, the About box, the Settings window.
// Weak references, since a dialog that another hook answered before it
// showed never reports its end; a dialog counts only while it shows.
class dialog_watch : public wxModalDialogHook {
public:
    bool any_showing()
    {
        forget_gone();
        return std::any_of(open_.begin(), open_.end(), [](const wxWeakRef<wxDialog>& dialog) {
            return dialog && (dialog->IsModal() || native_box_showing(dialog.get()));
        });
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        forget_gone();
        open_.emplace_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [dialog](const wxWeakRef<wxDialog>& entry) { return entry.get() == dialog; }),
                    open_.end());
    }

private:
    void forget_gone()
    {
        open_.erase(std::remove_if(open_.begin(), open_.end(), [](const wxWeakRef<wxDialog>& entry) { return !entry; }),
                    open_.end());
    }

    std::vector<wxWeakRef<wxDialog>> open_;
};

dialog_watch& dialogs()
{
    // Registered once and for the whole process: a dialog opened before a
    // capture starts (Settings turning it on) must be known too.
    static dialog_watch* watch = [] {
        auto* made = new dialog_watch;
        made->Register();
        return made;
    }();
    return *watch;
}

// ---- The capture and its timer -------------------------------------------------

class step_timer : public wxTimer {
public:
    void Notify() override { capture_tick(); }
};

program_settings in_use;
std::unique_ptr<automatic_capture> capture;
std::unique_ptr<step_timer> timer;
automatic_capture::clock capture_clock;
bool stepping = false;

void start_capture()
{
    dialogs();  // known from now on
    capture = std::make_unique<automatic_capture>(*catalogue, capture_clock ? capture_clock
                                                                            : automatic_capture::steady_clock());
    timer = std::make_unique<step_timer>();
    timer->Start(capture_interval_ms);
}

void stop_capture()
{
    timer.reset();  // stops it
    capture.reset();
}

// What a Refresh ends with: the main list and the open histories follow.
void tell_the_windows()
{
    if (!announce_catalogue_changed())
        refresh_history_windows();
}

}  // namespace

void follow_settings(const program_settings& settings)
{
    in_use = settings;
    set_retention_in_force(settings.retention);
    const bool wanted = settings.keep_versions_automatically && catalogue;
    if (wanted && !capture)
        start_capture();
    else if (!wanted && capture)
        stop_capture();
}

program_settings settings_in_use()
{
    return in_use;
}

void keep_history_layout(const program_settings& settings)
{
    in_use.history_width = settings.history_width;
    in_use.history_height = settings.history_height;
    in_use.history_column_widths = settings.history_column_widths;
}

void stop_automatic_capture()
{
    stop_capture();
    in_use = program_settings();
}

bool automatic_capture_running()
{
    return capture != nullptr;
}

bool capture_may_step_now()
{
    return capture && !stepping && !command_under_way() && !dialogs().any_showing();
}

bool capture_tick()
{
    if (!capture_may_step_now())
        return false;
    stepping = true;
    bool kept = false;
    {
        // The step may let the loop run (a busy message draws itself): a
        // tick meanwhile finds it stepping and waits.
        struct done_stepping {
            ~done_stepping() { stepping = false; }
        } done;
        kept = capture->step();
    }
    if (kept)
        tell_the_windows();
    return true;
}

void use_capture_clock(automatic_capture::clock now)
{
    capture_clock = std::move(now);
}
