// The program's start and end: one instance per user, first-run setup or a
// normal start, and the program-wide state the windows share.
#include "main.h"

#include "catalogue.h"
#include "end_request.h"
#include "gui_support.h"
#include "history_window.h"
#include "main_window.h"
#include "message_log.h"
#include "setup_frame.h"
#include "store_files.h"
#include "tray_icon.h"
#include "version_history.h"

#include <wx/apptrait.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <stdexcept>

MyFrame* main_window = nullptr;
SetupFrame* setup_window = nullptr;
MyTaskBarIcon* tray_icon = nullptr;
std::shared_ptr<wxSingleInstanceChecker> instance_checker;
bool folder_chosen = false;
bool main_window_alive = false;
bool saved_at_end = false;

// The test program drives MyApp from its own main().
#ifdef ORLENDAX_NO_ENTRY_POINT
wxIMPLEMENT_APP_NO_MAIN(MyApp);
#else
wxIMPLEMENT_APP(MyApp);
#endif

namespace {

gui_notice_sink gui_notices;

// The stored versions folder cannot be made now (a drive not attached, a
// folder made read-only since): start-up offers the setup window instead.
class versions_folder_unavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::shared_ptr<core> make_catalogue()
{
    const std::string stored_in = "\"" + homefolder_db.string() + "\"";
    if (home_folder.empty())
        throw std::runtime_error(stored_in + " names no Orlendax folder.\nDelete that file to choose the "
                                 "location again at the next start.");
    try {
        return std::make_shared<core>(home_folder);
    } catch (const fs::filesystem_error& error) {
        throw versions_folder_unavailable(
            "Could not make the Orlendax folder \"" + home_folder.string() + "\": " + error.code().message() +
            ".\nIts location is stored in " + stored_in +
            ". Choose another location now, or close the Setup window to keep that one for the day "
            "the folder can be made again (for instance, once the drive it is on is attached).");
    }
}

// Completes or discards a save a crash interrupted, then loads the store
// if there is one.
void load_store()
{
    try {
        finish_interrupted_save();
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text(describe_failure(
                             "Could not finish the last save of the list of monitored files:", error)));
    }
    bool stored = false;
    try {
        stored = exists_on_disk(file_path_db);
    } catch (const fs::filesystem_error& error) {
        // Starting with an empty list would overwrite the stored one later.
        throw std::runtime_error(describe_failure("Could not look for the list of monitored files", error) +
                                 "\nOrlendax cannot start.");
    }
    if (stored)
        load_catalogue();
}

// The checker needs the toolkit's file-name conversion to let its lock go,
// and that is gone once the toolkit has shut down: release it while the
// toolkit still runs, as the last thing the program does.
void release_instance_lock()
{
    instance_checker.reset();
}

}  // namespace

wxString instance_lock_name()
{
    return wxString::Format("MyApp-%s", login_name());
}

bool SingleInstanceCheck()
{
    instance_checker = std::make_shared<wxSingleInstanceChecker>();
    bool locked;
    {
        wxLogNull quiet;  // a lock that cannot be made counts as no other instance
        locked = instance_checker->Create(instance_lock_name(), instance_lock_folder());
    }
    if (locked && instance_checker->IsAnotherRunning()) {
        wxLogError("%s", "Orlendax is already running");
        instance_checker.reset();
        return false;
    }
    return true;
}

void start_session()
{
    if (main_window != nullptr || catalogue || tray_icon != nullptr)
        return;
    // The per-user lock keeps a second start of the same session out; this
    // one also keeps out a program started in another session or with
    // another environment, which would share the store.
    if (!hold_store_for_this_process())
        throw std::runtime_error("Orlendax is already running");
    catalogue = make_catalogue();
    warn_about_exposed_folders();
    remove_opened_copies();  // left by a run that ended without its OnExit
    try {
        main_window = new MyFrame("Orlendax");
        main_window->Show();
        load_store();
    } catch (...) {
        if (main_window != nullptr)
            main_window->Destroy();
        catalogue.reset();
        throw;
    }
    main_window->fill_list();
    tray_icon = new MyTaskBarIcon;
    tray_icon->SetIcon(tray_picture(program_icon(32)), wxEmptyString);
}

namespace {

class program_traits : public wxGUIAppTraits {
public:
    wxLog* CreateLogTarget() override { return new message_box_log; }
};

}  // namespace

wxAppTraits* MyApp::CreateTraits()
{
    return new program_traits;
}

bool MyApp::OnInit()
{
    SetAppDisplayName("Orlendax");
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr)
        wxInitAllImageHandlers();
    set_notice_sink(&gui_notices);
    set_default_window_icons(program_icons());
    if (!SingleInstanceCheck())
        return false;
    end_on_system_request();
    try {
        compute_paths();
        if (!exists_on_disk(homefolder_db)) {
            show_setup();
            return true;
        }
        std::string unusable = read_home_folder();
        if (!unusable.empty()) {
            wxLogError("%s", display_text(unusable));
            show_setup();
            return true;
        }
        try {
            start_session();
        } catch (const versions_folder_unavailable& error) {
            wxLogError("%s", display_text(std::string(error.what())));
            show_setup();
        }
        return true;
    } catch (const fs::filesystem_error& error) {
        wxLogError("%s", display_text(describe_failure("Could not look for", error) + "\nOrlendax cannot start."));
    } catch (const std::exception& error) {
        wxLogError("%s", display_text(std::string(error.what())));
    }
    release_instance_lock();
    return false;
}

void leave_store_as_exit_does()
{
    if (catalogue) {
        // A file changed since its last capture would lose that state with
        // its hidden copy: it is kept as a version first.
        catalogue->keep_changes_at_exit();
        // Exit has saved already; a session ended by closing its window
        // (no notification area) has not.
        if (!saved_at_end)
            save_catalogue();
        apply_exit_rule();
        // Copies opened for looking at are the program's, not the user's.
        remove_opened_copies();
    }
    catalogue.reset();
    let_go_of_store();
}

int MyApp::OnExit()
{
    leave_store_as_exit_does();
    if (tray_icon != nullptr && !IsScheduledForDestruction(tray_icon))
        tray_icon->Destroy();
    wxApp::OnExit();  // deletes what is waiting for deletion, the tray icon too
    release_instance_lock();
    return 0;
}

void end_program()
{
    close_history_windows();
    if (main_window_alive)
        main_window->Close(true);
    // Closed without a choice, the setup window writes nothing.
    if (setup_window != nullptr && !folder_chosen)
        setup_window->Close(true);
    if (catalogue) {
        save_catalogue();
        saved_at_end = true;
    }
    if (tray_icon != nullptr && !wxTheApp->IsScheduledForDestruction(tray_icon))
        tray_icon->Destroy();
    // Closing the windows does not end the main loop while the program
    // lives in the tray, so end it here; OnExit follows.
    wxTheApp->ExitMainLoop();
}

void MyApp::show_setup()
{
    setup_window = new SetupFrame("Setup");
    setup_window->Show();
}
