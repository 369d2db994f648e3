// The Settings window, opened from each of its places and answered from
// inside its own modal loop as a person would; and the timer that keeps
// versions as files are saved, held back while a dialog is open.
#include "capture_timer.h"
#include "gui_test.h"
#include "settings.h"
#include "settings_window.h"
#include "space_panel.h"

#include <gmock/gmock.h>
#include <wx/uiaction.h>

#include <cstdint>

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// What the window showed when it opened.
struct seen_window {
    bool ticked = false;
    wxWindow* parent = nullptr;
    wxString title;
    wxString label;
    wxString space;
    bool box_had_focus = false;
};

bool settings_window_showing()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<settings_dialog*>(window);
        if (dialog != nullptr && dialog->IsModal())
            return true;
    }
    return false;
}

class settings_window_test : public gui_test {
protected:
    void SetUp() override
    {
        gui_test::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(data_folder);
        write_store();
    }

    // Sets the box to `keep` and presses the button `answer` (wxID_OK or
    // wxID_CANCEL) once the window shows.
    std::unique_ptr<dialog_driver> answer(bool keep, int answer_id)
    {
        return drive_dialog<settings_dialog>([this, keep, answer_id](settings_dialog& window) {
            note(window);
            window.keep_automatically->SetValue(keep);
            wxButton* button = answer_id == wxID_OK ? window.ok_button : window.cancel_button;
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
        });
    }

    void note(settings_dialog& window)
    {
        // The count goes on while the window is idle.
        wait_until([&] { return window.space->counted(); }, 5000, [] { wxTheApp->ProcessIdle(); });
        seen.ticked = window.keep_automatically->GetValue();
        seen.parent = window.GetParent();
        seen.title = window.GetTitle();
        seen.label = window.keep_automatically->GetLabel();
        // As one line: where it breaks depends on the font.
        seen.space = window.space->space_text->GetLabel();
        seen.space.Replace("\n", " ");
        seen.box_had_focus = wxWindow::FindFocus() == window.keep_automatically;
    }

    bool stored_setting() { return load_settings(settings_file()).keep_versions_automatically; }

    void store_setting(bool keep)
    {
        program_settings settings;
        settings.keep_versions_automatically = keep;
        save_settings(settings_file(), settings);
    }

    real_dialogs real;
    seen_window seen;
};

}  // namespace

TEST_F(settings_window_test, from_the_tray_with_the_main_window_closed_it_shows_on_its_own)
{
    start_running();
    EXPECT_FALSE(automatic_capture_running());  // no settings file: off
    main_window->Close();
    settle();
    ASSERT_FALSE(main_window_alive);

    auto driver = answer(true, wxID_OK);
    send_tray_menu(settings_item_id);
    settle();
    EXPECT_EQ(driver->acted, 1);
    EXPECT_EQ(seen.title, "Settings");
    EXPECT_EQ(seen.label, "&Keep versions automatically");
    EXPECT_FALSE(seen.ticked);
    EXPECT_EQ(seen.parent, nullptr);
    EXPECT_EQ(main_window_count(), 0);  // Settings alone does not open the main window
    EXPECT_TRUE(stored_setting());
    EXPECT_TRUE(settings_in_use().keep_versions_automatically);
    EXPECT_TRUE(automatic_capture_running());
    EXPECT_TRUE(capture_tick());  // the driver steps
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(settings_window_test, ctrl_comma_opens_it_over_the_main_window_and_the_keyboard_answers_it)
{
    start_running();
    main_window->Raise();
    main_window->list->SetFocus();
    settle();
    wxUIActionSimulator user;
    // Space ticks the box, which has the focus; Enter presses OK, the
    // default button.
    auto driver = drive_dialog<settings_dialog>([this](settings_dialog& window) {
        note(window);
        wxUIActionSimulator keys;
        keys.Char(WXK_SPACE);
        keys.Char(WXK_RETURN);
    });
    user.Char(',', wxMOD_CONTROL);
    EXPECT_TRUE(wait_until([&] { return driver->acted == 1 && !settings_window_showing(); }));
    EXPECT_EQ(seen.parent, main_window);
    EXPECT_TRUE(seen.box_had_focus);
    EXPECT_TRUE(stored_setting());
    EXPECT_TRUE(automatic_capture_running());
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(settings_window_test, the_row_menu_offers_it_last)
{
    fs::path plan = make_file("plan.txt", "p");
    start_running();
    catalogue->add_file(plan);
    main_window->fill_list();
    select_row(0);
    // The menu shown for real; Up from no item lands on its last one.
    bool menu_shown = false;
    main_window->list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        menu_shown = true;
        event.Skip();
        wxTheApp->CallAfter([] {
            wxUIActionSimulator keys;
            keys.Char(WXK_UP);
            keys.Char(WXK_RETURN);
        });
    });
    auto driver = answer(true, wxID_OK);
    wxListEvent right_click(wxEVT_LIST_ITEM_RIGHT_CLICK, main_window->list->GetId());
    right_click.m_itemIndex = 0;
    right_click.SetEventObject(main_window->list);
    main_window->list->GetEventHandler()->ProcessEvent(right_click);
    EXPECT_TRUE(wait_until([&] { return driver->acted == 1 && !settings_window_showing(); }));
    EXPECT_TRUE(menu_shown);
    EXPECT_EQ(seen.parent, main_window);
    EXPECT_TRUE(stored_setting());
    EXPECT_TRUE(automatic_capture_running());
}

