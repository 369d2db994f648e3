// Shadow copies a run left behind, kept as versions when they hold a state
// of their own.
#include "leftover_shadow_copies.h"

#include "capture.h"
#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "safe_steps.h"
#include "store_files.h"

#include <string>

namespace {

// Whether the leftover holds a state that is neither the file as this start
// found it nor the newest version. A leftover that carries the very write
// time of the file was copied from the file as it still is: it holds
// nothing else, or is a copy a power cut cut short before its content was
// flushed, which must never become a version. Bytes are compared only when
// the times differ. The file is known by its fresh copy, or looked at
// itself when the start could not copy it (then it may be gone). A look
// that fails counts as a state of its own: a version too many loses
// nothing.
bool holds_state_of_its_own(const monitored_file& record, const fs::path& fresh_copy)
{
    try {
        fs::path file = fresh_copy.empty() ? record.path : fresh_copy;
        bool file_there = !fresh_copy.empty() || disk().symlink_status(file).type() == fs::regular_file;
        if (file_there) {
            if (disk().stamp(file).modified_ns == disk().stamp(record.shadow_copy).modified_ns)
                return false;
            if (disk().same_content(file, record.shadow_copy))
                return false;
        }
        if (record.version_count < 1)
            return true;
        fs::path newest = version_file_path(record, record.version_count);
        return disk().symlink_status(newest).type() != fs::regular_file ||
               !disk().same_content(newest, record.shadow_copy);
    } catch (const fs::filesystem_error&) {
        return true;
    }
}

// The leftover could not be kept: it stays as the record's shadow copy, and
// the record takes the time that copy carries, so that the next Refresh
// sees the file as changed and keeps it.
void keep_leftover_for_next_refresh(monitored_file& record, const fs::path& fresh_copy,
                                    const fs::filesystem_error& error)
{
    if (!fresh_copy.empty())
        discard_temporary(fresh_copy);
    std::int32_t leftover_time = 0;
    try {
        leftover_time = disk().last_write_time(record.shadow_copy);
    } catch (const fs::filesystem_error&) {
        // Unknown: any time read later differs.
    }
    record.write_time = leftover_time;
    record.saved_near_copy = false;
    record.shadow_copy_unproven = false;
    notices().error(state_left_in_shadow_copy(record, error) + " The next Refresh keeps it.");
}

// The fresh copy takes the shadow copy's name. Should that fail, the record
// has no shadow copy it can vouch for, and the next Refresh takes one.
void put_fresh_copy_in_place(monitored_file& record, const fs::path& fresh_copy)
{
    try {
        during("copying", [&] { disk().rename_replace(fresh_copy, record.shadow_copy); });
        set_hidden_attribute(record.shadow_copy);
        record.shadow_copy_unproven = false;
    } catch (const fs::filesystem_error& error) {
        discard_temporary(fresh_copy);
        record.shadow_copy_unproven = true;
        notices().error("Could not make a fresh hidden copy of " + quoted(record.path) + ": " + describe(error) +
                        "\nEvery state is kept as a version; the next Refresh takes the copy.");
    }
}

}  // namespace

void keep_leftover_shadow_copies(core& list)
{
    if (list.leftovers.empty())
        return;
    folders_to_flush changed;
    for (const core::leftover& found : list.leftovers) {
        monitored_file& record = list.files.at(found.index);
        if (holds_state_of_its_own(record, found.fresh_copy)) {
            try {
                keep_shadow_copy_as_version(record);
                changed.add(record.version_folder);
            } catch (const fs::filesystem_error& error) {
                keep_leftover_for_next_refresh(record, found.fresh_copy, error);
                continue;
            }
        }
        // A file the start could not copy has none: its record waits for
        // the next Refresh, as it did.
        if (!found.fresh_copy.empty())
            put_fresh_copy_in_place(record, found.fresh_copy);
    }
    list.leftovers.clear();
    // The save flushes the folders of the new versions before it commits.
    if (!changed.empty())
        save_catalogue(list.files, changed, nullptr);
}
