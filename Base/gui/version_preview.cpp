/*
 * Reads a file away from the window and shows it as text, as a picture or as a single line about
 * it. show_file() hands the reading and decoding to work_, and the look_result it makes comes back
 * to show_result(), which writes the line and picks the pane. show_message() cancels that work and
 * empties both panes. PicturePane keeps a picture, perhaps reduced, beside its full size, and
 * scales it anew at each paint.
 */
#include "version_preview.h"

#include "accessible_name.h"
#include "gui_text.h"

#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <string>

namespace {

// Pictures are kept at most this large once read: enough for a preview
// on any screen, and a 20-megapixel photo no longer costs 60 MB.
const wxSize kept_picture_size(1600, 1200);

// The tighter of the two ratios decides, capped at 1.0 so that nothing is enlarged: 3200 x 1600 in
// a box of 1600 x 1200 takes 0.5, not 0.75, and gives 1600 x 800. A side that would round down to
// 0 becomes 1, as with 5000 x 1 in the same box. An empty size or box gives 0 x 0.
wxSize fitted(wxSize size, wxSize box)
{
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0 || box.GetWidth() <= 0 || box.GetHeight() <= 0)
        return wxSize(0, 0);
    double scale = std::min({1.0, double(box.GetWidth()) / size.GetWidth(), double(box.GetHeight()) / size.GetHeight()});
    return wxSize(std::max(1, int(size.GetWidth() * scale)), std::max(1, int(size.GetHeight() * scale)));
}

wxString size_words(std::uint64_t size)
{
    if (size == 1)
        return "1 byte";
    // Below 1024 the exact count is given, and the cast to what %u expects loses nothing.
    if (size < 1024)
        return wxString::Format("%u bytes", static_cast<unsigned>(size));
    return wxFileName::GetHumanReadableSize(wxULongLong(size));
}

}  // namespace

wxFont fixed_width_font()
{
    // Asked by family, not by the system's "fixed font", whose face some
    // systems do not have.
    return wxFont(wxFontInfo(wxNORMAL_FONT->GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
}

// The names must match those in content_look letter for letter; a kind not listed counts as
// unreadable. For a listed one the answer depends on the image handlers registered with the
// toolkit by then.
bool toolkit_reads(const content_look& look)
{
    static const struct {
        const char* name;
        wxBitmapType type;
    } kinds[] = {{"PNG picture", wxBITMAP_TYPE_PNG}, {"JPEG picture", wxBITMAP_TYPE_JPEG},
                 {"GIF picture", wxBITMAP_TYPE_GIF}, {"BMP picture", wxBITMAP_TYPE_BMP},
                 {"ICO picture", wxBITMAP_TYPE_ICO}};
    for (const auto& kind : kinds) {
        if (look.type_name == kind.name)
            return wxImage::FindHandler(kind.type) != nullptr;
    }
    return false;
}

// ---- The picture -------------------------------------------------------------

PicturePane::PicturePane(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    // The toolkit no longer erases the background, so paint() must clear the whole pane itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PicturePane::paint, this);
    // A new size moves the centre and may change the fitted size, so the whole pane is redrawn,
    // not just the part uncovered. Skip() lets the toolkit handle the event as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Refresh();
        event.Skip();
    });
}

void PicturePane::show(const wxImage& picture, wxSize full_size)
{
    picture_ = picture;
    // Without a valid picture full_size_ may stay at wxDefaultSize, so its readers test picture_
    // first. scale_ is not touched: a scale set earlier holds for the next picture too.
    full_size_ = full_size == wxDefaultSize && picture.IsOk() ? picture.GetSize() : full_size;
    Refresh();
}

double PicturePane::fitting_scale() const
{
    if (!picture_.IsOk())
        return 1.0;
    wxSize room = GetClientSize();
    // Measured against the full picture, not the kept copy: 4000 x 3000 kept as 1600 x 1200 gives
    // 0.2 in a pane of 800 x 600, not 0.5.
    return std::min({1.0, double(room.GetWidth()) / std::max(1, full_size_.GetWidth()),
                     double(room.GetHeight()) / std::max(1, full_size_.GetHeight())});
}

void PicturePane::use_scale(double scale)
{
    scale_ = scale;
    Refresh();
}

wxSize PicturePane::drawn_size() const
{
    if (!picture_.IsOk())
        return wxSize(0, 0);
    if (scale_ <= 0)
        return fitted(picture_.GetSize(), GetClientSize());
    // A set scale is also of the full size: 0.5 of 4000 x 3000 draws 2000 x 1500, even from a
    // smaller kept copy.
    return wxSize(std::max(1, int(full_size_.GetWidth() * scale_)), std::max(1, int(full_size_.GetHeight() * scale_)));
}

