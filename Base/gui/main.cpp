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
#include "show_request.h"
#include "store_files.h"
#include "tray_icon.h"
#include "version_history.h"

#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include <stdexcept>

MyFrame* main_window = nullptr;
SetupFrame* setup_window = nullptr;
MyTaskBarIcon* tray_icon = nullptr;
std::shared_ptr<wxSingleInstanceChecker> instance_checker;
std::unique_ptr<show_request_listener> show_listener;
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

// How long a second start waits for the running program to show its window
// before it says that program is running.
constexpr int show_patience_ms = 2000;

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

}  // namespace

void release_instance_lock()
{
    // The listener first: once the lock is free, the next run makes its own
    // socket in the same place, which this one must not remove.
    show_listener.reset();
    instance_checker.reset();
}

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
        instance_checker.reset();
        // A start meant to stay in the tray has nothing to show: the running
        // program does what it came for.
        if (wxGetApp().start_hidden || ask_running_program_to_show(instance_lock_name(), show_patience_ms))
            wxGetApp().handed_over = true;
        else
            wxLogError("%s", "Orlendax is already running");
        return false;
    }
    show_listener.reset();  // a listener of an earlier check goes before its socket is made again
    show_listener = listen_for_show_requests(instance_lock_name(), show_program_window);
    return true;
}

void show_program_window()
{
    wxTopLevelWindow* window = nullptr;
    if (setup_window != nullptr && !folder_chosen) {
        window = setup_window;
    } else if (catalogue) {
        show_main_window();
        window = main_window;
    }
    if (window == nullptr)
        return;  // starting or ending: there is no window to show
    if (window->IsIconized())
        window->Iconize(false);
    window->Raise();
}

void start_session(bool hidden)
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
    // Only the tray can bring a window back that never opened.
    const bool in_tray = hidden && wxTaskBarIcon::IsAvailable();
    try {
        if (!in_tray) {
            main_window = new MyFrame("Orlendax");
            main_window->Show();
        }
        load_store();
    } catch (...) {
        if (main_window != nullptr)
            main_window->Destroy();
        catalogue.reset();
        throw;
    }
    if (main_window != nullptr)
        main_window->fill_list();
    else if (catalogue->files.empty())
        show_main_window();  // an empty list needs files added: that takes the window
    tray_icon = new MyTaskBarIcon;
    tray_icon->place(program_icons());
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
    handed_over = false;
    if (!wxApp::OnInit())  // the command line
        return false;
    if (!SingleInstanceCheck())
        return handed_over;  // then ends at once, with success
    end_on_system_request();
    // Asked whether the Windows session may end, the toolkit would close a
    // window, and the program would be killed before its exit: it agrees
    // and changes nothing, since the end may yet be called off. At the end
    // itself the toolkit runs OnExit at once, before the system ends the
    // process.
    Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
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
            start_session(start_hidden);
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

void MyApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    parser.AddSwitch(wxEmptyString, "hidden",
                     "start with the window closed to the notification area (where there is one and the list is "
                     "not empty), as at login");
}

bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    start_hidden = parser.Found("hidden");
    return wxApp::OnCmdLineParsed(parser);
}

int MyApp::OnRun()
{
    if (handed_over)
        return 0;
    return wxApp::OnRun();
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
