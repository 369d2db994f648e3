/*
 * Sets up and undoes the private surroundings of each window test, and drives the program in place
 * of a user. SetUp saves the environment, working directory, log target and notice sink before
 * replacing them; TearDown removes the windows first and then puts the saved values back, so a
 * change to one usually needs its counterpart in the other. Between the two, a test starts the
 * program or just its session, sends it synthetic events and reads its list as text. Dialogs are
 * either answered before they open, by the OnInvoked methods, or acted on by a timer running
 * inside their modal loop.
 */
#include "gui_test.h"

#include "capture_timer.h"
#include "disk.h"
#include "program_paths.h"
#include "show_request.h"
#include "store_format.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Unset and empty both come back as "", and restore_env turns "" into unset, so a variable that
// was set but empty before a test is unset after it.
std::string get_env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void restore_env(const char* name, const std::string& value)
{
    if (value.empty())
        unset_environment(name);
    else
        set_environment(name, value);
}

std::string utf8(const wxString& text)
{
    return text.utf8_string();
}

}  // namespace

void gui_test::SetUp()
{
    // main leaves wxTheApp null when there is no display. The skip returns from SetUp at once, but
    // TearDown still runs, which is why it looks at `started` before undoing anything.
    if (wxTheApp == nullptr)
        GTEST_SKIP() << "no display (DISPLAY is not set): window tests skipped";
    started = true;
    root = fs::temp_directory_path() / fs::unique_path("orlendax-gui-%%%%-%%%%-%%%%");
    fs::create_directories(root / "home");
    user_folder = root / "user";
    fs::create_directories(user_folder);
    // Only the parent is created below; the versions folder itself does not exist until the test
    // or the program makes it.
    versions_folder = root / "keep" / "Orlendax";
    fs::create_directories(versions_folder.parent_path());

    previous_home = get_env("HOME");
    set_environment("HOME", (root / "home").string());
    // Each test's locks and socket in a runtime folder of its own.
    previous_runtime = get_env("XDG_RUNTIME_DIR");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::owner_all);
    set_environment("XDG_RUNTIME_DIR", (root / "run").string());
    data_home = std::make_unique<scoped_data_home>(root / "data");
    previous_cwd = fs::current_path().string();
    fs::current_path(root);  // no my.ico here: the icon comes from the resources

    compute_paths();
    home_folder = versions_folder;
    wxTheApp->SetExitOnFrameDelete(true);  // as in the running program
    // The active log target owns this object's life: `log` is only a second pointer to it, and
    // TearDown frees it through the target.
    log = new error_capture;
    previous_log = wxLog::SetActiveTarget(log);
    previous_sink = set_notice_sink(&notices_);
}

