// A changed file's shadow copy flushed and published as its next version,
// for one file (Remove File, Restore) or for all a Refresh found changed.
#include "capture.h"

#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "safe_steps.h"
#include "version_names.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// `outcome` tells the user where the file's versions stand.
void report_capture_failure(capture_job& job, const fs::filesystem_error& error,
                            const std::string& outcome = "Its versions are as they were.")
{
    job.failed = true;
    if (job.at_exit)
        notices().error(state_left_in_shadow_copy(*job.record, error));
    else
        notices().error("Could not refresh " + quoted(job.record->path) + ": " + describe(error) + "\n" + outcome);
}

// Runs `step` for every job still going; a job whose step fails is told
// and takes no further part.
template <typename Step>
void for_each_job(std::vector<capture_job>& jobs, Step step)
{
    for (capture_job& job : jobs) {
        if (job.failed)
            continue;
        try {
            step(job);
        } catch (const fs::filesystem_error& error) {
            report_capture_failure(job, error);
        }
    }
}

size_t jobs_going(const std::vector<capture_job>& jobs)
{
    return static_cast<size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const capture_job& job) { return !job.failed; }));
}

// Makes the shadow copies of every job still going durable with one whole
// flush. They were written before the whole flush began, so a failure to
// write them back could have been met and told elsewhere: writing each
// back first tells it here. False when the whole flush does not cover them
// (then flush each).
bool flushed_whole(std::vector<capture_job>& jobs, file_system::whole_flush& whole)
{
    for_each_job(jobs, [](capture_job& job) {
        during("flushing", [&] { disk().write_back_file(job.record->shadow_copy); });
    });
    std::vector<fs::path> copies;
    for (const capture_job& job : jobs)
        if (!job.failed)
            copies.push_back(job.record->shadow_copy);
    try {
        return whole.finish(copies);
    } catch (const fs::filesystem_error&) {
        return false;  // flushing each copy tells whose content failed
    }
}

}  // namespace

// Keeps each changed file's shadow copy as its next version. A shadow copy
// is on disk before its name changes (those a start made were never
// flushed), so no version is ever torn. The old content moves by a rename
// and is never copied again; until its new shadow copy is taken, the
// record has none it can vouch for.
void capture_all(std::vector<capture_job>& jobs, folders_to_flush& changed, file_system::whole_flush* whole)
{
    bool flushed = whole != nullptr && jobs_going(jobs) >= paths_worth_a_whole_flush && flushed_whole(jobs, *whole);
    if (!flushed) {
        for_each_job(jobs, [](capture_job& job) {
            during("flushing", [&] { disk().start_sync_file(job.record->shadow_copy); });
        });
        for_each_job(jobs, [](capture_job& job) {
            during("flushing", [&] { disk().sync_file(job.record->shadow_copy); });
        });
    }
    for_each_job(jobs, [&](capture_job& job) {
        monitored_file& record = *job.record;
        changed.add(record.version_folder);
        job.number = publish_as_next_version(record, record.shadow_copy);
        record.version_count = job.number;
        record.shadow_copy_unproven = true;
        // Until the new shadow copy gives its own, the time the walk read.
        record.write_time = job.seen_time;
    });
}

// Takes each captured file's new shadow copy, through a temporary renamed
// to the name the old one has just left, so that whatever has that name
// after a crash is a whole copy (see leftover_shadow_copies). This comes after
// the save and is not flushed: like the copies a start makes, a shadow copy
// need not outlast a power cut, since it holds the file as it is now, and
// one a power cut tore still carries its file's time, which tells the next
// start to replace it; each one is flushed before it becomes a version.
// Flushing them here would make every Refresh wait for the changed files'
// bytes to reach the disk.
//
// The record takes the time the copy found on opening the file: a save
// made between the walk and the copy is in the copy, and must not count as
// a change at the next Refresh. A copy that fails (a full disk, the file
// deleted just after its save) leaves the version as it is, counted and
// saved: the record goes on without a shadow copy it can vouch for, and
// the next Refresh takes one.
void take_new_shadow_copies(std::vector<capture_job>& jobs)
{
    for (capture_job& job : jobs) {
        if (job.failed)
            continue;
        monitored_file& record = *job.record;
        try {
            std::int32_t copied_at =
                during("copying", [&] { return copy_as_new(record.path, record.shadow_copy); });
            set_hidden_attribute(record.shadow_copy);
            record.copied_at(copied_at);
            record.shadow_copy_unproven = false;
        } catch (const fs::filesystem_error& error) {
            report_capture_failure(job, error,
                                   "Its previous state is kept as version " + std::to_string(job.number) +
                                       "; the next Refresh takes a fresh hidden copy of the file as it is then.");
        }
    }
}

// Whether the file's content may differ from its last capture, which the
// shadow copy holds: its time moved, or it is gone (a look that fails for
// another reason counts too: keeping a version too many loses nothing).
bool changed_since_capture(const monitored_file& record)
{
    try {
        return disk().last_write_time(record.path) != record.write_time;
    } catch (const fs::filesystem_error&) {
        return true;
    }
}

// Whether the record's shadow copy is one it can keep as a version.
bool has_usable_shadow_copy(const monitored_file& record)
{
    if (record.shadow_copy_unproven || !has_own_version_folder(record))
        return false;
    try {
        return disk().symlink_status(record.shadow_copy).type() == fs::regular_file;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

std::int32_t publish_as_next_version(const monitored_file& record, const fs::path& file)
{
    std::int32_t number = std::max<std::int32_t>(record.version_count, 0);
    for (;;) {
        if (number == std::numeric_limits<std::int32_t>::max())
            throw step_error("numbering a new version of",
                             fs::filesystem_error("", record.path,
                                                  boost::system::errc::make_error_code(
                                                      boost::system::errc::value_too_large)));
        ++number;
        try {
            disk().rename_no_replace(file, version_file_path(record, number));
            set_normal_attribute(version_file_path(record, number));
            return number;
        } catch (const fs::filesystem_error& error) {
            if (error.code() != boost::system::errc::file_exists)
                throw step_error("keeping the previous state as a version: renaming", error);
        }
    }
}

void keep_shadow_copy_as_version(monitored_file& record)
{
    during("flushing", [&] { disk().sync_file(record.shadow_copy); });
    record.version_count = publish_as_next_version(record, record.shadow_copy);
    record.shadow_copy_unproven = true;
}

std::string state_left_in_shadow_copy(const monitored_file& record, const fs::filesystem_error& error)
{
    return "Could not keep the last captured state of " + quoted(record.path) + " as a version: " +
           describe(error) + "\nIt stays in the hidden copy " + quoted(record.shadow_copy) +
           ", which Orlendax leaves in place.";
}

bool keep_last_capture_if_changed(monitored_file& record)
{
    if (!has_usable_shadow_copy(record) || !changed_since_capture(record))
        return true;
    try {
        keep_shadow_copy_as_version(record);
        during("flushing", [&] { disk().sync_folder(record.version_folder); });
        return true;
    } catch (const fs::filesystem_error& error) {
        notices().error(state_left_in_shadow_copy(record, error));
        return false;
    }
}
