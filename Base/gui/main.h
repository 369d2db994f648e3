// The application object and the program-wide window state: which windows
// exist now, the single-instance lock, and the routine that starts a normal
// run once the versions folder is known.
#pragma once

#include <wx/app.h>
#include <wx/snglinst.h>

#include <memory>

class MyFrame;
class SetupFrame;
class MyTaskBarIcon;
class show_request_listener;

class MyApp : public wxApp {
public:
    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    int OnRun() override;
    int OnExit() override;
    void show_setup();

    // --hidden: the main window starts closed to the notification area.
    bool start_hidden = false;
    // Another run of this user's holds the lock and has shown its window (or
    // this start was hidden): this one ends at once, with success.
    bool handed_over = false;

    // The toolkit's own, but for the log target it makes when none is set:
    // message_box_log, which shows the messages of one command together.
    wxAppTraits* CreateTraits() override;
};

wxDECLARE_APP(MyApp);

// Refer to windows the toolkit owns; they never delete anything. main_window
// and tray_icon are cleared by their objects' destructors, so they never
// point at a destroyed object.
extern MyFrame* main_window;
extern SetupFrame* setup_window;
extern MyTaskBarIcon* tray_icon;
extern std::shared_ptr<wxSingleInstanceChecker> instance_checker;
// Answers a second start's request to show the window while this run holds
// the lock.
extern std::unique_ptr<show_request_listener> show_listener;
extern bool folder_chosen;
extern bool main_window_alive;
// Set once end_program has saved the catalogue, so OnExit does not save it a
// second time.
extern bool saved_at_end;

// True when no other instance of this user is running; then the lock is held
// until the process ends, and a second start's request to show the window
// is answered. Otherwise asks the running one to show its window (unless
// this start is hidden): once it has, the app is marked handed_over; when
// it does not answer within two seconds, says "Orlendax is already
// running".
bool SingleInstanceCheck();
// Lets the single-instance lock go, and the socket a second start asks
// through with it. The checker needs the toolkit's file-name conversion to
// let its lock go, and that is gone once the toolkit has shut down: called
// while the toolkit still runs, as the last thing the program does.
void release_instance_lock();
// Brings this run's window to the front: the setup window while it asks,
// else the main window, opened again if it was closed.
void show_program_window();
// "MyApp-" followed by the login name.
wxString instance_lock_name();
// Makes the catalogue, the main window (shown), loads the store and places
// the tray icon; does its work once per process. Raises std::exception when
// the versions folder cannot be made, with a text for the user. `hidden`
// leaves the main window closed when there is a notification area to bring
// it back from and the list is not empty.
void start_session(bool hidden = false);
// Ends the program the way the tray's Exit does: the main window closes, the
// catalogue is saved once, the tray icon goes and the main loop ends, so
// OnExit applies the exit rule and deletes the hidden copies. Also what the
// system's request to end (a signal, the end of the session) leads to, once
// no dialog is open (see end_request.h).
void end_program();
// What every end of a normal run does with the store: the changes since the
// last capture are kept as versions, the catalogue is saved (unless the end
// saved it already), the exit rule applied, the opened copies removed and
// the store let go. Touches no window.
void leave_store_as_exit_does();
