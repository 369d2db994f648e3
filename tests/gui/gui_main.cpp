// Starts the toolkit once for all window tests. Listing the tests (as the
// build does to discover them, with no display) starts nothing; without a
// display every test skips itself (see gui_test::SetUp).
#include "test_environment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <cstdio>
#include <cstdlib>

namespace {

void fail_on_assert(const wxString& file, int line, const wxString& function, const wxString& condition,
                    const wxString& message)
{
    ADD_FAILURE() << "toolkit assertion at " << file.utf8_string() << ":" << line << " in "
                  << function.utf8_string() << ": " << condition.utf8_string() << " "
                  << message.utf8_string();
}

}  // namespace

// gui_test.h: a test that drives a dialog itself while it shows.
bool real_dialogs_allowed();

namespace {

// A dialog that no test expected would wait for a user: cancel it and fail.
class unexpected_dialog_hook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (real_dialogs_allowed())
            return wxID_NONE;
        ADD_FAILURE() << "unexpected dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// The toolkit keeps the folders it found at start-up (GTK writes its settings
// there at exit), so the whole process gets a temporary home of its own;
// each test then sets its own HOME and XDG_DATA_HOME for the program.
// The desktop's session bus is left out the same way.
class process_home {
public:
    process_home()
    {
        namespace fs = boost::filesystem;
        folder_ = fs::temp_directory_path() / fs::unique_path("orlendax-gui-process-%%%%-%%%%");
        fs::create_directories(folder_);
        set_environment("HOME", folder_.string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            set_environment(name, (folder_ / name).string());
        // The runtime folder holds the single-instance lock and the second
        // start's socket: a program the person runs keeps its own there, and
        // a test must neither find it nor hand over to it.
        const fs::path runtime = folder_ / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::owner_all);
        set_environment("XDG_RUNTIME_DIR", runtime.string());
        // No session bus but one a test starts itself: the desktop's panel
        // would otherwise show the tests' tray entries, and the tests of a
        // desktop without a notification area would find one.
        set_environment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-session-bus").string());
    }
    ~process_home()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder_, ignored);
    }

private:
    boost::filesystem::path folder_;
};

bool has_display()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!has_display())
        return RUN_ALL_TESTS();  // every test skips itself: no toolkit
    process_home home;
    wxSetAssertHandler(fail_on_assert);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not start\n");
        return 1;
    }
    wxInitAllImageHandlers();
    int result;
    {
        unexpected_dialog_hook hook;
        hook.Register();
        result = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return result;
}
