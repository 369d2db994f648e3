// A file's versions as its folder holds them, and getting one back.
//
// Restore keeps before it replaces: every state the file had is a durable
// version, counted in the saved store, before the file's bytes change. A
// power cut or a failure at any step then leaves the file whole (old or
// restored) and every state still somewhere a person can find it.
#include "version_history.h"

#include "capture.h"
#include "disk.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "place_on_disk.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "session.h"
#include "store_files.h"
#include "version_names.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

namespace {

fs::file_type type_of(const fs::path& path)
{
    return disk().symlink_status(path).type();
}

// What one look at an entry tells; false when it cannot be looked at (gone
// since the listing, say).
bool look_at(const fs::path& path, version_entry& entry)
{
    try {
        file_stamp stamp = disk().stamp(path);
        entry.file = path;
        entry.saved_ns = stamp.modified_ns;
        entry.size = stamp.size;
        entry.regular = type_of(path) == fs::regular_file;
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

bool newest_first(const version_entry& a, const version_entry& b)
{
    // Numbered versions, highest first; then the files without a number.
    if ((a.number == 0) != (b.number == 0))
        return a.number != 0;
    if (a.number != b.number)
        return a.number > b.number;
    return a.file.filename() < b.file.filename();
}

std::string why_not_listed(const monitored_file& record, const fs::filesystem_error& error)
{
    if (is_not_found(error.code()))
        return "The version folder " + quoted(record.version_folder) + " is missing: no versions to show.";
    return "The versions cannot be shown: " + describe_failure("listing", error);
}

// Only a regular file is read as a state: a link could lead anywhere, and a
// pipe or a device would hold the program up.
void require_regular(const fs::path& version)
{
    fs::file_type type = during("looking at", [&] { return type_of(version); });
    if (type != fs::regular_file)
        throw step_error("reading", fs::filesystem_error("", version, type == fs::file_not_found
                                                                       ? boost::system::errc::make_error_code(
                                                                             boost::system::errc::no_such_file_or_directory)
                                                                       : not_a_regular_file()));
}

fs::path numbered_copy_name(const fs::path& file_path, std::int32_t number, int attempt)
{
    fs::path name = name_stem(file_path);
    name += " (version " + std::to_string(number) + ")";
    if (attempt > 1)
        name += " (" + std::to_string(attempt) + ")";
    name += name_extension(file_path);
    return name;
}

// The copy's name in `folder`, cut so that its path is one the desktop can
// hand to an application and the name one the folder takes: the stem gives
// way, never the version's number or the extension.
fs::path fitted_copy_name(const fs::path& folder, const fs::path& file_path, std::int32_t number, int attempt)
{
    const fs::path whole = numbered_copy_name(file_path, number, attempt);
    const std::size_t folder_units = (folder / "x").native().size() - 1;  // with its separator
    const std::size_t path_room = longest_path_to_open() > folder_units ? longest_path_to_open() - folder_units : 0;
    const std::size_t room = std::min(path_room, longest_file_name(folder));
    if (whole.native().size() <= room)
        return whole;
    const fs::path::string_type stem = name_stem(file_path).native();
    const fs::path::string_type tail = whole.native().substr(stem.size());
    const fs::path::string_type kept = tail.size() < room ? cut_between_characters(stem, room - tail.size())
                                                          : fs::path::string_type();
    if (kept.empty())
        throw step_error("copying", fs::filesystem_error("", folder / whole,
                                                         boost::system::errc::make_error_code(
                                                             boost::system::errc::filename_too_long)));
    return fs::path(kept + tail);
}

// ---- Opened copies ----------------------------------------------------------
//
// The folder of opened copies is where an editor's Save As starts, so a
// person's own file may end up there. Only the copies the program made are
// ever removed: each is written down with its identity (file number, size,
// write time) in a list of the program's own beside the folder, and a file
// of that name that is no longer that very file is someone else's.

struct opened_copy {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    fs::path name;  // within the folder
};

fs::path opened_copies_list()
{
    return opened_copies_folder().parent_path() / "opened copies";
}

// One line a copy: "INODE SIZE TIME NAME". A line that cannot be read names
// no copy, so nothing is removed for it.
std::vector<opened_copy> read_opened_copies()
{
    std::vector<opened_copy> copies;
    std::string text;
    try {
        text = disk().read_file(opened_copies_list());
    } catch (const fs::filesystem_error&) {
        return copies;  // none made yet
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        opened_copy copy;
        std::string name;
        if (!(fields >> copy.inode >> copy.size >> copy.modified_ns) || fields.get() != ' ' ||
            !std::getline(fields, name) || name.empty())
            continue;
        copy.name = path_from_store_text(name);
        if (copy.name.has_parent_path() || copy.name == "." || copy.name == "..")
            continue;  // the list names only files directly in the folder
        copies.push_back(copy);
    }
    return copies;
}

void write_opened_copies(const std::vector<opened_copy>& copies)
{
    std::string text;
    for (const opened_copy& copy : copies)
        text += std::to_string(copy.inode) + " " + std::to_string(copy.size) + " " +
                std::to_string(copy.modified_ns) + " " + store_text(copy.name) + store_line_end;
    write_into_place(opened_copies_list(), text);
}

// The program's own folders below the cache are made here, never found
// through a link: one put in their place would have the copies written
// wherever it leads.
void make_own_folder(const fs::path& folder)
{
    during("making the folder", [&] { disk().create_directory(folder); });
    if (type_of(folder) != fs::directory_file)
        throw step_error("making the folder", fs::filesystem_error("", folder, link_not_folder()));
}

void make_opened_copies_folder()
{
    fs::path folder = opened_copies_folder();
    fs::path own = folder.parent_path();
    during("making the folder", [&] { disk().create_directories(own.parent_path()); });
    make_own_folder(own);
    make_own_folder(folder);
}

bool is_that_copy(const fs::path& path, const opened_copy& copy)
{
    try {
        file_stamp there = disk().stamp(path);
        return there.inode == copy.inode && there.size == copy.size && there.modified_ns == copy.modified_ns &&
               type_of(path) == fs::regular_file;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// Removes the copy when it is still the one made; false when a copy the
// program made is still there (open elsewhere, on Windows).
bool discard_opened_copy(const fs::path& folder, const opened_copy& copy)
{
    fs::path path = folder / copy.name;
    if (!is_that_copy(path, copy))
        return true;  // gone, or someone else's file now
    try {
        disk().set_read_only(path, false);
        disk().remove(path);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// ---- Restore --------------------------------------------------------------

// Whether the shadow copy surely holds what the file holds now: the file's
// time is the record's, and the copy, which carries its source's time to
// the nanosecond, matches it in time and size. Two cases leave only the
// bytes to tell: a file saved so shortly before its copy that a second save
// could have kept its time, and a file whose status changed after the copy
// was made, since a copy that keeps times (`cp -p`, `touch -r`) can put
// other bytes under the very same write time, yet sets the file's status
// time to its own moment (as does a change of owner or permissions alone).
// Where times are coarse or may be cached, status times tell nothing: the
// comparison with the newest version before the file is replaced
// (still_as_kept) then finds such a copy.
bool shadow_copy_is_current(const monitored_file& record)
{
    if (disk().last_write_time(record.path) != record.write_time)
        return false;
    file_stamp file = disk().stamp(record.path);
    file_stamp copy = disk().stamp(record.shadow_copy);
    if (file.modified_ns != copy.modified_ns || file.size != copy.size)
        return false;
    bool status_changed_since = disk().keeps_exact_times(record.path) && file.changed_ns >= copy.changed_ns;
    bool only_bytes_tell = record.saved_near_copy || status_changed_since;
    return !only_bytes_tell || disk().same_content(record.path, record.shadow_copy);
}

// Copies the file as it is now into its version folder and keeps the copy,
// flushed, as the next version.
void keep_file_as_version(monitored_file& record)
{
    fs::path temp = temp_path_beside(record.shadow_copy);
    try {
        during("copying", [&] { disk().copy_new_file(record.path, temp); });
        during("flushing", [&] { disk().sync_file(temp); });
        record.version_count = publish_as_next_version(record, temp);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
}

// Runs `keep`, which makes versions of the record, then counts them in the
// saved store, also those kept before a failure.
template <typename Keep>
void kept_and_counted(const core& list, const monitored_file& record, Keep keep)
{
    folders_to_flush changed;
    changed.add(record.version_folder);
    try {
        keep();
    } catch (...) {
        save_catalogue(list.files, changed, nullptr);  // counts what was kept before the failure
        throw;
    }
    if (!save_catalogue(list.files, changed, nullptr))
        throw std::runtime_error("the list of monitored files could not be saved, so the file was left as it is");
}

// Makes every state of the file that is no version yet a version, durable
// and counted in the store: the shadow copy (the state at the last capture,
// or the last one known of a missing file) and the file as it is now, when
// that differs. The record has no shadow copy afterwards.
void keep_every_state(const core& list, monitored_file& record, bool file_there)
{
    kept_and_counted(list, record, [&] {
        bool shadow_usable = !record.shadow_copy_unproven &&
                             during("looking at", [&] { return type_of(record.shadow_copy); }) == fs::regular_file;
        bool shadow_is_current =
            shadow_usable && file_there && during("looking at", [&] { return shadow_copy_is_current(record); });
        bool file_to_keep = file_there && !shadow_is_current;
        if (shadow_usable) {
            keep_shadow_copy_as_version(record);
            // The older state's new name lasts before the newer one's: a
            // power cut that kept only the second would leave the shadow
            // copy, which the next start keeps, above the file's state.
            if (file_to_keep)
                during("flushing", [&] { disk().sync_folder(record.version_folder); });
        }
        if (file_to_keep)
            keep_file_as_version(record);
    });
}

// The file must be a regular file or missing: a link or a folder in its
// place is never written through or replaced.
bool file_is_there(const monitored_file& record)
{
    fs::file_type type = during("looking at", [&] { return type_of(record.path); });
    if (type == fs::file_not_found)
        return false;
    if (type != fs::regular_file)
        throw step_error("replacing", fs::filesystem_error("", record.path, not_a_regular_file()));
    return true;
}

// The file as the Restore last looked at it, and when.
struct file_look {
    bool there = false;
    file_stamp stamp;
    std::int64_t looked_ns = 0;  // the clock just before the look
};

file_look look_at_file(const monitored_file& record)
{
    file_look look;
    look.looked_ns = disk().clock_ns();
    look.there = file_is_there(record);
    if (look.there)
        look.stamp = during("looking at", [&] { return disk().stamp(record.path); });
    return look;
}

// Whether an unchanged stamp alone proves the file unchanged since `kept`:
// every write, truncation or change of times sets the file's status time
// to the clock of that moment, which no program can set back. A status
// time well before the look then means that any later change would carry
// a later one. Where times are coarse or may be cached, only the bytes
// can tell.
bool stamp_proves_unchanged(const monitored_file& record, const file_look& kept)
{
    const std::int64_t settled_ns = 1'000'000'000;  // far more than a tick of any clock that stamps files
    return kept.stamp.changed_ns + settled_ns < kept.looked_ns && disk().keeps_exact_times(record.path);
}

// Whether the file is still the state last kept: not made, removed, saved
// or replaced since, and byte for byte its newest version (a save within
// one tick of the file system's clock keeps the time, one of the same
// length the size too) unless its stamp proves it.
bool still_as_kept(const monitored_file& record, const file_look& kept, file_look& now)
{
    now = look_at_file(record);
    if (now.there != kept.there)
        return false;
    if (!now.there)
        return true;
    if (now.stamp != kept.stamp)
        return false;
    if (stamp_proves_unchanged(record, kept))
        return true;
    fs::path newest = version_file_path(record, record.version_count);
    return during("comparing", [&] { return disk().same_content(record.path, newest); });
}

// Another program may save the file while the Restore runs (while its
// state is kept or the version copied), or hold it open and write on: each
// state it saved is kept as a version too before the file is replaced, so
// no one's work is lost. Returns the file as it is now; a file that keeps
// changing is left as it is.
file_look keep_later_saves(const core& list, monitored_file& record, file_look kept)
{
    const int looks = 5;
    for (int look = 1;; ++look) {
        file_look now;
        if (still_as_kept(record, kept, now))
            return now;
        if (look == looks)
            throw std::runtime_error("the file kept changing while it was being restored, so it was left as it "
                                     "is; each state it had is kept as a version");
        if (now.there)
            kept_and_counted(list, record, [&] { keep_file_as_version(record); });
        kept = now;
    }
}

// The version's bytes replace the file in one rename of a flushed
// temporary, so the file is whole at every instant: old or restored. A file
// with other names (hard links) is rewritten in place instead, so that
// those names see the restored content too; every state it had is a
// version by then. Either way the file keeps its owner and permissions.
void put_in_place(const core& list, monitored_file& record, const fs::path& version, const file_look& kept)
{
    fs::path temp = temp_path_beside(record.path);
    try {
        during("copying", [&] { disk().copy_new_file(version, temp); });
        during("copying", [&] { disk().ready_to_replace(temp, record.path); });
        during("flushing", [&] { disk().sync_file(temp); });
        file_look now = keep_later_saves(list, record, kept);
        if (now.there && now.stamp.links > 1) {
            discard_temporary(temp);
            during("replacing", [&] { disk().overwrite_content(version, record.path); });
            return;
        }
        during("replacing", [&] { disk().rename_replace(temp, record.path); });
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    during("flushing", [&] { disk().sync_folder(record.path.parent_path()); });
}

// A fresh shadow copy of the file as it is now, so the next change of it
// is captured again. Without one the next Refresh makes it.
void take_shadow_copy(monitored_file& record)
{
    try {
        disk().remove(record.shadow_copy);  // one the record could not vouch for
        record.copied_at(copy_as_new(record.path, record.shadow_copy));
        set_hidden_attribute(record.shadow_copy);
        record.shadow_copy_unproven = false;
    } catch (const fs::filesystem_error& error) {
        record.shadow_copy_unproven = true;
        notices().error("Could not make a fresh hidden copy of " + quoted(record.path) + ": " +
                        describe_failure("copying", error) +
                        "\nEvery state is kept as a version; the next Refresh takes the copy.");
    }
}

// ---- Where a saved copy would land ---------------------------------------

std::optional<file_stamp> stamp_if_there(const fs::path& path)
{
    try {
        return disk().stamp(path);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;  // nothing there, or nothing to tell
    }
}

bool same_inode(const fs::path& file, const file_stamp& there)
{
    std::optional<file_stamp> other = stamp_if_there(file);
    return other && other->device == there.device && other->inode == there.inode;
}

}  // namespace

version_listing_result list_versions(const monitored_file& record)
{
    version_listing_result result;
    // A record of versions whose file's place is unknown names the file
    // alone: no file of the working folder is taken for it.
    result.current_exists = record.path.is_absolute() && look_at(record.path, result.current);
    std::vector<looked_file> listed;
    try {
        // A link in the folder's place fails as one: it is never entered.
        listed = disk().look_in_folder(record.version_folder);
    } catch (const fs::filesystem_error& error) {
        result.problem = why_not_listed(record, error);
        return result;
    }
    const version_number_reader numbers(record.path);
    result.versions.reserve(listed.size());
    for (looked_file& file : listed) {
        if (is_temp_name(file.path) || same_file_name(file.path, record.shadow_copy))
            continue;
        version_entry entry;
        // A name the program wrote is read as it wrote it; the pattern is
        // for names a person or an older copy gave.
        if (!numbers.read(file.path, entry.number) || entry.number < 0)
            entry.number = 0;
        entry.saved_ns = file.modified_ns;
        entry.size = file.size;
        entry.regular = file.type == fs::regular_file;
        entry.file = std::move(file.path);
        result.versions.push_back(std::move(entry));
    }
    std::sort(result.versions.begin(), result.versions.end(), newest_first);
    return result;
}

fs::path copy_name_for(const fs::path& file_path, std::int32_t number)
{
    return numbered_copy_name(file_path, number, 1);
}

fs::path opened_copies_folder()
{
    fs::path cache = user_cache_folder();
    return (cache.empty() ? data_folder / "Cache" : cache) / "opened versions";
}

fs::path copy_for_opening(const fs::path& file_path, const version_entry& version)
{
    require_regular(version.file);
    fs::path folder = opened_copies_folder();
    make_opened_copies_folder();
    std::vector<opened_copy> made = read_opened_copies();
    const int attempts = 100;
    for (int attempt = 1;; ++attempt) {
        opened_copy copy;
        copy.name = fitted_copy_name(folder, file_path, version.number, attempt);
        fs::path path = folder / copy.name;
        // An earlier copy of this name goes, unless it is open elsewhere
        // (Windows) or is not the program's: then the next name is taken.
        for (const opened_copy& earlier : made)
            if (earlier.name == copy.name)
                discard_opened_copy(folder, earlier);
        try {
            copy_as_new(version.file, path);
        } catch (const fs::filesystem_error& error) {
            if (error.code() == boost::system::errc::file_exists && attempt < attempts)
                continue;
            throw step_error("copying", error);
        }
        try {
            during("making read-only", [&] { disk().set_read_only(path, true); });
            file_stamp stamp = during("looking at", [&] { return disk().stamp(path); });
            copy.inode = stamp.inode;
            copy.size = stamp.size;
            copy.modified_ns = stamp.modified_ns;
            made.erase(std::remove_if(made.begin(), made.end(),
                                      [&](const opened_copy& earlier) { return earlier.name == copy.name; }),
                       made.end());
            made.push_back(copy);
            during("saving", [&] { write_opened_copies(made); });
        } catch (...) {
            // A copy nobody wrote down would never be removed.
            discard_temporary(path);
            throw;
        }
        return path;
    }
}

void remove_opened_copies()
{
    std::vector<opened_copy> made = read_opened_copies();
    if (made.empty())
        return;  // none made, or the next start tries again
    fs::path folder = opened_copies_folder();
    std::vector<opened_copy> left;
    for (const opened_copy& copy : made)
        if (!discard_opened_copy(folder, copy))
            left.push_back(copy);
    try {
        write_opened_copies(left);
    } catch (const fs::filesystem_error&) {
        // The next start tries again: a copy already gone is skipped then.
    }
}

void remove_leftover_temporaries(const core& list)
{
    // A Restore ended by a crash may leave a whole copy of a version beside
    // the file; only a name the program makes is ever removed.
    std::unordered_set<fs::path::string_type> seen;
    for (const monitored_file& record : list.files) {
        for (const fs::path& folder : {record.path.parent_path(), record.version_folder}) {
            if (folder.empty() || !seen.insert(folder.native()).second)
                continue;
            try {
                remove_stale_temporaries(folder);
            } catch (const fs::filesystem_error&) {
                // Another try at the next start.
            }
        }
    }
}

std::string why_not_a_copy_target(const core& list, const monitored_file& record, const version_entry& version,
                                  const fs::path& target)
{
    place_on_disk place(target);
    std::optional<file_stamp> there = stamp_if_there(place.found());
    // A second name of a file (a hard link) is that file all the same.
    auto names = [&](const fs::path& file) { return place.is(file) || (there && same_inode(file, *there)); };
    if (names(record.path))
        return "To put version " + std::to_string(version.number) + " in the place of " + quoted(record.path) +
               ", use Restore: it keeps the file's present state as a version.";
    for (const monitored_file& other : list.files) {
        if (!names(other.path))
            continue;
        return "A copy cannot be saved over " + quoted(other.path) +
               ": Orlendax monitors that file, and its present state may not be a version yet. Please choose "
               "another name or folder.";
    }
    if (place.lies_in(list.versions_folder))
        return "A copy cannot be saved inside the Orlendax folder " + quoted(list.versions_folder) + ".";
    if (!data_folder.empty() && place.lies_in(data_folder))
        return "A copy cannot be saved inside the data folder of Orlendax " + quoted(data_folder) +
               ", which holds only what Orlendax keeps there.";
    return std::string();
}

void save_copy_of_version(const version_entry& version, const fs::path& target)
{
    require_regular(version.file);
    fs::path temp = temp_path_beside(target);
    try {
        during("copying", [&] { disk().copy_new_file(version.file, temp); });
        during("flushing", [&] { disk().sync_file(temp); });
        during("saving", [&] { disk().rename_replace(temp, target); });
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    during("flushing", [&] { disk().sync_folder(target.parent_path()); });
}

void restore_version(core& list, size_t index, const version_entry& version)
{
    monitored_file& record = list.files.at(index);
    require_regular(version.file);
    file_look kept = look_at_file(record);
    bool file_there = kept.there;
    // Whatever happens below changes the version folder.
    list.listed_folders.forget(record.version_folder);
    try {
        keep_every_state(list, record, file_there);
        put_in_place(list, record, version.file, kept);
    } catch (...) {
        // The shadow copy may be a version now: the file as it still is
        // takes its place. One still in place holds the last capture's
        // state and stays.
        if (file_there && record.shadow_copy_unproven)
            take_shadow_copy(record);
        throw;
    }
    take_shadow_copy(record);
}