void PicturePane::paint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    wxSize size = drawn_size();
    if (size.GetWidth() == 0)
        return;
    wxImage scaled = size == picture_.GetSize() ? picture_ : picture_.Scale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    wxSize room = GetClientSize();
    // At a scale larger than the pane the offsets go negative and the middle shows: 1000 wide in
    // 800 starts at -100.
    dc.DrawBitmap(wxBitmap(scaled), (room.GetWidth() - size.GetWidth()) / 2, (room.GetHeight() - size.GetHeight()) / 2,
                  true);
}

// ---- The preview -------------------------------------------------------------

struct VersionPreview::look_result {
    content_look look;
    wxImage picture;
    wxSize full_size;  // of the picture, before it was made smaller
    wxString problem;  // why nothing of it can be shown
};

VersionPreview::VersionPreview(wxWindow* parent) : wxPanel(parent, wxID_ANY), work_(this)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    about = new wxStaticText(this, wxID_ANY, wxEmptyString);
    set_accessible_name(about, "About the state shown");
    sizer->Add(about, 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxTE_RICH2);
    text->SetFont(fixed_width_font());
    set_accessible_name(text, "Preview of the text");
    sizer->Add(text, 1, wxEXPAND);
    picture = new PicturePane(this);
    set_accessible_name(picture, "Preview of the picture");
    sizer->Add(picture, 1, wxEXPAND);
    SetSizer(sizer);
    // Comes last because it uses all three controls.
    show_message(wxEmptyString);
}

void VersionPreview::show_message(const wxString& message)
{
    // Cancelled first, so that a file asked for earlier does not replace this message when its
    // reading ends.
    work_.cancel();
    about->SetLabel(message);
    text->Clear();
    text->Hide();
    picture->show(wxImage());
    picture->Show();  // an empty pane keeps the room
    Layout();
}

void VersionPreview::show_file(const fs::path& file)
{
    // Only the line changes here; the previous text or picture stays until the result comes.
    about->SetLabel(wxString::FromUTF8("Reading\xE2\x80\xA6"));
    // Worked out before the work starts and copied into it together with the file's path, so the
    // reading uses neither this panel nor the caller's objects.
    const wxString picture_path = toolkit_path(file);
    work_.start<look_result>(
        [file, picture_path] {
            look_result result;
            try {
                result.look = look_at_file(file);
            } catch (const fs::filesystem_error& error) {
                result.problem = "This state cannot be read: " + wxString::FromUTF8(error.code().message());
                return result;
            }
            // Anything but a picture is complete after the look. A picture over the limit leaves
            // with no problem set and no picture, which show_result() takes to mean too large.
            if (result.look.kind != content_kind::picture || result.look.size > largest_picture_previewed)
                return result;
            if (!toolkit_reads(result.look)) {
                result.problem = "This build of Orlendax cannot show pictures of this kind.";
                return result;
            }
            wxLogNull quiet;  // a damaged picture is told in the line above, not in a message box
            wxImage picture;
            if (!picture.LoadFile(picture_path) || !picture.IsOk()) {
                result.problem = "The picture cannot be read.";
                return result;
            }
            result.full_size = picture.GetSize();
            // An image holds three bytes a pixel: 4000 x 3000 takes 36 million, the kept 1600 x
            // 1200 under 6 million.
            wxSize kept = fitted(picture.GetSize(), kept_picture_size);
            if (kept != picture.GetSize())
                picture.Rescale(kept.GetWidth(), kept.GetHeight(), wxIMAGE_QUALITY_BOX_AVERAGE);
            result.picture = picture;
            return result;
        },
        [this](look_result& result) { show_result(result); });
}

void VersionPreview::show_result(const look_result& result)
{
    const content_look& look = result.look;
    wxString line = wxString::FromUTF8(look.type_name) + ", " + size_words(look.size);
    // Problems are told first, since a picture that failed to load has no valid image either and
    // would be called too large below. Without a type name the problem stands alone, as the line
    // would begin with a comma.
    if (!result.problem.empty()) {
        show_message(look.type_name.empty() ? result.problem : line + ". " + result.problem);
        return;
    }
    if (look.kind == content_kind::picture && !result.picture.IsOk()) {
        show_message(line + ". It is too large to preview.");
        return;
    }
    if (look.kind == content_kind::picture) {
        line += wxString::Format(", %d", result.full_size.GetWidth()) + wxString::FromUTF8(" \xC3\x97 ") +
                wxString::Format("%d pixels", result.full_size.GetHeight());
        text->Hide();
        picture->Show();
        picture->show(result.picture, result.full_size);
    } else if (look.kind == content_kind::text) {
        if (look.cut)
            line += wxString::Format(". The first %d lines are shown.", look.lines_shown);
        // ChangeValue() sends no text event, unlike SetValue().
        text->ChangeValue(wxString::FromUTF8(look.text));
        text->ShowPosition(0);
        picture->Hide();
        text->Show();
    } else {
        line += ". It cannot be previewed here.";
        text->Hide();
        // Drops the picture shown before, which would otherwise appear under a line about another
        // file.
        picture->show(wxImage());
        picture->Show();
    }
    about->SetLabel(line);
    Layout();
}
