// The program's start and end, as the toolkit runs them: the command line,
// one instance per user, first-run setup or a normal run, and the exit.
#include "main.h"

#include "catalogue.h"
#include "disk.h"
#include "end_request.h"
#include "gui_notices.h"
#include "gui_text.h"
#include "lifecycle.h"
#include "local_format.h"
#include "message_log.h"
#include "messages.h"
#include "notices.h"
#include "program_icons.h"
#include "program_paths.h"
#include "setup_frame.h"
#include "single_instance.h"
#include "store_files.h"
#include "tray_icon.h"
#include "window_icons.h"

#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>

#include <string>

// The test program drives MyApp from its own main().
#ifdef ORLENDAX_NO_ENTRY_POINT
wxIMPLEMENT_APP_NO_MAIN(MyApp);
#else
wxIMPLEMENT_APP(MyApp);
#endif

namespace {

gui_notice_sink gui_notices;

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
    // Dates, times and numbers in the windows as the person writes them;
    // nothing the program stores depends on it (local_format.h).
    use_the_persons_locale();
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr)
        wxInitAllImageHandlers();
    set_notice_sink(&gui_notices);
    set_default_window_icons(program_icons());
    handed_over = false;
    if (!wxApp::OnInit())  // the command line
        return false;
    if (!SingleInstanceCheck(start_hidden, handed_over))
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

int MyApp::OnExit()
{
    leave_store_as_exit_does();
    if (tray_icon != nullptr && !IsScheduledForDestruction(tray_icon))
        tray_icon->Destroy();
    wxApp::OnExit();  // deletes what is waiting for deletion, the tray icon too
    release_instance_lock();
    return 0;
}

void MyApp::show_setup()
{
    setup_window = new SetupFrame("Setup", [] { start_session(); });
    setup_window->Show();
}
