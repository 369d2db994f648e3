/*
 * Builds a window that compares two states of a file and shows them in one of three ways: as
 * aligned texts, as pictures at one scale, or as a summary giving sizes and the first differing
 * byte. The constructor looks at both files before making a view, and its choice decides which
 * controls exist, so later code tests showing_text() or sides_ before touching them. For texts,
 * one result kept in difference_ feeds both sides, the marks, the line numbers and the jumps
 * between changes. A row of that result is the same line number on both sides, which is what lets
 * scrolling be copied from one to the other. Saving and restoring are passed on to the history
 * window.
 */
#include "compare_window.h"

#include "accessible_name.h"
#include "content_kind.h"
#include "disk.h"
#include "gui_text.h"
#include "history_window.h"
#include "messages.h"
#include "program_icons.h"
#include "version_preview.h"

#include <wx/log.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstring>

namespace {

// The styles and markers of the two sides.
enum style_number { filler_style = 1 };
// fill_side puts at most one of these on a line of a side, so the order in which markers are drawn
// over each other does not matter.
enum marker_number { added_marker = 1, removed_marker, changed_marker, filler_marker };
// Scintilla leaves the indicators below 8 to lexers; 8 is the first one meant for the program
// itself.
const int word_indicator = 8;

// Light backgrounds that keep the text readable: green where lines were
// added, red where removed, yellow where changed, grey where a side has
// no line.
const wxColour added_colour(0xD8, 0xF5, 0xD8);
const wxColour removed_colour(0xF8, 0xD8, 0xD8);
const wxColour changed_colour(0xF8, 0xF0, 0xC8);
const wxColour filler_colour(0xEC, 0xEC, 0xEC);
const wxColour word_colour(0xE8, 0xB0, 0x40);

// Below this width the sides go one above the other.
const int narrowest_side_by_side = 700;

std::string read_whole(const fs::path& file)
{
    return disk().read_file(file);
}

// The sizes are compared first because the byte counts below come from `a` alone; with a smaller
// `b`, memcmp would read past its end. A picture with an alpha channel never equals one without,
// even where it is opaque throughout.
bool same_pixels(const wxImage& a, const wxImage& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    // wxImage keeps three colour bytes a pixel and the alpha values apart, one byte a pixel: a
    // picture of 10 by 4 has 40 pixels, so 120 colour bytes and 40 alpha bytes are compared.
    const size_t bytes = static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetHeight());
    if (std::memcmp(a.GetData(), b.GetData(), bytes * 3) != 0)
        return false;
    if (a.HasAlpha() != b.HasAlpha())
        return false;
    // Past the check above both have alpha or neither has, so asking `a` is enough.
    return !a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), bytes) == 0;
}

wxString sizes_text(std::uint64_t size)
{
    // The cast is needed because std::uint64_t may be another type than the unsigned long long
    // that %llu stands for.
    return size == 1 ? wxString("1 byte") : wxString::Format("%llu bytes", static_cast<unsigned long long>(size));
}

std::uint64_t size_of(const fs::path& file)
{
    return disk().stamp(file).size;
}

// Gives a side its looks before it has any text; fill_side relies on the markers, the indicator
// and the text margin defined here.
void set_up_side(wxStyledTextCtrl* side, const wxString& name)
{
    side->StyleSetFont(wxSTC_STYLE_DEFAULT, fixed_width_font());
    // StyleClearAll copies the default style to the others, so the font has to be set before it
    // and the colour of the line numbers after it, or one of them would be lost.
    side->StyleClearAll();
    side->StyleSetForeground(wxSTC_STYLE_LINENUMBER, wxColour(0x60, 0x60, 0x60));
    // A text margin shows the strings number_lines_shown gives it. Scintilla's own count would be
    // wrong here, since the grey filler lines would be counted too.
    side->SetMarginType(0, wxSTC_MARGIN_TEXT);
    // The markers colour the background of the line itself, so no column for symbols is needed.
    side->SetMarginWidth(1, 0);
    side->SetMarginWidth(2, 0);
    side->MarkerDefine(added_marker, wxSTC_MARK_BACKGROUND, added_colour, added_colour);
    side->MarkerDefine(removed_marker, wxSTC_MARK_BACKGROUND, removed_colour, removed_colour);
    side->MarkerDefine(changed_marker, wxSTC_MARK_BACKGROUND, changed_colour, changed_colour);
    side->MarkerDefine(filler_marker, wxSTC_MARK_BACKGROUND, filler_colour, filler_colour);
    side->IndicatorSetStyle(word_indicator, wxSTC_INDIC_ROUNDBOX);
    side->IndicatorSetForeground(word_indicator, word_colour);
    // Half see-through and drawn under the letters, so a marked word stays readable on the yellow
    // of its line.
    side->IndicatorSetAlpha(word_indicator, 120);
    side->IndicatorSetUnder(word_indicator, true);
    side->SetCaretLineVisible(true);
    side->SetCaretLineBackground(wxColour(0xE0, 0xE8, 0xF8));
    // The caret stays visible in a read-only side: the keys move through
    // it and a screen reader follows it.
    side->SetCaretStyle(wxSTC_CARETSTYLE_LINE);
    side->SetUseHorizontalScrollBar(true);
    set_accessible_name(side, name);
}

}  // namespace

