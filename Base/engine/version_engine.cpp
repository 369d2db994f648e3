// Refresh and the exit's captures: the walks over every record that repair
// each version folder, find the files that changed or went, and capture them.
//
// One file's trouble is reported and leaves that record as it was while the
// walk goes on with the others.
#include "version_engine.h"

#include "capture.h"
#include "disk.h"
#include "gone_files.h"
#include "messages.h"
#include "notices.h"
#include "repair.h"
#include "safe_steps.h"
#include "store_files.h"
#include "thinning.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const char* const missing_file_text =
    " is missing!\n To correct the error: The file has been removed from the monitored list but the version files "
    "would still exist in the Orlendax folder";

enum class walk_outcome { kept, missing, changed };

// A file whose time is the one its shadow copy found, but which was saved
// so shortly before that copy that a second save could have kept the time:
// its bytes tell. Once the copy is older than the clock's step, no later
// save can carry that time, and the bytes need no look again.
bool saved_again_since_copy(monitored_file& record)
{
    if (!record.saved_near_copy || record.shadow_copy_unproven)
        return false;
    std::int32_t time = record.write_time;
    try {
        if (!disk().same_content(record.path, record.shadow_copy))
            return true;
    } catch (const fs::filesystem_error&) {
        return true;  // the capture tells what is wrong
    }
    record.copied_at(time);
    return false;
}

// What the look at the record's file tells: `now` is its time when it is
// there.
walk_outcome judge(monitored_file& record, bool sequence_in_order, const path_look& look, std::int32_t& now)
{
    if (look.error) {
        if (is_not_found(look.error))
            return walk_outcome::missing;
        fs::filesystem_error error("last_write_time", record.path, look.error);
        notices().error("Could not refresh " + quoted(record.path) + ": " +
                        describe(step_error("reading the modification time of", error)) +
                        "\nIts versions are as they were.");
        return walk_outcome::kept;
    }
    now = look.write_time;
    if (!sequence_in_order)
        return walk_outcome::kept;
    if (now != record.write_time)
        return walk_outcome::changed;
    return saved_again_since_copy(record) ? walk_outcome::changed : walk_outcome::kept;
}

walk_outcome examine(monitored_file& record, bool sequence_in_order, std::int32_t& now)
{
    // One look at the file tells both whether it is there and when it
    // last changed.
    path_look look;
    try {
        look.write_time = disk().last_write_time(record.path);
    } catch (const fs::filesystem_error& error) {
        look.error = error.code();
    }
    return judge(record, sequence_in_order, look, now);
}

// Readies the watches on the monitored files' folders for a walk: the
// records followed, what the system told taken in, each folder whose path
// now leads elsewhere watched anew where it leads, each folder not watched
// tried again. All of it before any look, so that a file whose folder is
// watched once the walk looks at it has its every later change told.
void ready_watches(core& list)
{
    monitored_folders& watched = list.watched_files;
    watched.follow_if_moved(list.files, list.membership_changes());
    watched.catch_up();
    // Every file not marked unchanged is looked at below: no list needed.
    watched.check_places(nullptr);
    watched.try_unwatched_again(nullptr);
}

// The looks of the walk over every record, taken together: a record whose
// folder's watch told nothing since its last look needs none, and those
// left are spread over the disk's threads. Empty where none is needed.
std::vector<std::optional<path_look>> look_at_records(core& list)
{
    std::vector<fs::path> paths;
    std::vector<size_t> owners;
    // Whether a file is a lone regular file matters only where its look
    // may be noted.
    std::vector<bool> lone;
    for (size_t n = 0; n < list.files.size(); ++n) {
        const monitored_file& record = list.files[n];
        if (!record.saved_near_copy && list.watched_files.unchanged_since_look(record.path, record.write_time))
            continue;
        paths.push_back(record.path);
        owners.push_back(n);
        lone.push_back(list.watched_files.folder_watched(record.path));
    }
    std::vector<path_look> looks;
    disk().look_at_files(paths, lone, looks);
    std::vector<std::optional<path_look>> by_record(list.files.size());
    for (size_t k = 0; k < owners.size(); ++k)
        by_record[owners[k]] = std::move(looks[k]);
    return by_record;
}

// Brings the record's version folder in line with its count; false, having
// told the user, when it could not be put in order.
bool put_in_order(monitored_file& record, repair_notice& busy, version_folder_cache* cache,
                  folders_to_flush& changed)
{
    try {
        repair(record, busy, cache, changed);
        return true;
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not put the versions of " + quoted(record.path) + " in order. " + describe(error));
        return false;
    }
}

// The end of every capture: the shadow copies become versions, the store
// counts them (once the renamed names last), the new shadow copies follow.
void capture_and_save(core& list, std::vector<capture_job>& jobs, folders_to_flush& changed,
                      file_system::whole_flush* whole)
{
    for (capture_job& job : jobs)
        job.record = &list.files.at(job.index);
    capture_all(jobs, changed, whole);

    // The store must never count a version whose name a power cut could
    // still undo: the save flushes the changed folders before it commits,
    // in one flush with its own new files when the whole flush covers both.
    save_catalogue(list.files, changed, whole);
    take_new_shadow_copies(jobs);
    // A new version may take a file or all versions past what the person
    // allows: the files captured are thinned (and all, for the total).
    std::vector<size_t> captured;
    for (const capture_job& job : jobs)
        if (job.number > 0)
            captured.push_back(job.index);
    thin_after_capture(list, captured);
}

}  // namespace