void gui_test::TearDown()
{
    if (!started)
        return;
    folder_chosen = false;  // a setup window deleted now must not start a run
    saved_at_end = false;
    // Idle processing deletes the windows whose destruction was only scheduled, so they are gone
    // before the rest is taken apart.
    wxTheApp->ProcessIdle();
    // The tray icon before the windows: on Windows it owns a hidden
    // top-level window, which it destroys itself.
    delete tray_icon;
    wxTheApp->ProcessIdle();
    // The capture follows the catalogue, which goes below.
    stop_automatic_capture();
    use_capture_clock(nullptr);
    // Each deletion takes the window off this list and may take its child windows too, so the loop
    // starts again from the first entry instead of keeping an iterator.
    while (!wxTopLevelWindows.empty())
        delete wxTopLevelWindows.GetFirst()->GetData();
    catalogue.reset();
    show_listener.reset();
    instance_checker.reset();
    // These globals pointed at windows deleted above; left alone, they would dangle into the next
    // test.
    setup_window = nullptr;
    main_window = nullptr;
    main_window_alive = false;
    home_folder.clear();

    set_disk(nullptr);
    set_notice_sink(previous_sink);
    // SetActiveTarget returns the target it replaces, here the error_capture from SetUp. A test
    // that installs its own target must put this one back before it ends, or the wrong object is
    // deleted.
    delete wxLog::SetActiveTarget(previous_log);
    log = nullptr;
    // Leaves `root` before it is removed, since a current directory may not be deletable.
    fs::current_path(previous_cwd);
    restore_env("HOME", previous_home);
    restore_env("XDG_RUNTIME_DIR", previous_runtime);
    data_home.reset();
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

std::vector<std::string> gui_test::errors() const
{
    std::vector<std::string> texts;
    for (const logged_error& error : log->errors)
        texts.push_back(error.text);
    return texts;
}

fs::path gui_test::make_file(const std::string& relative, const std::string& content)
{
    fs::path file = user_folder / relative;
    fs::create_directories(file.parent_path());
    write_bytes(file, content);
    return file;
}

// Lines are joined by "\n" with none at the end, and line i of both files belongs to the same
// path. Missing counts become 0 and surplus ones are ignored: two paths with counts {3} write
// "3\n0". With no paths, only the home folder record is written.
void gui_test::write_store(const std::vector<fs::path>& paths, const std::vector<int>& counts)
{
    fs::create_directories(data_folder);
    write_bytes(homefolder_db, format_home_folder(versions_folder));
    if (paths.empty())
        return;
    std::string path_lines, count_lines;
    for (size_t i = 0; i < paths.size(); ++i) {
        path_lines += (i > 0 ? "\n" : "") + paths[i].string();
        count_lines += (i > 0 ? "\n" : "") + std::to_string(i < counts.size() ? counts[i] : 0);
    }
    write_bytes(file_path_db, path_lines);
    write_bytes(total_versions_db, count_lines);
}

bool gui_test::start_program(const std::vector<std::string>& options)
{
    // The command line the toolkit parses, for this start alone.
    const wxArrayString own = wxTheApp->argv.GetArguments();
    std::vector<wxString> given{own[0]};
    for (const std::string& option : options)
        given.push_back(wxString::FromUTF8(option));
    // Replaces argc and argv together so that they agree. The pointers reach into `args`, which
    // must therefore live until Init returns. One option gives argc 2: the program's own name,
    // then the option.
    auto use = [](const std::vector<wxString>& args) {
        std::vector<const wxChar*> pointers;
        for (const wxString& arg : args)
            pointers.push_back(arg.wc_str());
        wxTheApp->argc = static_cast<int>(pointers.size());
        wxTheApp->argv.Init(wxTheApp->argc, pointers.data());
    };
    use(given);
    bool started = wxGetApp().OnInit();
    use(std::vector<wxString>(own.begin(), own.end()));
    set_notice_sink(&notices_);
    return started;
}

void gui_test::start_running()
{
    fs::create_directories(data_folder);
    start_session();
    // A failed assertion here leaves only this helper, so the calling test body continues.
    ASSERT_NE(main_window, nullptr);
}

void gui_test::settle()
{
    // Handling one event or idle step can queue another, hence several rounds. Nothing here waits
    // for time to pass, so work behind a timer needs wait_until or run_loop_until.
    for (int round = 0; round < 5; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxYield();
    }
}

void gui_test::click(wxButton* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    // ProcessEvent is synchronous: the handlers have run when this returns. It does not check
    // whether the button is enabled.
    button->GetEventHandler()->ProcessEvent(event);
}

void gui_test::select_row(long row)
{
    main_window->list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                    wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    settle();
}

std::vector<std::string> gui_test::row_texts(long row) const
{
    std::vector<std::string> texts;
    for (int column = 0; column < main_window->list->GetColumnCount(); ++column)
        texts.push_back(utf8(main_window->list->GetItemText(row, column)));
    return texts;
}

std::vector<std::vector<std::string>> gui_test::all_rows() const
{
    std::vector<std::vector<std::string>> rows;
    for (long row = 0; row < main_window->list->GetItemCount(); ++row)
        rows.push_back(row_texts(row));
    return rows;
}

int gui_test::main_window_count() const
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<MyFrame*>(window) != nullptr ? 1 : 0;
    return count;
}

bool gui_test::run_main_loop(const std::function<void()>& first, int patience_ms)
{
    bool stopped = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stopped = true;
        wxTheApp->ExitMainLoop();
    });
    // The guard is armed before the loop starts, so a `first` that never ends the loop still
    // returns control. CallAfter only queues `first`, which then runs inside the loop.
    guard.StartOnce(patience_ms);
    wxTheApp->CallAfter(first);
    wxTheApp->MainLoop();
    return !stopped;
}

namespace {

// A count rather than a flag, so holders may overlap: with two alive it is 2, and when one ends
// the remaining 1 still allows real dialogs.
int real_dialog_holders = 0;

}  // namespace

real_dialogs::real_dialogs()
{
    ++real_dialog_holders;
}

real_dialogs::~real_dialogs()
{
    --real_dialog_holders;
}

bool real_dialogs_allowed()
{
    return real_dialog_holders > 0;
}

struct dialog_driver::state {
    wxTimer timer;
    wxStopWatch waited;
    // The dialog acted on, while it may still show.
    wxWeakRef<wxDialog> acted_on;
};