// A failure to read either file does not stop the window from opening: its description lands in
// the summary, and the buttons are still made.
CompareFrame::CompareFrame(HistoryFrame* history, const compared_state& older, const compared_state& newer)
    : wxFrame(history, wxID_ANY, older.title + " and " + newer.title + " of " + display_text(history->file_path().filename()),
              wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      history_(history),
      older_(older),
      newer_(newer)
{
    use_program_icons(*this);
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    summary = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    set_accessible_name(summary, "Summary of the differences");
    sizer->Add(summary, 0, wxEXPAND | wxALL, FromDIP(8));

    content_look left_look;
    content_look right_look;
    wxString problem;
    // Once `problem` is set here, both tests below come out false and the comparison by bytes is
    // skipped as well, so the files are not read again.
    try {
        left_look = look_at_file(older.file);
        right_look = look_at_file(newer.file);
    } catch (const fs::filesystem_error& error) {
        problem = "The two states cannot be compared: " + display_text(describe(error));
    }
    // Both sides must qualify. A text beside a picture, or a text above 64u << 20 = 67,108,864
    // bytes, goes to the comparison by bytes; one of exactly that size is still compared by lines.
    const bool texts = problem.empty() && left_look.kind == content_kind::text && right_look.kind == content_kind::text &&
                       left_look.size <= largest_text_compared && right_look.size <= largest_text_compared;
    const bool pictures = problem.empty() && left_look.kind == content_kind::picture &&
                          right_look.kind == content_kind::picture && left_look.size <= largest_picture_previewed &&
                          right_look.size <= largest_picture_previewed && toolkit_reads(left_look) &&
                          toolkit_reads(right_look);
    wxImage left_image;
    wxImage right_image;
    if (pictures) {
        wxLogNull quiet;  // a picture that cannot be read is compared by its bytes
        left_image.LoadFile(toolkit_path(older.file));
        right_image.LoadFile(toolkit_path(newer.file));
    }
    // Both files are read before show_texts is entered, so a failed read leaves no half-built
    // sides behind. Pictures that looked readable but did not load fall through to the last
    // branch.
    try {
        if (texts) {
            show_texts(panel, sizer, text_as_utf8(read_whole(older.file)), text_as_utf8(read_whole(newer.file)));
        } else if (pictures && left_image.IsOk() && right_image.IsOk()) {
            show_pictures(panel, sizer, left_image, right_image);
        } else if (problem.empty()) {
            std::optional<std::uint64_t> first = first_difference(older.file, newer.file);
            // The optional itself is tested, not the number in it, so a difference at offset 0
            // would still count as one.
            summary->SetLabel(first ? "The two states differ; their sizes are " + sizes_text(size_of(older.file)) +
                                          " and " + sizes_text(size_of(newer.file)) +
                                          wxString::Format("; the first difference is at byte %llu",
                                                           static_cast<unsigned long long>(*first))
                                    : wxString("The two states are the same"));
        }
    } catch (const fs::filesystem_error& error) {
        problem = "The two states cannot be compared: " + display_text(describe(error));
    }
    if (!problem.empty())
        summary->SetLabel(problem);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // These two buttons stay null for pictures and bytes, which is why go_to_change checks
    // showing_text() before it enables or disables them.
    if (showing_text()) {
        previous_button = new wxButton(panel, wxID_ANY, "Previous Change");
        next_button = new wxButton(panel, wxID_ANY, "Next Change");
        previous_button->SetToolTip("Shift+F8");
        next_button->SetToolTip("F8");
        buttons->Add(previous_button, 0, wxRIGHT, FromDIP(6));
        buttons->Add(next_button, 0, wxRIGHT, FromDIP(6));
        previous_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { go_to_change(-1); });
        next_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { go_to_change(+1); });
    }
    buttons->AddStretchSpacer();
    // The bytes are the UTF-8 form of the ellipsis; naming the encoding keeps the label
    // independent of the locale.
    save_button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Save a Copy\xE2\x80\xA6"));
    restore_button = new wxButton(panel, wxID_ANY, "Restore " + older.title);
    buttons->Add(save_button, 0, wxRIGHT, FromDIP(6));
    buttons->Add(restore_button, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    panel->SetSizer(sizer);
    save_button->SetToolTip("Saves a copy of " + older.title);

    // The handlers use older_, the window's own copy, since the constructor's `older` may be gone
    // by the time of a click. A state without a version makes both buttons do nothing.
    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (older_.version)
            history_->save_copy_of_state(*older_.version, this);
    });
    restore_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (older_.version)
            history_->restore_state(*older_.version, this);
    });
    // The char hook reaches the frame before the control with the focus handles the key, so the
    // shortcuts work while the caret is in one of the texts.
    Bind(wxEVT_CHAR_HOOK, &CompareFrame::keys, this);
    // Skipping the event lets the frame go on with its own handling, which stretches the panel to
    // the new size.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        place_sides();
        event.Skip();
    });

    SetClientSize(FromDIP(wxSize(1000, 640)));
    SetMinClientSize(FromDIP(wxSize(420, 300)));
    // Called by hand so that the first arrangement does not depend on when the size event arrives.
    place_sides();
    if (showing_text())
        left_text->SetFocus();
}