// Each way of leaving the window other than OK: its Cancel button, Escape
// (as the dialog's own key handling receives it) and the title bar's close
// box.
TEST_F(settings_window_test, cancel_escape_and_the_close_box_change_nothing)
{
    struct leave_case {
        const char* name;
        std::function<void(settings_dialog&)> act;
    };
    const leave_case cases[] = {
        {"Cancel",
         [](settings_dialog& window) {
             wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
             click.SetEventObject(window.cancel_button);
             window.cancel_button->GetEventHandler()->ProcessEvent(click);
         }},
        {"Escape",
         [](settings_dialog& window) {
             wxKeyEvent escape(wxEVT_CHAR_HOOK);
             escape.m_keyCode = WXK_ESCAPE;
             escape.SetEventObject(&window);
             window.GetEventHandler()->ProcessEvent(escape);
         }},
        {"the close box", [](settings_dialog& window) { window.Close(); }},
    };
    store_setting(true);
    const std::string stored = read_bytes(settings_file());
    start_running();
    ASSERT_TRUE(automatic_capture_running());  // read at the start

    for (const leave_case& leave : cases) {
        SCOPED_TRACE(leave.name);
        auto driver = drive_dialog<settings_dialog>([&](settings_dialog& window) {
            note(window);
            window.keep_automatically->SetValue(false);
            leave.act(window);
        });
        send_tray_menu(settings_item_id);
        settle();
        EXPECT_EQ(driver->acted, 1);
        EXPECT_TRUE(seen.ticked);  // it shows the setting in use
        EXPECT_EQ(seen.parent, main_window);
        EXPECT_FALSE(settings_window_showing());
        EXPECT_EQ(read_bytes(settings_file()), stored);
        EXPECT_TRUE(settings_in_use().keep_versions_automatically);
        EXPECT_TRUE(automatic_capture_running());
    }
}

TEST_F(settings_window_test, turning_it_off_stops_watching_at_once)
{
    store_setting(true);
    start_running();
    ASSERT_TRUE(automatic_capture_running());
    auto driver = answer(false, wxID_OK);
    send_tray_menu(settings_item_id);
    settle();
    EXPECT_FALSE(stored_setting());
    EXPECT_FALSE(automatic_capture_running());
    EXPECT_FALSE(capture_tick());  // nothing is watched
}

TEST_F(settings_window_test, a_save_that_fails_is_shown_and_leaves_the_setting_off)
{
    // The settings file's place is taken by a folder.
    fs::create_directories(settings_file());
    start_running();
    log->errors.clear();  // what the start said of the folder it could not read
    auto driver = answer(true, wxID_OK);
    send_tray_menu(settings_item_id);
    settle();
    EXPECT_EQ(driver->acted, 1);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Could not save the settings, so they stay as they were."));
    EXPECT_THAT(errors()[0], HasSubstr(settings_file().filename().string()));
    EXPECT_TRUE(fs::is_directory(settings_file()));
    EXPECT_FALSE(settings_in_use().keep_versions_automatically);
    EXPECT_FALSE(automatic_capture_running());
}