void refresh(core& list)
{
    // Begun before anything is written, so that it covers all of it.
    std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(list.versions_folder);
    folders_to_flush changed;
    // A record whose sequence could not be put in order is not captured:
    // its count may be wrong, and it stays as it was until the next Refresh.
    std::vector<bool> in_order(list.files.size(), true);
    list.listed_folders.catch_up();
    repair_notice busy;
    // The two walks below look at every record; the captures after them
    // write, and look at their own few files whole.
    std::optional<many_looks> looks(std::in_place);
    for (size_t n = 0; n < list.files.size(); ++n) {
        in_order[n] = put_in_order(list.files.at(n), busy, &list.listed_folders, changed);
    }
    busy.finish();

    // A missing record is let go at the walk's place, so the messages come
    // in list order, but leaves `files` only after the walk, all in one
    // pass: erased one by one, thousands of gone files cost a shift each.
    std::vector<capture_job> jobs;
    ready_watches(list);
    std::vector<std::optional<path_look>> file_looks = look_at_records(list);
    {
        core::removing_many gone(list);
        for (size_t n = 0; n < list.files.size(); ++n) {
            if (!file_looks[n])
                continue;  // unchanged since its last look, as the watch tells
            std::int32_t now = 0;
            walk_outcome outcome = judge(list.files[n], in_order[n], *file_looks[n], now);
            if (outcome == walk_outcome::kept && !file_looks[n]->error && file_looks[n]->lone_regular_file &&
                now == list.files[n].write_time && !list.files[n].saved_near_copy)
                list.watched_files.looked_at(list.files[n].path, now);
            if (outcome == walk_outcome::missing) {
                // Plain text: a "%" in the path means nothing here.
                notices().error(list.files[n].path.string() + missing_file_text);
                gone.remove(n);
                continue;
            }
            if (outcome == walk_outcome::changed) {
                // Whether it succeeds or not, the capture changes the folder.
                list.listed_folders.forget(list.files[n].version_folder);
                jobs.push_back(capture_job{n, now});
            }
        }
        gone.finish();
        for (capture_job& job : jobs)
            job.index = gone.index_after(job.index);
    }
    looks.reset();
    // Where they were, so that the window of files no longer monitored can
    // put them back.
    note_files_gone(list);
    capture_and_save(list, jobs, changed, whole.get());
}

size_t capture_files(core& list, const std::vector<size_t>& indices)
{
    if (indices.empty())
        return 0;
    // Begun before anything is written, so that it covers all of it.
    std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(list.versions_folder);
    folders_to_flush changed;
    // Between two saves a person may have deleted versions by hand: put in
    // order first, as Refresh does, but with no busy message or wait to
    // interrupt whatever the person is doing.
    list.listed_folders.catch_up();
    repair_notice quiet = repair_notice::quiet();
    bool counts_moved = false;
    std::vector<capture_job> jobs;
    {
        many_looks looks;
        for (size_t index : indices) {
            monitored_file& record = list.files.at(index);
            std::int32_t count_before = record.version_count;
            bool in_order = put_in_order(record, quiet, &list.listed_folders, changed);
            counts_moved = counts_moved || record.version_count != count_before;
            std::int32_t now = 0;
            // A file that is gone is Refresh's to report.
            if (examine(record, in_order, now) != walk_outcome::changed)
                continue;
            list.listed_folders.forget(record.version_folder);
            jobs.push_back(capture_job{index, now});
        }
    }
    if (jobs.empty()) {
        // A count the repair changed is saved all the same.
        if (!changed.empty() || counts_moved)
            save_catalogue(list.files, changed, whole.get());
        return 0;
    }
    capture_and_save(list, jobs, changed, whole.get());
    return static_cast<size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const capture_job& job) { return job.number > 0; }));
}

void keep_changes_at_exit(core& list)
{
    std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(list.versions_folder);
    std::vector<capture_job> jobs;
    {
        many_looks looks;
        for (size_t n = 0; n < list.files.size(); ++n) {
            monitored_file& record = list.files[n];
            if (changed_since_capture(record) && has_usable_shadow_copy(record)) {
                jobs.push_back(capture_job{n, record.write_time});
                jobs.back().at_exit = true;
            }
        }
    }
    if (jobs.empty())
        return;
    folders_to_flush changed;
    // Versions deleted by hand since the last Refresh leave gaps: numbered
    // after them, the new version would sit above a gap that a count which
    // still matches the folder can no longer show. Put in order first, as
    // Refresh does, each folder listed (they are few, and the listing cache
    // has not caught up with the hand's deletions); a folder that cannot be
    // put in order is captured all the same, since its shadow copy goes next.
    repair_notice quiet = repair_notice::quiet();
    for (capture_job& job : jobs) {
        job.record = &list.files.at(job.index);
        try {
            repair(*job.record, quiet, nullptr, changed);
        } catch (const fs::filesystem_error& error) {
            notices().error("Could not put the versions of " + quoted(job.record->path) + " in order. " +
                            describe(error));
        }
        list.listed_folders.forget(job.record->version_folder);
    }
    capture_all(jobs, changed, whole.get());
    // A state that could not become a version stays where it is, for the
    // next start to keep.
    for (const capture_job& job : jobs)
        if (job.failed)
            list.leave_shadow_copy_in_place(job.record->shadow_copy);
    save_catalogue(list.files, changed, whole.get());
}
