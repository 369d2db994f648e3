#include "accessible_name.h"

#include <unordered_map>

namespace {

// The names given, by control, until the control goes. Elsewhere than
// GTK the toolkit answers the accessibility layer with a control's label
// (a button's text) or, for a control it draws itself, its window name.
std::unordered_map<const wxWindow*, wxString> names;

}  // namespace

void set_accessible_name(wxWindow* control, const wxString& name)
{
    control->SetName(name);
    if (names.emplace(control, name).second) {
        control->Bind(wxEVT_DESTROY, [control](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == control)
                names.erase(control);
            event.Skip();
        });
    } else {
        names[control] = name;
    }
}

wxString accessible_name(wxWindow* control)
{
    auto found = names.find(control);
    return found != names.end() ? found->second : control->GetLabel();
}
