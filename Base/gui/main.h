// The application object: the command line, the start (one instance per
// user, first-run setup or a normal run) and the end of the process.
#pragma once

#include <wx/app.h>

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
