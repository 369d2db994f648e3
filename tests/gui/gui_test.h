// A fresh world for every window test: a temporary folder holding the data
// folder and the home folder (HOME, where the single-instance lock lives on
// Linux), the program's globals reset, the toolkit's error log captured
// instead of shown, and engine notices that never sleep.
#pragma once

#include "catalogue.h"
#include "disk.h"
#include "gui_notices.h"
#include "gui_text.h"
#include "lifecycle.h"
#include "main.h"
#include "main_window.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "program_icons.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "session.h"
#include "setup_frame.h"
#include "single_instance.h"
#include "store_files.h"
#include "test_environment.h"
#include "test_files.h"
#include "tray_icon.h"
#include "user_guide.h"
#include "window_icons.h"

#include <gtest/gtest.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

// Unexpected dialogs are cancelled and fail the test instead of waiting for
// a user that is not there.
class test_modal_hook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override
    {
        int result = wxTestingModalHook::Enter(dialog);
        return result == wxID_NONE ? wxID_CANCEL : result;
    }
    void ReportFailure(const wxString& text) override { ADD_FAILURE() << text.utf8_string(); }
};
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS test_modal_hook

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct logged_error {
    std::string text;
    std::string function;
};

// Keeps every error-level record of the toolkit's log.
class error_capture : public wxLog {
public:
    std::vector<logged_error> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override
    {
        if (level <= wxLOG_Error)
            errors.push_back({text.utf8_string(), info.func != nullptr ? info.func : ""});
    }
};

// Errors go to the toolkit's log as in the program; busy messages and waits
// are only recorded.
class quick_notices : public gui_notice_sink {
public:
    std::unique_ptr<busy_notice> busy(const std::string& text) override
    {
        busy_texts.push_back(text);
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int seconds) override { waits.push_back(seconds); }

    std::vector<std::string> busy_texts;
    std::vector<int> waits;
};

class gui_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The texts of the error records logged so far.
    std::vector<std::string> errors() const;
    fs::path make_file(const std::string& relative, const std::string& content);
    // Writes homefolder.db naming `versions_folder` (and file_path.db /
    // total_versions.db when `paths` is not empty), as an earlier run would.
    void write_store(const std::vector<fs::path>& paths = {}, const std::vector<int>& counts = {});
    // Starts the program as the toolkit would: OnInit, then back to quiet
    // notices (OnInit installs the real ones). `options` follow the
    // program's name on its command line.
    bool start_program(const std::vector<std::string>& options = {});
    // A normal run without OnInit: catalogue, main window and tray icon.
    void start_running();
    // Lets the toolkit do its deferred work: events, idle, destruction.
    void settle();
    // A click on the button, delivered through the window's event tables.
    void click(wxButton* button);
    // Selects a row as the user would, through the list's own events.
    void select_row(long row);
    // The texts of one list row, column by column.
    std::vector<std::string> row_texts(long row) const;
    std::vector<std::vector<std::string>> all_rows() const;
    // Every main window that exists (closed ones waiting for deletion too).
    int main_window_count() const;
    // Runs the toolkit's main loop as the program does after OnInit, with
    // `first` as its first event, until something ends the loop. False when
    // it was still running after `patience_ms` (and was stopped).
    bool run_main_loop(const std::function<void()>& first, int patience_ms = 20000);

    fs::path root;
    fs::path user_folder;
    fs::path versions_folder;
    quick_notices notices_;
    error_capture* log = nullptr;

private:
    bool started = false;
    wxLog* previous_log = nullptr;
    notice_sink* previous_sink = nullptr;
    std::string previous_home;
    std::string previous_runtime;
    std::unique_ptr<scoped_data_home> data_home;
    std::string previous_cwd;
};

// While one lives, a dialog that no expectation answers runs its own modal
// loop for real, for a test that drives it while it shows (with
// drive_dialog) rather than answering it before it opens.
class real_dialogs {
public:
    real_dialogs();
    ~real_dialogs();
    real_dialogs(const real_dialogs&) = delete;
    real_dialogs& operator=(const real_dialogs&) = delete;
};
bool real_dialogs_allowed();

// Once a dialog of type Dialog shows modally (looked for every few
// milliseconds, for `patience_ms`), runs `act` on it from inside its loop,
// as a person at the keyboard would act; `act` must end the dialog. Counts
// the dialogs it acted on.
class dialog_driver {
public:
    dialog_driver(std::function<bool(wxDialog*)> is_wanted, std::function<void(wxDialog&)> act,
                  int patience_ms = 10000);
    ~dialog_driver();
    int acted = 0;

private:
    struct state;
    std::unique_ptr<state> state_;
};

template <typename Dialog>
std::unique_ptr<dialog_driver> drive_dialog(std::function<void(Dialog&)> act, int patience_ms = 10000)
{
    return std::make_unique<dialog_driver>([](wxDialog* dialog) { return dynamic_cast<Dialog*>(dialog) != nullptr; },
                                           [act](wxDialog& dialog) { act(dynamic_cast<Dialog&>(dialog)); },
                                           patience_ms);
}

// Runs the toolkit's loop (and `between` each round) until `done` holds or
// `patience_ms` pass; false then.
bool wait_until(const std::function<bool()>& done, int patience_ms = 5000,
                const std::function<void()>& between = {});
// The same in a real event loop of its own, as the program's main loop
// runs: the toolkit's timers fire there, where a yield under Windows does
// not deliver them. `between` runs every 20 ms.
bool run_loop_until(const std::function<bool()>& done, int patience_ms = 5000,
                    const std::function<void()>& between = {});

// How many setup windows exist (closed ones waiting for deletion too).
int setup_window_count();

// The tray icon's menu command `id`, as a click on its entry sends it.
void send_tray_menu(int id);
void left_click_tray();

// Counts the saves of the monitored list: each ends by renaming the new
// file_path.db into place.
class counting_disk : public file_system {
public:
    int saves = 0;
    void rename_replace(const fs::path& from, const fs::path& to) override
    {
        saves += to == file_path_db ? 1 : 0;
        file_system::rename_replace(from, to);
    }
};


// Answers a file dialog with `path` (which must exist) and keeps what the
// dialog was opened with.
class choose_file : public wxExpectModalBase<wxFileDialog, choose_file> {
public:
    explicit choose_file(const fs::path& path) : path_(path) {}

    mutable wxString message, directory, wildcard;
    // The name the dialog offers before the answer is typed in.
    mutable wxString file_name;
    mutable long style = 0;

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    fs::path path_;
};

// Answers the folder chooser with `path` and keeps its settings.
class choose_folder : public wxExpectModalBase<wxDirDialog, choose_folder> {
public:
    explicit choose_folder(const fs::path& path) : path_(path) {}

    mutable wxString message;

protected:
    int OnInvoked(wxDirDialog* dialog) const override;

private:
    fs::path path_;
};

// Expects a message box with this text and caption and presses OK.
class expect_message : public wxExpectModalBase<wxMessageDialogBase, expect_message> {
public:
    expect_message(const std::string& text, const std::string& caption) : text_(text), caption_(caption) {}

protected:
    int OnInvoked(wxMessageDialogBase* dialog) const override;

private:
    std::string text_, caption_;
};
