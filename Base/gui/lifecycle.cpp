#include "lifecycle.h"

#include "capture_timer.h"
#include "catalogue.h"
#include "disk.h"
#include "end_request.h"
#include "gone_files_window.h"
#include "gui_notices.h"
#include "gui_text.h"
#include "history_window.h"
#include "main_window.h"
#include "messages.h"
#include "program_icons.h"
#include "program_paths.h"
#include "settings.h"
#include "settings_window.h"
#include "setup_frame.h"
#include "store_files.h"
#include "thinning.h"
#include "tray_icon.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_labels.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/taskbar.h>

#include <memory>
#include <string>

bool saved_at_end = false;

namespace {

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
    if (stored) {
        load_catalogue(*catalogue);
        remove_leftover_temporaries(*catalogue);  // left by a Restore or a capture that was ended
        load_labels();
    }
}

MyFrame* new_main_window()
{
    return new MyFrame("Orlendax", tray_icon_reachable);
}

// A window of its own whether the main window is open or not.
void show_gone_files_from_tray()
{
    show_gone_files_window();
}

// The tray's "Settings…": over the main window when it is open; with it
// closed the Settings window shows on its own, and the program stays in
// the tray.
void show_settings_from_tray()
{
    show_settings_window(main_window_alive ? main_window : nullptr);
}

}  // namespace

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
            main_window = new_main_window();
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
    // Exit takes the way every end takes: a panel delivers its menu's click
    // inside whatever loop runs, a dialog's too, and no window may go while
    // its own modal loop still runs.
    tray_icon = new MyTaskBarIcon(
        tray_actions{show_program_window, ask_to_end, show_settings_from_tray, show_gone_files_from_tray, show_main_window});
    tray_icon->place(program_icons());
    // Watching starts only once the list it follows is loaded.
    follow_settings(load_settings(settings_file()));
    // Versions kept while other rules were in force, or by hand, come
    // within the chosen ones.
    if (thin_all_versions(*catalogue, retention_in_force(), disk().clock_ns() / 1'000'000'000) > 0 &&
        main_window != nullptr)
        main_window->fill_list();
}

void show_main_window()
{
    if (main_window_alive)
        return;
    main_window = new_main_window();
    main_window->Show();
    main_window->fill_list();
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

void end_program()
{
    // Before anything of the end: the end keeps the changes itself, and no
    // step may run between its saves.
    stop_automatic_capture();
    close_history_windows();
    if (GoneFilesFrame* gone_files = gone_files_window())
        gone_files->Close(true);
    if (main_window_alive)
        main_window->Close(true);
    // Closed without a choice, the setup window writes nothing.
    if (setup_window != nullptr && !folder_chosen)
        setup_window->Close(true);
    if (catalogue) {
        save_catalogue(catalogue->files);
        saved_at_end = true;
    }
    if (tray_icon != nullptr && !wxTheApp->IsScheduledForDestruction(tray_icon))
        tray_icon->Destroy();
    // Closing the windows does not end the main loop while the program
    // lives in the tray, so end it here; OnExit follows.
    wxTheApp->ExitMainLoop();
}

void leave_store_as_exit_does()
{
    // An end that did not come through end_program (the last window closed
    // without a notification area, the display gone): the capture follows
    // the catalogue, which goes below.
    stop_automatic_capture();
    // An end that cannot wait for a command halfway through its work (the
    // display gone, the Windows session ending while the busy message lets
    // the loop run) leaves it as a crash would, which the next start puts
    // right: its shadow copies are kept as versions then. Saving its
    // half-done state is not right.
    if (command_under_way()) {
        let_go_of_store();
        return;
    }
    if (catalogue) {
        // A file changed since its last capture would lose that state with
        // its shadow copy: it is kept as a version first.
        keep_changes_at_exit(*catalogue);
        // Exit has saved already; a session ended by closing its window
        // (no notification area) has not.
        if (!saved_at_end)
            save_catalogue(catalogue->files);
        apply_exit_rule(catalogue->files);
        // Copies opened for looking at are the program's, not the user's.
        remove_opened_copies();
    }
    catalogue.reset();
    let_go_of_store();
}
