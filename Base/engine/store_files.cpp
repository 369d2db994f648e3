#include "store_files.h"

#include "disk.h"
#include "leftover_shadow_copies.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "program_paths.h"
#include "repair.h"
#include "safe_steps.h"
#include "session.h"
#include "store_format.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// A save writes both catalogue files under these names first, then marks the
// pair as complete, then renames them into place. The marker is what tells a
// later start that the renames must be finished rather than thrown away.
fs::path pending_paths() { return data_folder / "file_path.db.new"; }
fs::path pending_counts() { return data_folder / "total_versions.db.new"; }
fs::path commit_marker() { return data_folder / "catalogue.commit"; }

// Set when a stored list exists but could not be read at start: saving over
// it, or deleting it at exit, would lose every file it names.
bool stored_list_unread = false;
// Set when the stored list named files but none of them could be loaded: an
// empty list then is no sign that the user emptied it. A save of a list
// with files in it clears it.
bool list_emptied_by_loading = false;

// No path comes near this; a longer line or home folder file is damage.
const size_t longest_stored_path = 64 * 1024;

// How long a save waits for another writer of the store to finish.
const int save_lock_patience_ms = 3000;

// What the last save of this process wrote, and how both files stood just
// after it: a save of the same texts over files still exactly so has
// nothing to do.
struct finished_save {
    fs::path paths_file;
    fs::path counts_file;
    std::string paths;
    std::string counts;
    file_stamp paths_stamp;
    file_stamp counts_stamp;
};
std::optional<finished_save> last_save;

struct held_store {
    fs::path folder;
    std::unique_ptr<folder_lock> lock;
};
std::optional<held_store> store_held;

bool store_held_by_this_process()
{
    return store_held && store_held->folder == data_folder;
}