dialog_driver::dialog_driver(std::function<bool(wxDialog*)> is_wanted, std::function<void(wxDialog&)> act,
                             int patience_ms)
    : state_(std::make_unique<state>())
{
    state_->timer.Bind(wxEVT_TIMER, [this, is_wanted, act, patience_ms](wxTimerEvent&) {
        // After the act, the timer stays on only as a watchdog, until the dialog is gone, is no
        // longer modal, or has outstayed the patience and is aborted.
        if (acted > 0) {
            // Keys the act sent may not have reached the dialog: never wait
            // for a user past the patience.
            if (!state_->acted_on || !state_->acted_on->IsModal()) {
                state_->timer.Stop();
            } else if (state_->waited.Time() > patience_ms) {
                state_->timer.Stop();
                ADD_FAILURE() << "the dialog was still open " << patience_ms << " ms after the test acted on it";
                state_->acted_on->EndModal(wxID_ABORT);
            }
            return;
        }
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog == nullptr || !dialog->IsModal() || !is_wanted(dialog))
                continue;
            // Counted before the act runs: if the act yields, the timer can fire again inside it,
            // and that tick must not act a second time.
            ++acted;
            state_->acted_on = dialog;
            // Restarts the clock, so the patience applies once to the dialog showing and again to
            // its closing: by default up to 10 s each.
            state_->waited.Start();
            act(*dialog);
            // Leaves at once, because the act may have changed the window list being walked.
            return;
        }
        if (state_->waited.Time() > patience_ms) {
            state_->timer.Stop();
            ADD_FAILURE() << "the dialog did not show within " << patience_ms << " ms";
        }
    });
    state_->timer.Start(10);
}

// Defined here, where `state` is complete, as the unique_ptr needs to delete it.
dialog_driver::~dialog_driver() = default;

bool wait_until(const std::function<bool()>& done, int patience_ms, const std::function<void()>& between)
{
    wxStopWatch waited;
    while (waited.Time() < patience_ms) {
        if (done())
            return true;
        if (between)
            between();
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(5);
    }
    // A last look after the time is up; even a patience of 0 tests the condition once.
    return done();
}

bool run_loop_until(const std::function<bool()>& done, int patience_ms, const std::function<void()>& between)
{
    wxGUIEventLoop loop;
    wxStopWatch waited;
    wxTimer looker;
    looker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || waited.Time() >= patience_ms) {
            loop.Exit();
            return;
        }
        if (between)
            between();
    });
    looker.Start(20);
    // Skips the loop when the condition already holds. `done` is asked again for the result, so it
    // must bear repeated calls and stay true once met.
    if (!done())
        loop.Run();
    looker.Stop();
    return done();
}

int setup_window_count()
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<SetupFrame*>(window) != nullptr ? 1 : 0;
    return count;
}

// Needs a live tray_icon. The event goes straight to its handlers, without the desktop's
// notification area.
void send_tray_menu(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(tray_icon);
    tray_icon->ProcessEvent(event);
}

void left_click_tray()
{
    wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DOWN, tray_icon);
    tray_icon->ProcessEvent(event);
}

int choose_file::OnInvoked(wxFileDialog* dialog) const
{
    // The settings are read before SetPath below can alter them.
    message = dialog->GetMessage();
    directory = dialog->GetDirectory();
    wildcard = dialog->GetWildcard();
    style = dialog->GetWindowStyle();
    // The qualified call passes over the platform class's override and reads the name kept in the
    // base.
    file_name = dialog->wxFileDialogBase::GetFilename();
    // GTK takes the path over asynchronously; wait until the dialog has it.
    wxString wanted = wxString(path_.c_str(), *wxConvFileName);
    dialog->SetPath(wanted);
    // Gives up after 500 rounds of at least 2 ms, about a second; the check below then reports the
    // mismatch, though the dialog is still answered with OK.
    for (int round = 0; round < 500 && dialog->GetPath() != wanted; ++round) {
        wxYield();
        wxMilliSleep(2);
    }
    EXPECT_EQ(utf8(dialog->GetPath()), path_.string());
    return wxID_OK;
}

int choose_folder::OnInvoked(wxDirDialog* dialog) const
{
    message = dialog->GetMessage();
    // The GTK dialog's own SetPath() only moves its view.
    dialog->wxDirDialogBase::SetPath(wxString(path_.c_str(), *wxConvFileName));
    return wxID_OK;
}

int expect_message::OnInvoked(wxMessageDialogBase* dialog) const
{
    // These checks record a mismatch without leaving, so the box still gets its OK and the program
    // goes on.
    EXPECT_EQ(utf8(dialog->GetMessage()), text_);
    EXPECT_EQ(utf8(dialog->GetCaption()), caption_);
    EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxICON_INFORMATION);
    return wxID_OK;
}
