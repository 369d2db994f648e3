// Shadow copies a run left behind, kept as versions when they hold a state
// of their own.
#include "leftover_shadow_copies.h"

#include "capture.h"
#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "repair.h"
#include "safe_steps.h"
#include "store_files.h"

#include <string>

namespace {

// Whether the leftover holds a state that is neither the file as it is now
// nor the newest version. A leftover that carries the very write time of
// the file was copied from the file as it still is: it holds nothing else,
// or is a copy a power cut cut short before its content was flushed, which
// must never become a version. Bytes are compared only when the times
// differ. A file the start could not copy may be gone. A look that fails
// counts as a state of its own: a version too many loses nothing.
bool holds_state_of_its_own(const monitored_file& record)
{
    try {
        if (disk().symlink_status(record.path).type() == fs::regular_file) {
            if (disk().stamp(record.path).modified_ns == disk().stamp(record.shadow_copy).modified_ns)
                return false;
            if (disk().same_content(record.path, record.shadow_copy))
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

// Keeps the leftover as the next version, flushed and counted. Versions
// deleted by hand since the last Refresh are put in order first, as the
// exit does: numbered above their gap, the new version would leave a count
// that matches the folder, which no later Refresh would see as out of order.
void keep_as_next_version(monitored_file& record, folders_to_flush& changed)
{
    repair_notice quiet = repair_notice::quiet();
    repair(record, quiet, nullptr, changed);
    keep_shadow_copy_as_version(record);
    changed.add(record.version_folder);
}

// The leftover could not be kept: it stays as the record's shadow copy, and
// the record takes the time that copy carries, so that the next Refresh
// sees the file as changed and keeps it.
void keep_leftover_for_next_refresh(monitored_file& record, const fs::filesystem_error& error)
{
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

// The fresh copy of the file, through a temporary. Once the leftover has
// become a version its name is free, and the rename refuses to replace
// anything: should a power cut undo the leftover's rename but keep this
// one, it could not put the fresh copy over the state just kept. Should the
// copy fail, the record has no shadow copy it can vouch for, and the next
// Refresh takes one.
void take_fresh_copy(monitored_file& record, bool name_freed)
{
    try {
        std::int32_t copied_at = during("copying", [&] {
            return name_freed ? copy_as_new(record.path, record.shadow_copy)
                              : copy_into_place(record.path, record.shadow_copy);
        });
        set_hidden_attribute(record.shadow_copy);
        record.copied_at(copied_at);
        record.shadow_copy_unproven = false;
    } catch (const fs::filesystem_error& error) {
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
        // The leftover is a whole regular file, whatever the record said.
        record.shadow_copy_unproven = false;
        bool kept = holds_state_of_its_own(record);
        if (kept) {
            try {
                keep_as_next_version(record, changed);
            } catch (const fs::filesystem_error& error) {
                keep_leftover_for_next_refresh(record, error);
                continue;
            }
        }
        // A file the start could not copy has none: its record waits for
        // the next Refresh, as it did.
        if (found.file_copied)
            take_fresh_copy(record, kept);
        else
            record.shadow_copy_unproven = true;
    }
    list.leftovers.clear();
    // The save flushes the folders of the new versions before it commits.
    if (!changed.empty())
        save_catalogue(list.files, changed, nullptr);
}
