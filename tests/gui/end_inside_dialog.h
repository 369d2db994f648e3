// The world of the tests that end the program while one of its dialogs
// runs its own loop (end_inside_dialog_test*.cpp): a monitored a.txt with
// one version, changed after the start, and each dialog a person can open
// from the main window or a history window.
#pragma once

#include "gui_test.h"

#include <wx/modalhook.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>

class HistoryFrame;

// Runs `act` once from inside the loop of the first dialog whose title is
// `title` (any dialog when empty), a moment after it entered its
// ShowModal. Found through the modal hook rather than the list of windows:
// the GTK file chooser is not in that list.
class act_in_dialog : public wxModalDialogHook {
public:
    act_in_dialog(std::string title, std::function<void()> act);
    ~act_in_dialog() override;
    int acted = 0;
    std::string shown_title;
    // Whether the dialog acted on is still in its ShowModal.
    bool still_showing() const { return entered_ && !returned_; }
    // Answers the dialog acted on as its Cancel would: the toolkit's own
    // dialogs end their modal loop, the system's are sent their Cancel.
    void cancel();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void look();

    std::string title_;
    std::function<void()> act_;
    wxWeakRef<wxDialog> entered_;
    bool returned_ = false;
    wxStopWatch since_;
    wxTimer timer_;
};
class end_inside_dialog_test;

struct dialog_case {
    const char* name;
    // The dialog's title; empty for any dialog.
    const char* title;
    // Opens it, as the person's click would; returns once it was answered.
    void (*open)(end_inside_dialog_test&);
};

class end_inside_dialog_test : public gui_test, public ::testing::WithParamInterface<dialog_case> {
public:
    // A click on the button, as gui_test gives it.
    void press(wxButton* button) { click(button); }
    // The history window of a.txt with its version 1 selected.
    HistoryFrame* history_on_version();

protected:
    // a.txt monitored with version 1 "zero" and its shadow copy "first";
    // with `change_now`, changed to "second" right after the start.
    void start_with_a_changed_file(bool change_now = true);
    void change_the_file();
    // Runs `act` from inside the loop of the dialog the case opens.
    std::unique_ptr<act_in_dialog> act_inside(const dialog_case& opened, std::function<void()> act);
    // The windows and the tray gone, then OnExit as the toolkit runs it:
    // "first" kept as version 2 and counted, the store saved, no shadow
    // copy left.
    void expect_ended_as_exit_does();

    fs::path a;
};

std::string dialog_case_name(const ::testing::TestParamInfo<dialog_case>& info);
