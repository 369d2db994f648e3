// Two states of a monitored file side by side, so a person sees what
// changed before choosing one: texts line by line (added, removed and
// changed lines coloured, the changed words marked, each side's line
// numbers, keys and buttons to go from change to change), pictures at the
// same scale, anything else by size and the first byte that differs. The
// older state can be restored or saved from here, as from the history.
#pragma once

#include "fs.h"
#include "text_diff.h"
#include "version_history.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>

#include <optional>

class HistoryFrame;
class PicturePane;

// One side: what it is called ("Version 3", "Current file") and the file
// that holds it; `version` for a version, none for the file as it is now.
struct compared_state {
    wxString title;
    fs::path file;
    std::optional<version_entry> version;
};

class CompareFrame : public wxFrame {
public:
    // `older` is a version; `newer` a later version or the file as it is
    // now. The window belongs to `history` and closes with it.
    CompareFrame(HistoryFrame* history, const compared_state& older, const compared_state& newer);

    bool ShouldPreventAppExit() const override { return false; }

    // Moves both sides to the next (+1) or previous (-1) change.
    void go_to_change(int step);
    // The change shown now, counting from 0; -1 before the first.
    int current_change() const { return current_change_; }
    const text_difference& difference() const { return difference_; }
    bool showing_text() const { return left_text != nullptr; }
    bool showing_pictures() const { return left_picture != nullptr; }

    wxStaticText* summary;
    wxStyledTextCtrl* left_text = nullptr;
    wxStyledTextCtrl* right_text = nullptr;
    PicturePane* left_picture = nullptr;
    PicturePane* right_picture = nullptr;
    wxButton* previous_button = nullptr;
    wxButton* next_button = nullptr;
    wxButton* restore_button;
    wxButton* save_button;

private:
    void show_texts(wxWindow* parent, wxSizer* sizer, const std::string& left, const std::string& right);
    void show_pictures(wxWindow* parent, wxSizer* sizer, const wxImage& left, const wxImage& right);
    void fill_side(wxStyledTextCtrl* side, bool left);
    void number_lines_shown(wxStyledTextCtrl* side, bool left);
    void follow_scrolling(wxStyledTextCtrl* from, wxStyledTextCtrl* to);
    void place_sides();
    void keys(wxKeyEvent& event);

    HistoryFrame* history_;
    compared_state older_;
    compared_state newer_;
    text_difference difference_;
    int current_change_ = -1;
    wxBoxSizer* sides_ = nullptr;
    bool following_ = false;
    std::vector<bool> left_numbered_;
    std::vector<bool> right_numbered_;
};

// The larger of two texts compared line by line; larger ones are compared
// by their bytes.
constexpr std::uint64_t largest_text_compared = 64u << 20;
