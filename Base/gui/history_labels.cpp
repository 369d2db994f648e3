/*
 * Labels are read and changed in the shared program_labels(), keyed by version folder and state,
 * and save_labels() runs only after a label has really changed.
 */
#include "history_labels.h"

#include "gui_text.h"
#include "version_labels.h"

#include <wx/textdlg.h>

namespace {

version_state state_of(const version_entry& entry)
{
    return {entry.saved_ns, entry.size};
}

}  // namespace

bool can_label(const version_entry* entry)
{
    // The null test comes first, so callers can pass version_at()'s result unchecked; number 0
    // marks a file without a version number.
    return entry != nullptr && entry->regular && entry->number > 0;
}

wxString label_text(const fs::path& version_folder, const version_entry& entry)
{
    return wxString::FromUTF8(program_labels().label_of(version_folder, state_of(entry)));
}

bool ask_for_label(wxWindow* parent, const fs::path& version_folder, const version_entry& entry)
{
    const wxString before = label_text(version_folder, entry);
    wxTextEntryDialog dialog(parent, "A short text for this version. A labelled version is never thinned out.",
                             wxString::FromUTF8("Label\xE2\x80\xA6"), before);
    dialog.SetMaxLength(static_cast<unsigned long>(longest_label));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    program_labels().set(version_folder, state_of(entry), std::string(dialog.GetValue().utf8_str()));
    // Compares what is now kept, not what was typed, so confirming the same text writes nothing
    // and returns false.
    if (label_text(version_folder, entry) == before)
        return false;
    save_labels();
    return true;
}

bool clear_label(const fs::path& version_folder, const version_entry& entry)
{
    if (label_text(version_folder, entry).empty())
        return false;
    program_labels().set(version_folder, state_of(entry), "");
    save_labels();
    return true;
}

void forget_labels_of_deleted(const fs::path& version_folder, const version_listing_result& listing)
{
    // A folder without labels is left before the list of states is built.
    if (!listing.problem.empty() || !program_labels().has_labels(version_folder))
        return;
    std::vector<version_state> present;
    // Every entry counts as present, even one can_label() refuses; an empty listing leaves nothing
    // to keep.
    for (const version_entry& entry : listing.versions)
        present.push_back(state_of(entry));
    if (program_labels().keep_only(version_folder, present))
        save_labels();
}
