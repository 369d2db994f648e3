// The history window's labels: the "Label" column's text, "Label…" asking
// for a short text, and clearing it. A label belongs to a version's state
// (saved time and size), so it stays with the version when numbers move.
#pragma once

#include "version_history.h"

#include <wx/string.h>
#include <wx/window.h>

// Whether the entry can carry a label: a version the program numbered.
bool can_label(const version_entry* entry);
// The entry's label; empty when it has none.
wxString label_text(const fs::path& version_folder, const version_entry& entry);
// Asks for the entry's label over `parent` and keeps it; true when it
// changed (then the labels file has been written).
bool ask_for_label(wxWindow* parent, const fs::path& version_folder, const version_entry& entry);
// Clears the entry's label; true when it had one.
bool clear_label(const fs::path& version_folder, const version_entry& entry);
// Labels of versions no longer in `listing` (deleted by hand) go. Only a
// listing without a problem tells which versions are gone.
void forget_labels_of_deleted(const fs::path& version_folder, const version_listing_result& listing);
