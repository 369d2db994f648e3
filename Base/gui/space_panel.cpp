#include "space_panel.h"

#include "gui_text.h"
#include "local_format.h"
#include "program_paths.h"

#include <wx/sizer.h>

namespace {

// Files looked at in one idle step: a few milliseconds when the system holds
// their entries, and not long enough for a click to wait noticeably when it
// must read them from the disk.
constexpr std::size_t files_per_step = 500;

}  // namespace

space_panel::space_panel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    space_text = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(space_text, 0, wxEXPAND);
    SetSizer(sizer);
    if (home_folder.empty()) {
        show("No versions folder is chosen yet.");
        return;
    }
    try {
        counter_ = std::make_unique<space_counter>(home_folder);
    } catch (const fs::filesystem_error& error) {
        show(not_counted_text(error));
        return;
    }
    // Wide enough from the start for the line the count ends with.
    show("Counting what the versions folder takes\xE2\x80\xA6");
    Bind(wxEVT_IDLE, &space_panel::count_while_idle, this);
}

void space_panel::count_while_idle(wxIdleEvent& event)
{
    if (!counter_)
        return;
    if (!counter_->count_some(files_per_step)) {
        event.RequestMore();
        return;
    }
    std::string text = counted_space_text(home_folder, counter_->so_far(), local_size_text);
    counter_.reset();
    Unbind(wxEVT_IDLE, &space_panel::count_while_idle, this);
    show(text);
}

void space_panel::show(const std::string& text)
{
    space_text->SetLabel(display_text(text));
    space_text->Wrap(FromDIP(320));
    GetSizer()->SetSizeHints(this);
    // The dialog grows to the line, should it be longer than the one before.
    if (wxWindow* window = wxGetTopLevelParent(this); window != nullptr && window->GetSizer() != nullptr)
        window->GetSizer()->SetSizeHints(window);
}