// The difference has to be stored before anything else here, because fill_side, number_lines_shown
// and the summary all read it from the member.
void CompareFrame::show_texts(wxWindow* parent, wxSizer* sizer, const std::string& left, const std::string& right)
{
    difference_ = diff_texts(left, right);
    sides_ = new wxBoxSizer(wxHORIZONTAL);
    left_text = new wxStyledTextCtrl(parent, wxID_ANY);
    right_text = new wxStyledTextCtrl(parent, wxID_ANY);
    set_up_side(left_text, older_.title);
    set_up_side(right_text, newer_.title);
    fill_side(left_text, true);
    fill_side(right_text, false);
    sides_->Add(left_text, 1, wxEXPAND | wxRIGHT, FromDIP(4));
    sides_->Add(right_text, 1, wxEXPAND);
    sizer->Add(sides_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    summary->SetLabel(wxString::FromUTF8(difference_summary(difference_)));
    // This event comes after scrolling as well as after caret moves, so one handler can keep the
    // other side level and number the lines that came into view.
    left_text->Bind(wxEVT_STC_UPDATEUI, [this](wxStyledTextEvent& event) {
        follow_scrolling(left_text, right_text);
        number_lines_shown(left_text, true);
        event.Skip();
    });
    right_text->Bind(wxEVT_STC_UPDATEUI, [this](wxStyledTextEvent& event) {
        follow_scrolling(right_text, left_text);
        number_lines_shown(right_text, false);
        event.Skip();
    });
    // A size change shows more lines without an update of the text.
    for (wxStyledTextCtrl* side : {left_text, right_text}) {
        // `side` is captured by value: the loop variable is gone when the event arrives.
        side->Bind(wxEVT_SIZE, [this, side](wxSizeEvent& event) {
            number_lines_shown(side, side == left_text);
            event.Skip();
        });
    }
}

// Goes over the rows twice: first to join the whole text for a single SetText, then to add the
// marks, which need the lines to be there already. Line numbers in the rows count from 1, and 0 or
// less means this side has no line.
void CompareFrame::fill_side(wxStyledTextCtrl* side, bool left)
{
    const std::vector<std::string>& lines = left ? difference_.left_lines : difference_.right_lines;
    // One row of the comparison is one line on both sides: where a side
    // has no line, an empty grey one keeps the rows level.
    std::string text;
    for (size_t row = 0; row < difference_.rows.size(); ++row) {
        const diff_row& shown = difference_.rows[row];
        int number = left ? shown.left_line : shown.right_line;
        if (number > 0)
            text += lines[static_cast<size_t>(number - 1)];
        // The line break goes between rows, not after the last: three rows give two breaks and so
        // three lines. A break at the end would add a line that belongs to no row.
        if (row + 1 < difference_.rows.size())
            text += '\n';
    }
    side->SetText(wxString::FromUTF8(text));
    // Starts at 1 so that a side with no lines of its own still gets a margin one digit wide.
    int widest = 1;
    for (size_t row = 0; row < difference_.rows.size(); ++row) {
        const diff_row& shown = difference_.rows[row];
        int number = left ? shown.left_line : shown.right_line;
        const int line = static_cast<int>(row);
        widest = std::max(widest, number);
        switch (shown.change) {
        case line_change::same: break;
        // An added line exists on the right alone, so the left shows filler at that row; a removed
        // line is the mirror image.
        case line_change::added: side->MarkerAdd(line, left ? filler_marker : added_marker); break;
        case line_change::removed: side->MarkerAdd(line, left ? removed_marker : filler_marker); break;
        case line_change::changed: {
            side->MarkerAdd(line, changed_marker);
            // A changed row must have a line on both sides, since both numbers are used as indexes
            // here without a check.
            word_difference words = diff_words(difference_.left_lines[static_cast<size_t>(shown.left_line - 1)],
                                               difference_.right_lines[static_cast<size_t>(shown.right_line - 1)]);
            side->SetIndicatorCurrent(word_indicator);
            // Scintilla counts positions in bytes of UTF-8, as the spans do: in a line starting at
            // 120, a span from 4 to 9 marks 5 bytes from position 124.
            const int start = side->PositionFromLine(line);
            for (const text_span& span : left ? words.left : words.right)
                side->IndicatorFillRange(start + static_cast<int>(span.begin), static_cast<int>(span.end - span.begin));
            break;
        }
        }
    }
    // The underscores stand for the space around the digits: with 1234 as the highest number, the
    // margin is as wide as "_1234_".
    side->SetMarginWidth(0, side->TextWidth(wxSTC_STYLE_LINENUMBER, wxString::Format("_%d_", widest)));
    number_lines_shown(side, left);
    // This has to follow SetText, which a read-only control ignores. Emptying the undo buffer then
    // drops the copy of the text it holds.
    side->SetReadOnly(true);
    side->EmptyUndoBuffer();
}

// Called on filling, scrolling and resizing. A row is flagged when first met, even a filler row
// that gets no number, so repeated calls cost little.
void CompareFrame::number_lines_shown(wxStyledTextCtrl* side, bool left)
{
    // Numbered as they come into view: giving each of 100,000 lines its
    // number up front would cost more than the rest of the window.
    std::vector<bool>& numbered = left ? left_numbered_ : right_numbered_;
    numbered.resize(difference_.rows.size(), false);
    const int first = std::max(0, side->GetFirstVisibleLine() - 10);
    const int last = std::min(static_cast<int>(difference_.rows.size()), first + side->LinesOnScreen() + 20);
    for (int line = first; line < last; ++line) {
        if (numbered[static_cast<size_t>(line)])
            continue;
        numbered[static_cast<size_t>(line)] = true;
        const diff_row& shown = difference_.rows[static_cast<size_t>(line)];
        int number = left ? shown.left_line : shown.right_line;
        if (number > 0) {
            side->MarginSetText(line, wxString::Format("%d", number));
            side->MarginSetStyle(line, wxSTC_STYLE_LINENUMBER);
        }
    }
}

// Moving `to` can raise its own update event, whose handler calls this the other way round. The
// flag stops that while the move is under way, and the comparisons below make a later call find
// nothing to do.
void CompareFrame::follow_scrolling(wxStyledTextCtrl* from, wxStyledTextCtrl* to)
{
    if (following_ || to == nullptr)
        return;
    following_ = true;
    if (to->GetFirstVisibleLine() != from->GetFirstVisibleLine())
        to->SetFirstVisibleLine(from->GetFirstVisibleLine());
    if (to->GetXOffset() != from->GetXOffset())
        to->SetXOffset(from->GetXOffset());
    following_ = false;
}

void CompareFrame::show_pictures(wxWindow* parent, wxSizer* sizer, const wxImage& left, const wxImage& right)
{
    sides_ = new wxBoxSizer(wxHORIZONTAL);
    left_picture = new PicturePane(parent);
    right_picture = new PicturePane(parent);
    set_accessible_name(left_picture, older_.title);
    set_accessible_name(right_picture, newer_.title);
    left_picture->show(left);
    right_picture->show(right);
    // Both at the scale of the one that needs the smaller one, so that
    // equal sizes look equal.
    auto same_scale = [this] {
        // If the left would fit at 0.5 and the right at 0.8, both are drawn at 0.5.
        double scale = std::min(left_picture->fitting_scale(), right_picture->fitting_scale());
        left_picture->use_scale(scale);
        right_picture->use_scale(scale);
    };
    left_picture->Bind(wxEVT_SIZE, [same_scale](wxSizeEvent& event) {
        same_scale();
        event.Skip();
    });
    sides_->Add(left_picture, 1, wxEXPAND | wxRIGHT, FromDIP(4));
    sides_->Add(right_picture, 1, wxEXPAND);
    sizer->Add(sides_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    // The sizes are given even when they are equal, as in "640 × 480 and 640 × 480 pixels" for two
    // pictures that differ in their pixels alone.
    summary->SetLabel(same_pixels(left, right)
                          ? wxString("The two pictures are the same")
                          : wxString::Format("The two pictures differ: %d", left.GetWidth()) +
                                wxString::FromUTF8(" \xC3\x97 ") +
                                wxString::Format("%d and %d", left.GetHeight(), right.GetWidth()) +
                                wxString::FromUTF8(" \xC3\x97 ") + wxString::Format("%d pixels", right.GetHeight()));
}

void CompareFrame::place_sides()
{
    if (sides_ == nullptr)
        return;
    // Measured in device-independent pixels, so the limit looks the same on any screen: 900 pixels
    // at a scale of 150% count as 600 and put the sides one above the other. A width of exactly
    // 700 keeps them side by side.
    const int orientation = ToDIP(GetClientSize()).GetWidth() < narrowest_side_by_side ? wxVERTICAL : wxHORIZONTAL;
    // Returns early on most steps of a resize, sparing a new layout when nothing turns.
    if (sides_->GetOrientation() == orientation)
        return;
    sides_->SetOrientation(orientation);
    for (wxSizerItem* item : sides_->GetChildren()) {
        // The gap between the sides is the first one's border, so it has to move from its right
        // edge to its bottom, or back. The second side has no such flag and is left alone.
        if (item->GetFlag() & (wxRIGHT | wxBOTTOM))
            item->SetFlag((item->GetFlag() & ~(wxRIGHT | wxBOTTOM)) | (orientation == wxVERTICAL ? wxBOTTOM : wxRIGHT));
    }
    // The sizer belongs to the panel, the frame's first child, so it is the panel that has to be
    // laid out again.
    if (GetChildren().GetCount() > 0)
        GetChildren().GetFirst()->GetData()->Layout();
}

void CompareFrame::go_to_change(int step)
{
    const int count = static_cast<int>(difference_.change_starts.size());
    if (count == 0 || !showing_text())
        return;
    // From the start value -1, a step of +1 gives the first change and a step of -1 gives -2,
    // which is refused. current_change_ is set only after this check, so it stays a valid index
    // once it has left -1.
    int next = current_change_ + step;
    if (next < 0 || next >= count)
        return;  // no further change that way
    current_change_ = next;
    const int line = static_cast<int>(difference_.change_starts[static_cast<size_t>(next)]);
    for (wxStyledTextCtrl* side : {left_text, right_text}) {
        side->GotoLine(line);
        // A few lines of what comes before, so the change is seen in place.
        side->SetFirstVisibleLine(std::max(0, line - 3));
    }
    // The summary is built anew each time, so the position does not pile up behind the previous
    // one.
    summary->SetLabel(wxString::FromUTF8(difference_summary(difference_)) +
                      wxString::Format(" (change %d of %d)", next + 1, count));
    previous_button->Enable(next > 0);
    next_button->Enable(next + 1 < count);
}

// Modifiers must match exactly, so Ctrl+F8, for one, passes on to the control with the focus. The
// change keys are taken even where no text is shown; go_to_change then does nothing.
void CompareFrame::keys(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if ((key == WXK_ESCAPE && modifiers == wxMOD_NONE) || (key == 'W' && modifiers == wxMOD_CONTROL)) {
        Close();
        return;
    }
    // F8 and Shift+F8, as many compare tools; Alt+Down and Alt+Up too.
    if ((key == WXK_F8 && modifiers == wxMOD_NONE) || (key == WXK_DOWN && modifiers == wxMOD_ALT)) {
        go_to_change(+1);
        return;
    }
    if ((key == WXK_F8 && modifiers == wxMOD_SHIFT) || (key == WXK_UP && modifiers == wxMOD_ALT)) {
        go_to_change(-1);
        return;
    }
    event.Skip();
}