bool same_as_last_save(const std::vector<monitored_file>& records)
{
    if (!last_save || last_save->paths_file != file_path_db || last_save->counts_file != total_versions_db ||
        !is_counts_text_of(last_save->counts, records) || !is_paths_text_of(last_save->paths, records))
        return false;
    try {
        return disk().stamp(file_path_db) == last_save->paths_stamp &&
               disk().stamp(total_versions_db) == last_save->counts_stamp;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void remember_save(const std::string& paths, const std::string& counts)
{
    try {
        last_save = finished_save{file_path_db, total_versions_db, paths, counts, disk().stamp(file_path_db),
                                  disk().stamp(total_versions_db)};
    } catch (const fs::filesystem_error&) {
        // Then the next save simply writes again.
    }
}

// For clean-up after a failure, where a second error must not hide the first.
bool surely_absent(const fs::path& path)
{
    try {
        return !exists_on_disk(path);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// Only what is there: on a read-only folder even removing a missing file
// fails, and a start with nothing to tidy must not fail.
void remove_pending_files()
{
    for (const fs::path& pending : {pending_paths(), pending_counts()})
        if (exists_on_disk(pending))
            disk().remove(pending);
}

// While a committed save could not be finished, the files under the final
// names may be one new and one old; its pending files hold the whole save.
fs::path committed_copy(const fs::path& final_name, const fs::path& pending)
{
    return exists_on_disk(commit_marker()) && exists_on_disk(pending) ? pending : final_name;
}

// Finishes the renames of a save whose marker stands: one a crash
// interrupted, or one earlier in this run whose renames failed. Tells
// whether there was one.
bool roll_forward_committed_save()
{
    if (!exists_on_disk(commit_marker()))
        return false;
    const std::pair<fs::path, fs::path> renames[] = {{pending_paths(), file_path_db},
                                                     {pending_counts(), total_versions_db}};
    for (const auto& [pending, final_name] : renames) {
        if (exists_on_disk(pending))
            disk().rename_replace(pending, final_name);
    }
    disk().sync_folder(data_folder);
    disk().remove(commit_marker());
    disk().sync_folder(data_folder);
    return true;
}

// Each flush is needed by the crash-safety argument in docs/reliability.md.
// Before the commit, one flush of `first` makes lasting together the
// caller's changed folders (whose names the new counts count), both pending
// files' content and the data folder's names, so that the marker never
// outlasts any of them; a whole flush does that in one wait. Then the folder
// after the marker (the commit), after the renames (before the marker may
// go) and after the marker's removal (so it cannot come back beside the
// next save's pending files).
void write_catalogue_files(const std::string& paths, const std::string& counts, folders_to_flush& first,
                           file_system::whole_flush* whole)
{
    disk().write_file_unflushed(pending_paths(), paths);
    disk().write_file_unflushed(pending_counts(), counts);
    first.add_file_content(pending_paths());
    first.add_file_content(pending_counts());
    first.add(data_folder);
    first.flush(whole);
    disk().create_empty_file(commit_marker());
    disk().sync_folder(data_folder);
    disk().rename_replace(pending_paths(), file_path_db);
    disk().rename_replace(pending_counts(), total_versions_db);
    disk().sync_folder(data_folder);
    disk().remove(commit_marker());
    disk().sync_folder(data_folder);
}

// For a save that writes nothing: what the caller changed must last all the
// same. False, with the user told, when it cannot.
bool flush_alone(folders_to_flush& first, file_system::whole_flush* whole)
{
    try {
        first.flush(whole);
        return true;
    } catch (const fs::filesystem_error& error) {
        notices().error("The new names of version files could not be made safe on disk, so the list of "
                        "monitored files is not saved this time. " +
                        describe_failure("flushing", error));
        return false;
    }
}

std::int32_t count_from_folder(const monitored_file& record)
{
    try {
        return count_versions_in_folder(record.version_folder);
    } catch (const fs::filesystem_error& error) {
        // A file unavailable at start may have no version folder yet, or a
        // name too long for one ever to be made: no versions.
        if (error.code() == boost::system::errc::no_such_file_or_directory ||
            error.code() == boost::system::errc::filename_too_long)
            return 0;
        notices().error(describe_failure("Could not count the versions in", error));
        return 0;
    }
}

// Why a stored line can give no record; empty when it can.
std::string why_unusable(const core& list, const std::string& stored_path)
{
    if (stored_path.size() > longest_stored_path)
        return "at " + std::to_string(stored_path.size()) + " bytes it is far longer than any path";
    // The system reads a name only up to a NUL byte, so such a line would
    // name another file.
    if (stored_path.find('\0') != std::string::npos)
        return "it holds a NUL byte, which no file name can";
    // A relative path names a file of whatever folder Orlendax was started
    // from, another one at each start, and a Restore would write there.
    if (!path_from_store_text(stored_path).is_absolute())
        return "it is not a full path, so it would name a different file depending on where Orlendax was "
               "started from";
    // Reading drops one CR at the end of a line, so a path that still ends
    // in one would come back as another path after the next save.
    if (stored_path.back() == '\r')
        return "it ends in a carriage return, which the list cannot keep";
    const monitored_file* user = nullptr;
    switch (list.check_name(path_from_store_text(stored_path), &user)) {
    case name_problem::no_stem_of_its_own:
        return "its name has nothing but dots before its extension, so it has no version folder of its own";
    case name_problem::inside_versions_folder:
        return "it lies inside the Orlendax folder " + quoted(list.versions_folder) +
               ", which holds versions and hidden copies only";
    case name_problem::folder_in_use:
        return "its versions would go into " + quoted(user->version_folder) + ", which " +
               quoted(user->path) + " earlier in the list already uses";
    case name_problem::none:
        break;
    }
    return "";
}

void load_record(core& list, const std::string& stored_path, const std::vector<std::string>& count_lines, size_t line)
{
    std::string unusable = why_unusable(list, stored_path);
    if (!unusable.empty()) {
        notices().error(quoted(stored_path) + " (line " + std::to_string(line + 1) + " of " +
                        quoted(file_path_db.string()) + ") is left out of the monitored list for this run: " +
                        unusable + ". Nothing in the Orlendax folder has been changed.");
        return;
    }
    std::string unavailable;
    try {
        list.add_file(path_from_store_text(stored_path), core::add_mode::made_at_every_start);
    } catch (const fs::filesystem_error& error) {
        // A drive not plugged in, a file being replaced, a folder that cannot
        // be written now: the record stays, and Refresh deals with it.
        list.keep_unavailable_file(path_from_store_text(stored_path));
        unavailable = describe_failure("Could not monitor", error);
    }
    monitored_file& record = list.files.back();
    if (!(line < count_lines.size() && parse_count(count_lines[line], record.version_count))) {
        record.version_count = count_from_folder(record);
        std::string found = line < count_lines.size() ? quoted(count_lines[line]) : "no line";
        notices().error("The number of versions of " + quoted(stored_path) + " could not be read from \"" +
                        total_versions_db.string() + "\" (line " + std::to_string(line + 1) + ": " + found +
                        ").\nIt was counted from its version folder instead: " +
                        std::to_string(record.version_count) + ".");
    }
    if (!unavailable.empty())
        notices().error(unavailable + "\nThe file is unavailable now. It stays in the monitored list with its " +
                        std::to_string(record.version_count) +
                        " versions; the next Refresh takes it up again once it can be read, and drops it "
                        "from the list if it is gone.");
}

}  // namespace

void write_home_folder()
{
    disk().create_directories(data_folder);
    write_into_place(homefolder_db, format_home_folder(home_folder));
}

std::string read_home_folder()
{
    home_folder.clear();
    std::string text;
    try {
        text = disk().read_file(homefolder_db);
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error(describe_failure("Could not read where the Orlendax folder is:", error) +
                                 "\nOrlendax cannot start until that file can be read.");
    }
    std::string wrong;
    fs::path folder;
    if (text.size() > longest_stored_path)
        wrong = "is " + std::to_string(text.size()) + " bytes long, far longer than any path";
    else if (text.find('\0') != std::string::npos)
        wrong = "holds a NUL byte, which no folder name can";
    else if ((folder = parse_home_folder(text)).empty())
        wrong = "is empty";
    else if (!folder.is_absolute())
        wrong = "names " + quoted(folder.string()) + ", which is not a full path";
    if (wrong.empty()) {
        home_folder = folder;
        return "";
    }
    return "The file " + quoted(homefolder_db.string()) + " that stores where the Orlendax folder is " + wrong +
           ".\nPlease choose the location of the Orlendax folder again; your choice is stored in its place.";
}

bool save_catalogue(const std::vector<monitored_file>& records)
{
    folders_to_flush nothing_else;
    return save_catalogue(records, nothing_else, nullptr);
}

bool save_catalogue(const std::vector<monitored_file>& records, folders_to_flush& first,
                    file_system::whole_flush* whole)
{
    if (stored_list_unread) {
        flush_alone(first, whole);
        notices().error("The list of monitored files in \"" + file_path_db.string() +
                        "\" could not be read when Orlendax started.\nIt is not saved over: changes made "
                        "since are not kept. Restart Orlendax once that file can be read.");
        return false;
    }
    if (same_as_last_save(records))
        return flush_alone(first, whole);
    std::string paths = format_paths(records);
    std::string counts = format_counts(records);
    last_save.reset();
    std::unique_ptr<folder_lock> lock;
    try {
        disk().create_directories(data_folder);
        if (!store_held_by_this_process())
            lock = lock_folder(data_folder, save_lock_patience_ms);
    } catch (const fs::filesystem_error& error) {
        flush_alone(first, whole);
        // Another writer may be half-way through: nothing of its files is touched.
        std::string why = error.code() == boost::system::errc::operation_would_block
                              ? "another program kept the folder locked for " +
                                    std::to_string(save_lock_patience_ms / 1000) + " seconds"
                              : describe_failure("the step that failed:", error);
        notices().error("Could not save the list of monitored files to \"" + file_path_db.string() + "\" and \"" +
                        total_versions_db.string() + "\": " + why + ". Nothing was written; the previous list is kept.");
        return false;
    }
    try {
        // Pending files a failed save left are simply written over; only a
        // committed one must be finished before a new save can begin.
        roll_forward_committed_save();
        write_catalogue_files(paths, counts, first, whole);
        remember_save(paths, counts);
        if (!records.empty())
            list_emptied_by_loading = false;
        return true;
    } catch (const fs::filesystem_error& error) {
        if (surely_absent(commit_marker())) {
            try {
                remove_pending_files();
            } catch (const fs::filesystem_error&) {
            }
        }
        // A save that failed before its first flush leaves the caller's
        // folders to flush: what they hold must last all the same.
        if (!first.empty())
            flush_alone(first, whole);
        notices().error(describe_failure("Could not save the list of monitored files:", error) +
                        "\nThe previous list in \"" + file_path_db.string() + "\" and \"" +
                        total_versions_db.string() + "\" is kept.");
        return false;
    }
}

void finish_interrupted_save()
{
    if (!roll_forward_committed_save())
        remove_pending_files();
    boost::system::error_code unknown;
    if (fs::is_directory(system_path(data_folder), unknown))
        remove_stale_temporaries(data_folder);
}

bool hold_store_for_this_process()
{
    if (store_held_by_this_process())
        return true;
    try {
        disk().create_directories(data_folder);
        store_held = held_store{data_folder, lock_folder(data_folder, 0)};
    } catch (const fs::filesystem_error& error) {
        store_held.reset();
        return error.code() != boost::system::errc::operation_would_block;
    }
    return true;
}

void let_go_of_store()
{
    store_held.reset();
}

void load_catalogue(core& list)
{
    stored_list_unread = false;
    list_emptied_by_loading = false;
    std::string paths_text;
    fs::path paths_read = committed_copy(file_path_db, pending_paths());
    try {
        paths_text = disk().read_file(paths_read);
    } catch (const fs::filesystem_error& error) {
        stored_list_unread = true;
        notices().error(describe_failure("Could not read the list of monitored files", error) +
                        "\nIt is kept as it is: Orlendax will not save over it until it has been read.");
        return;
    }
    std::string counts_text;
    fs::path counts_read = committed_copy(total_versions_db, pending_counts());
    bool counts_unread = false;
    try {
        counts_text = disk().read_file(counts_read);
    } catch (const fs::filesystem_error& error) {
        counts_unread = true;
        notices().error(describe_failure("Could not read the version counts", error));
    }
    std::vector<std::string> path_lines = split_lines(paths_text);
    std::vector<std::string> count_lines = split_lines(counts_text);
    bool names_files = false;
    list.files.reserve(list.files.size() + path_lines.size());
    {
        core::adding_many adding(list);
        // Monitored files mostly lie many to a folder, and every version
        // folder lies in the versions folder: each path is then looked up
        // from a folder kept open, not walked whole.
        many_looks looks;
        for (size_t line = 0; line < path_lines.size(); ++line) {
            if (!path_lines[line].empty()) {
                names_files = true;
                load_record(list, path_lines[line], count_lines, line);
            }
        }
    }
    list_emptied_by_loading = names_files && list.files.empty();
    // The files as read count as the last save: a save of the same list
    // (the first Refresh, when nothing changed) has nothing to write.
    if (!counts_unread && paths_read == file_path_db && counts_read == total_versions_db)
        remember_save(paths_text, counts_text);
    // Once every record has its count: the states a run left in its shadow
    // copies become versions before anything else can replace them.
    keep_leftover_shadow_copies(list);
}

void apply_exit_rule(const std::vector<monitored_file>& records)
{
    if (!records.empty() || stored_list_unread || list_emptied_by_loading)
        return;
    try {
        if (exists_on_disk(file_path_db)) {
            disk().remove(file_path_db);
            disk().remove(total_versions_db);
        }
    } catch (const fs::filesystem_error& error) {
        notices().error(describe_failure("Could not delete", error));
    }
}
