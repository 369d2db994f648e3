#include "accessible_name.h"

#include <gtk/gtk.h>
#include <wx/dataview.h>

namespace {

// The widget a screen reader lands on: for a list, its tree view inside the
// scrolled pane the toolkit wraps it in; for a text, its text view.
GtkWidget* reader_widget(wxWindow* control)
{
    if (auto* list = dynamic_cast<wxDataViewCtrl*>(control))
        return list->GtkGetTreeView();
    return control->GetConnectWidget();
}

}  // namespace

void set_accessible_name(wxWindow* control, const wxString& name)
{
    control->SetName(name);
    if (GtkWidget* widget = reader_widget(control))
        atk_object_set_name(gtk_widget_get_accessible(widget), name.utf8_str());
}

wxString accessible_name(wxWindow* control)
{
    GtkWidget* widget = reader_widget(control);
    if (widget == nullptr)
        return wxString();
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    return name != nullptr ? wxString::FromUTF8(name) : wxString();
}