TEST_F(settings_window_test, the_end_stops_watching_before_it_keeps_the_changes)
{
    store_setting(true);
    fs::path plan = make_file("plan.txt", "first");
    start_running();
    catalogue->add_file(plan);
    ASSERT_TRUE(automatic_capture_running());
    write_bytes(plan, "second");
    set_write_time(plan, catalogue->files[0].write_time + 60);
    EXPECT_TRUE(run_main_loop([] { send_tray_menu(exit_item_id); }));
    EXPECT_FALSE(automatic_capture_running());
    EXPECT_FALSE(capture_tick());
    wxGetApp().OnExit();  // the exit keeps the change, once
    EXPECT_EQ(read_bytes(total_versions_db), "1");
}

// ---- The timer and the dialogs -----------------------------------------------

namespace {

class capture_timer_test : public settings_window_test {
protected:
    void SetUp() override
    {
        settings_window_test::SetUp();
        if (IsSkipped())
            return;
        // The capture's clock moves only when the test moves it: "quiet for
        // a second" takes no second.
        use_capture_clock([this] { return now_ns; });
        store_setting(true);
    }

    std::int64_t now_ns = 1'000'000'000;
};

}  // namespace

TEST_F(capture_timer_test, nothing_is_captured_while_a_dialog_is_open_and_the_change_is_right_after)
{
    fs::path plan = make_file("plan.txt", "first");
    write_store({plan}, {0});
    start_running();
    ASSERT_TRUE(automatic_capture_running());
    const fs::path version_1 = catalogue->files[0].version_folder / "plan (Version no.1) .txt";

    int held_back = 0;
    auto driver = drive_dialog<wxDialog>([&](wxDialog& about) {
        write_bytes(plan, "second");  // saved while the About box is open
        for (int tick = 0; tick < 8; ++tick) {
            now_ns += automatic_capture::quiet_time_ns;
            held_back += capture_tick() ? 0 : 1;
            wxYield();  // the real timer too has its turns
        }
        EXPECT_FALSE(fs::exists(version_1));
        about.EndModal(wxID_CANCEL);
    });
    click(main_window->about_button);
    EXPECT_EQ(driver->acted, 1);
    EXPECT_EQ(held_back, 8);
    EXPECT_FALSE(fs::exists(version_1));
    EXPECT_EQ(catalogue->files[0].version_count, 0);

    // The timer's first steps after the box closed take the change in and
    // keep it once it has been quiet: the program's timer, in a loop that
    // runs as the main loop does.
    EXPECT_TRUE(run_loop_until([&] { return fs::exists(version_1); }, 5000,
                               [&] { now_ns += automatic_capture::quiet_time_ns / 20; }));
    EXPECT_EQ(read_bytes(version_1), "first");
    EXPECT_EQ(catalogue->files[0].version_count, 1);
    EXPECT_EQ(read_bytes(total_versions_db), "1");
    // The main list follows, as after a Refresh.
    EXPECT_EQ(row_texts(0)[3], "1");
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(capture_timer_test, with_the_setting_off_a_save_waits_for_refresh)
{
    store_setting(false);
    fs::path plan = make_file("plan.txt", "first");
    write_store({plan}, {0});
    start_running();
    EXPECT_FALSE(automatic_capture_running());
    write_bytes(plan, "second");
    set_write_time(plan, catalogue->files[0].write_time + 60);
    for (int tick = 0; tick < 8; ++tick) {
        now_ns += automatic_capture::quiet_time_ns;
        EXPECT_FALSE(capture_tick());
    }
    settle();
    EXPECT_EQ(catalogue->files[0].version_count, 0);
    click(main_window->refresh_button);
    EXPECT_EQ(catalogue->files[0].version_count, 1);
}

// A save kept in the background redraws the counts and leaves the row the
// person selected selected, so a Remove File right after acts on it.
TEST_F(capture_timer_test, a_version_kept_in_the_background_keeps_the_selection)
{
    fs::path plan = make_file("plan.txt", "first");
    fs::path notes = make_file("notes.txt", "one");
    write_store({plan, notes}, {0, 0});
    start_running();
    select_row(1);
    ASSERT_TRUE(main_window->list->has_selection);

    write_bytes(plan, "second");
    set_write_time(plan, catalogue->files[0].write_time + 60);
    EXPECT_TRUE(run_loop_until([&] { return catalogue->files[0].version_count == 1; }, 5000,
                               [&] { now_ns += automatic_capture::quiet_time_ns / 20; }));
    settle();
    EXPECT_EQ(row_texts(0)[3], "1");
    EXPECT_TRUE(main_window->list->has_selection);
    EXPECT_EQ(main_window->list->selected_row, 1);
    EXPECT_EQ(main_window->list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(settings_window_test, it_tells_what_the_versions_folder_takes_each_time_it_opens)
{
    start_running();
    fs::create_directories(versions_folder / "plan");
    write_bytes(versions_folder / "plan" / "plan (Version no.1) .txt", std::string(3000, 'v'));

    auto first = answer(false, wxID_CANCEL);
    EXPECT_FALSE(show_settings_window(main_window));
    EXPECT_EQ(first->acted, 1);
    EXPECT_THAT(seen.space.utf8_string(), ::testing::StartsWith("The versions folder takes 2.9 KB in 1 file; "));
    EXPECT_THAT(seen.space.utf8_string(), HasSubstr(" are free on its disk."));

    write_bytes(versions_folder / "plan" / "plan (Version no.2) .txt", std::string(3000, 'w'));
    auto second = answer(false, wxID_CANCEL);
    EXPECT_FALSE(show_settings_window(main_window));
    EXPECT_EQ(second->acted, 1);
    EXPECT_THAT(seen.space.utf8_string(), ::testing::StartsWith("The versions folder takes 5.9 KB in 2 files; "));
    EXPECT_THAT(errors(), IsEmpty());
}

// The rules that bound the versions show what is stored, and OK stores and
// puts in force what the controls say; a rule's number is editable only
// while its rule is on.
TEST_F(settings_window_test, the_retention_rules_show_what_is_stored_and_ok_stores_the_change)
{
    program_settings stored;
    stored.retention = {true, 90, 40, 3ull << 40};
    save_settings(settings_file(), stored);
    start_running();
    retention_choice shown;
    std::string outcome;
    bool days_enabled_before = false, days_enabled_after = true;
    auto driver = drive_dialog<settings_dialog>([&](settings_dialog& window) {
        retention_panel& panel = *window.retention;
        shown = panel.chosen();
        outcome = panel.outcome->GetLabel().utf8_string();
        EXPECT_EQ(panel.total_unit->GetStringSelection(), "TB");
        EXPECT_EQ(panel.keep_every->GetLabel(), "Keep every version");
        EXPECT_EQ(panel.thin_out->GetLabel(), "Thin out older versions");
        days_enabled_before = panel.none_older_days->IsEnabled();
        // As a person clicks: the event the radio button sends.
        panel.keep_every->SetValue(true);
        wxCommandEvent picked(wxEVT_RADIOBUTTON, panel.keep_every->GetId());
        picked.SetEventObject(panel.keep_every);
        panel.keep_every->GetEventHandler()->ProcessEvent(picked);
        days_enabled_after = panel.none_older_days->IsEnabled() || panel.none_older->IsEnabled();
        panel.per_file->SetValue(false);
        panel.total_amount->SetValue(512);
        panel.total_unit->SetSelection(0);
        wxCommandEvent click(wxEVT_BUTTON, window.ok_button->GetId());
        click.SetEventObject(window.ok_button);
        window.ok_button->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_TRUE(show_settings_window(main_window));
    EXPECT_EQ(driver->acted, 1);
    EXPECT_TRUE(shown.thin_out);
    EXPECT_EQ(outcome, "Thinning would remove no version now.");  // no file has versions yet
    EXPECT_EQ(shown.none_older_than_days, 90);
    EXPECT_EQ(shown.most_versions_per_file, 40);
    EXPECT_EQ(shown.most_bytes_total, 3ull << 40);
    EXPECT_TRUE(days_enabled_before);
    EXPECT_FALSE(days_enabled_after);
    const retention_choice in_force = settings_in_use().retention;
    EXPECT_FALSE(in_force.thin_out);
    EXPECT_EQ(in_force.none_older_than_days, 0);
    EXPECT_EQ(in_force.most_versions_per_file, 0);
    EXPECT_EQ(in_force.most_bytes_total, 512ull << 20);
    EXPECT_THAT(read_bytes(settings_file()), HasSubstr("most_space_for_versions = 512 MB\n"));
    EXPECT_EQ(load_settings(settings_file()).retention.most_bytes_total, 512ull << 20);
}
