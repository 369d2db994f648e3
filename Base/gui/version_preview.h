// Beside the history list: the selected state itself, without another
// program. Text as text (its first lines, fixed-width), a picture the
// toolkit reads scaled to fit, anything else as its type and size. The
// file is read and decoded away from the window, only as far as needed,
// so a huge file shows at once what it can.
#pragma once

#include "content_kind.h"
#include "latest_work.h"

#include <wx/font.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

// A picture drawn as large as fits its pane, never larger than it is.
class PicturePane : public wxPanel {
public:
    explicit PicturePane(wxWindow* parent);
    // `full_size` is the picture's own size where `picture` was made
    // smaller to keep; the scale is the one of the full picture.
    void show(const wxImage& picture, wxSize full_size = wxDefaultSize);
    const wxImage& picture() const { return picture_; }
    // The size it is drawn at in the pane now.
    wxSize drawn_size() const;
    // The scale at which it would fill the pane (at most 1).
    double fitting_scale() const;
    // Draws it at this scale from now on (0: the fitting one).
    void use_scale(double scale);

private:
    void paint(wxPaintEvent& event);

    wxImage picture_;
    wxSize full_size_;
    double scale_ = 0;
};

class VersionPreview : public wxPanel {
public:
    explicit VersionPreview(wxWindow* parent);

    // Shows what `file` holds (a version, or the file as it is now).
    void show_file(const fs::path& file);
    // Shows no state, with this line in its place.
    void show_message(const wxString& message);
    // Whether the state asked for is still being read.
    bool busy() const { return work_.busy(); }

    // What is shown: the line above (type and size, or why not), the text,
    // the picture; only one of the last two is shown at a time.
    wxStaticText* about;
    wxTextCtrl* text;
    PicturePane* picture;

private:
    struct look_result;
    void show_result(const look_result& result);

    latest_work work_;
};

// A fixed-width font of the usual size, for texts shown as they are.
wxFont fixed_width_font();

// Whether this build of the toolkit reads pictures of the kind `look`
// found ("PNG picture"...).
bool toolkit_reads(const content_look& look);

// A picture larger than this (a file of so many bytes) is not decoded for
// a preview: it would take a long time and much memory.
constexpr std::uint64_t largest_picture_previewed = 128u << 20;
