// Version file names, the repair of a version sequence and Refresh.
//
// Two promises hold throughout: no file in a version folder is ever
// replaced (every rename refuses an existing name), and one file's trouble
// is reported and leaves that record as it was while Refresh goes on with
// the others.
#include "version_engine.h"

#include "notices.h"
#include "messages.h"
#include "store_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

const std::regex number_pattern(R"re(([[:d:]]+)\)\ *.?[[:w:]]*$)re",
                                std::regex::ECMAScript | std::regex::icase);
const std::regex suffix_pattern(R"re([[:d:]]+(\)\ *.?[[:w:]]*)$)re",
                                std::regex::ECMAScript | std::regex::icase);

const char* const repair_busy_text =
    "Some file versions are found to be missing. Correcting the sequence of version numbers now, please wait...";

namespace {

const char* const missing_file_text =
    " is missing!\n To correct the error: The file has been removed from the monitored list but the version files "
    "would still exist in the Orlendax folder";

bool parse_number(const std::string& digits, std::int32_t& number)
{
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, number);
    return error == std::errc() && stop == end;
}

// The length of the valid UTF-8 sequence of more than one byte at `at`, with
// its code point; 0 when the bytes there are ASCII or not valid UTF-8.
size_t utf8_sequence_at(const std::string& text, size_t at, char32_t& code_point)
{
    auto byte = [&](size_t n) { return static_cast<unsigned char>(text[n]); };
    unsigned char lead = byte(at);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    code_point = lead & (0x7F >> length);
    for (size_t n = 1; n < length; ++n) {
        if ((byte(at + n) & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (byte(at + n) & 0x3F);
    }
    static const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < shortest[length] || code_point > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// The patterns know only ASCII word characters. A letter or digit of any
// other script, spelt in valid UTF-8 in the file's own name, is given to
// them as that many 'a's, so it counts as word characters while every
// position stays where it was; bytes that are not valid UTF-8 stay as they
// are. Returns `name` itself when nothing needs changing, else `masked`.
const std::string& as_the_patterns_read_it(const std::string& name, std::string& masked)
{
    size_t slash = name.rfind('/');
    size_t at = slash == std::string::npos ? 0 : slash + 1;
    while (at < name.size() && static_cast<unsigned char>(name[at]) < 0x80)
        ++at;
    if (at == name.size())
        return name;
    masked = name;
    while (at < masked.size()) {
        char32_t code_point = 0;
        size_t length = utf8_sequence_at(name, at, code_point);
        if (length == 0) {
            ++at;
            continue;
        }
        if (is_letter_or_digit(code_point))
            masked.replace(at, length, length, 'a');
        at += length;
    }
    return masked;
}

bool is_file_exists(const fs::filesystem_error& error)
{
    return error.code() == boost::system::errc::file_exists;
}

// ---- Repair ---------------------------------------------------------------

// A stem that is empty, "." or ".." makes the record's version folder the
// versions folder itself (or its parent): counting there would take in the
// versions of every other monitored file and renumber them as one sequence.
// Such records are refused when added or loaded; this keeps Refresh safe
// all the same.
bool has_own_version_folder(const monitored_file& record)
{
    return has_stem_of_its_own(record.path);
}

bool is_missing(const fs::filesystem_error& error)
{
    // Boost's rule for existence on this system: these two mean "not there".
    return error.code() == boost::system::errc::no_such_file_or_directory ||
           error.code() == boost::system::errc::not_a_directory;
}

// Every file of the version folder and its sub-folders, hidden files
// included, temporaries left out; nothing when the folder does not exist.
// One read of each folder: temporaries a crash left behind are taken from
// the same listing and removed.
struct version_listing {
    std::vector<fs::path> files;
    std::vector<fs::path> sub_folders;
    bool removed_temporaries = false;
};

version_listing list_version_folder(const fs::path& folder)
{
    folder_listing listed;
    try {
        listed = disk().list_folder(folder);
    } catch (const fs::filesystem_error& error) {
        // A link put in the folder's place since it was looked at reads as
        // "not a folder": it is a link, never a missing folder to make again
        // (which would write the hidden copy into the link's target).
        if (is_missing(error) && disk().symlink_status(folder).type() != fs::symlink_file)
            return {};
        if (is_missing(error))
            throw step_error("listing", fs::filesystem_error("", folder, link_not_folder()));
        throw step_error("listing", error);
    }
    std::vector<fs::path>& files = listed.files;
    auto temporaries =
        std::stable_partition(files.begin(), files.end(), [](const fs::path& p) { return !is_temp_name(p); });
    bool removed = false;
    for (auto temp = temporaries; temp != files.end(); ++temp) {
        // Captures make their temporaries directly in the version folder;
        // a name like that deeper down is the user's own file.
        if (temp->parent_path() == folder) {
            during("removing a leftover temporary", [&] { disk().remove(*temp); });
            removed = true;
        }
    }
    files.erase(temporaries, files.end());
    return {std::move(files), std::move(listed.sub_folders), removed};
}

// A version folder that is a symbolic link leads out of the versions folder
// (to the user's pictures, say): nothing in it is counted, renamed or
// written. The record waits, reported, until it is a folder again.
void refuse_linked_version_folder(const monitored_file& record)
{
    fs::file_status status = during("looking at the version folder",
                                    [&] { return disk().symlink_status(record.version_folder); });
    if (status.type() == fs::symlink_file)
        throw step_error("looking at the version folder",
                         fs::filesystem_error("", record.version_folder, link_not_folder()));
}

// A shadow copy that is not a regular file (a link, a pipe, a device) was
// not made by us and is never kept as a version: the entry is removed (a
// link's target is left alone) and a fresh copy taken. A folder in its
// place may hold the user's files: it stays, and the record waits.
// Returns whether an entry was removed.
bool remove_irregular_shadow_copy(const monitored_file& record)
{
    fs::file_status status = during("looking at the hidden copy",
                                    [&] { return disk().symlink_status(record.shadow_copy); });
    if (status.type() == fs::regular_file || status.type() == fs::file_not_found)
        return false;
    if (status.type() == fs::directory_file)
        throw step_error("looking at the hidden copy",
                         fs::filesystem_error("", record.shadow_copy, not_a_regular_file()));
    during("removing", [&] { disk().remove(record.shadow_copy); });
    return true;
}

enum class renewal_cause { copy_missing, folder_empty, copy_not_regular };

// Takes a fresh shadow copy when the old one is gone, so the next change of
// the file can be captured again. The content the lost copy held cannot be
// kept any more; the file as it is now becomes the new starting point.
// Returns false when the monitored file is gone too: the walk reports that.
bool renew_shadow_copy(monitored_file& record, renewal_cause cause, folders_to_flush& changed)
{
    if (during("checking", [&] { return !exists_on_disk(record.path); }))
        return false;
    during("making the folder", [&] { disk().create_directory(record.version_folder); });
    std::int32_t copied_at = during("copying", [&] { return copy_as_new(record.path, record.shadow_copy); });
    set_hidden_attribute(record.shadow_copy);
    during("flushing", [&] { disk().sync_file(record.shadow_copy); });
    record.shadow_copy_unproven = false;
    changed.add(record.version_folder);
    // The folder itself may be new: then its name lives in the versions folder.
    if (cause == renewal_cause::folder_empty)
        changed.add(record.version_folder.parent_path());
    record.copied_at(copied_at);
    if (cause == renewal_cause::copy_not_regular) {
        notices().error("The hidden copy " + quoted(record.shadow_copy) + " of " + quoted(record.path) +
                        " was not a regular file (a link, a pipe or a device): it was removed, without touching "
                        "what it pointed to, and a fresh one has been made from the file as it is now.");
    } else if (cause == renewal_cause::folder_empty) {
        record.version_count = 0;
        notices().error("The version folder " + quoted(record.version_folder) + " of " + quoted(record.path) +
                        " was missing or held no file at all.\nIt has been made again with a fresh hidden copy "
                        "of the file as it is now; its versions count from 0 again.");
    } else {
        notices().error("The hidden copy of " + quoted(record.path) + " was missing from " +
                        quoted(record.version_folder) +
                        ".\nA fresh one has been made from the file as it is now; the file's state before "
                        "this Refresh could not be kept as a version.");
    }
    return true;
}

struct numbered_file {
    std::int32_t number;
    std::string name;
};

// The listed files that carry a version number, in a fixed order: by
// number, and files of the same number by name.
std::vector<numbered_file> numbered_files(const std::vector<fs::path>& listed)
{
    std::vector<numbered_file> versions;
    for (const fs::path& file : listed) {
        numbered_file version{0, file.string()};
        if (read_version_number(version.name, version.number))
            versions.push_back(std::move(version));
    }
    std::sort(versions.begin(), versions.end(), [](const numbered_file& a, const numbered_file& b) {
        return std::tie(a.number, a.name) < std::tie(b.number, b.name);
    });
    return versions;
}

void rename_version(const rename_entry& entry)
{
    try {
        disk().rename_no_replace(entry.old_name, entry.new_name);
    } catch (const fs::filesystem_error& error) {
        if (!is_file_exists(error))
            throw step_error("renumbering", error);
        // Only two files of the same number can lead here; neither is lost.
        notices().error(describe_failure("A version file keeps its number, since the new name is taken: renaming",
                                         error));
    }
}

// Renames so that no rename meets a name still in use: files that move to a
// lower number go first, lowest first; then files that move up (only files
// sharing a number do), highest first. Each rename refuses an existing name
// all the same.
void apply_renames(const std::vector<rename_entry>& moving_down, const std::vector<rename_entry>& moving_up)
{
    for (const rename_entry& entry : moving_down)
        rename_version(entry);
    for (auto entry = moving_up.rbegin(); entry != moving_up.rend(); ++entry)
        rename_version(*entry);
}

// ---- Capture --------------------------------------------------------------

// One changed file on its way to a new version. Captures go in passes over
// all changed files, so the disk sees the work together: one flush of every
// shadow copy about to become a version, then the renames; the new shadow
// copies are taken once the store counts the versions (see
// take_new_shadow_copies).
struct capture_job {
    size_t index;             // of the record in core::files
    std::int32_t seen_time;   // the file's time before it was copied
    monitored_file* record = nullptr;
    bool failed = false;
    std::int32_t number = 0;  // the version the shadow copy became
};

// `outcome` tells the user where the file's versions stand.
void report_capture_failure(capture_job& job, const fs::filesystem_error& error,
                            const std::string& outcome = "Its versions are as they were.")
{
    job.failed = true;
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
        // Until the new hidden copy gives its own, the time the walk read.
        record.write_time = job.seen_time;
    });
}

// Takes each captured file's new shadow copy, straight under its name (the
// old one has just become a version, so nothing is there). This comes after
// the save and is not flushed: like the copies a start makes, a shadow copy
// need not outlast a power cut, since every start makes them afresh, and
// each one is flushed before it becomes a version. Flushing them here would
// make every Refresh wait for the changed files' bytes to reach the disk.
//
// The record takes the time the copy found on opening the file: a save
// made between the walk and the copy is in the copy, and must not count as
// a change at the next Refresh. A copy that fails (a full disk, the file
// deleted just after its save) leaves the version as it is, counted and
// saved: the record goes on without a hidden copy it can vouch for, and
// the next Refresh takes one.
void take_new_shadow_copies(std::vector<capture_job>& jobs)
{
    for (capture_job& job : jobs) {
        if (job.failed)
            continue;
        monitored_file& record = *job.record;
        try {
            std::int32_t copied_at =
                during("copying", [&] { return disk().copy_new_file(record.path, record.shadow_copy); });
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

enum class walk_outcome { kept, missing, changed };

// A file whose time is the one its hidden copy found, but which was saved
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

walk_outcome examine(monitored_file& record, bool sequence_in_order, std::int32_t& now)
{
    try {
        // One look at the file tells both whether it is there and when it
        // last changed.
        now = disk().last_write_time(record.path);
    } catch (const fs::filesystem_error& error) {
        if (is_missing(error))
            return walk_outcome::missing;
        notices().error("Could not refresh " + quoted(record.path) + ": " +
                        describe(step_error("reading the modification time of", error)) +
                        "\nIts versions are as they were.");
        return walk_outcome::kept;
    }
    if (!sequence_in_order)
        return walk_outcome::kept;
    if (now != record.write_time)
        return walk_outcome::changed;
    return saved_again_since_copy(record) ? walk_outcome::changed : walk_outcome::kept;
}

// Whether the file's content may differ from its last capture, which the
// hidden copy holds: its time moved, or it is gone (a look that fails for
// another reason counts too: keeping a version too many loses nothing).
bool changed_since_capture(const monitored_file& record)
{
    try {
        return disk().last_write_time(record.path) != record.write_time;
    } catch (const fs::filesystem_error&) {
        return true;
    }
}

// Whether the record's hidden copy is one it can keep as a version.
bool has_usable_hidden_copy(const monitored_file& record)
{
    if (record.shadow_copy_unproven || !has_own_version_folder(record))
        return false;
    try {
        return disk().symlink_status(record.shadow_copy).type() == fs::regular_file;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// The busy message of the repairs of one Refresh: up from the first repair
// until all of them are done and the wait is over, shown and waited once.
// At the program's end there is no one to show it to: a quiet one shows
// nothing and waits for nothing.
class repair_notice {
public:
    static repair_notice quiet()
    {
        repair_notice notice;
        notice.quiet_ = true;
        return notice;
    }
    void show()
    {
        if (!busy_ && !quiet_)
            busy_ = notices().busy(repair_busy_text);
    }
    void finish()
    {
        if (busy_) {
            notices().wait_seconds(4);
            busy_.reset();
        }
    }

private:
    std::unique_ptr<busy_notice> busy_;
    bool quiet_ = false;
};

// The listing of a version folder that the cache watches from its start;
// unless remembered in the end, the folder is forgotten, so that no watch
// outlives a listing that did not count.
class watched_listing {
public:
    watched_listing(version_folder_cache* cache, const fs::path& folder) : cache_(cache), folder_(folder)
    {
        if (cache_ != nullptr)
            cache_->listing_begins(folder_);
    }
    ~watched_listing()
    {
        if (cache_ != nullptr && !remembered_)
            cache_->forget(folder_);
    }
    watched_listing(const watched_listing&) = delete;
    watched_listing& operator=(const watched_listing&) = delete;

    void remember(const std::vector<fs::path>& files, const std::vector<fs::path>& sub_folders,
                  std::int32_t version_count, std::int64_t listed_at)
    {
        if (cache_ == nullptr)
            return;
        cache_->remember(folder_, files, sub_folders, version_count, listed_at);
        remembered_ = true;
    }

private:
    version_folder_cache* cache_;
    const fs::path& folder_;
    bool remembered_ = false;
};

// Brings the record's count and numbers in line with its version folder;
// every folder it changes goes into `changed`. With a cache, a folder found
// in order before and unchanged since is not listed again: its stamp also
// shows that it is still the folder it was, never a link put in its place.
void repair(monitored_file& record, repair_notice& busy, version_folder_cache* cache, folders_to_flush& changed)
{
    // The cache only ever holds folders of records with a folder of their
    // own (the check below), and it answers for most records: asked first,
    // it spares each of them taking its name apart at every Refresh.
    if (!record.shadow_copy_unproven && cache != nullptr &&
        cache->in_order_as_before(record.version_folder, record.version_count))
        return;
    if (!has_own_version_folder(record))
        return;
    refuse_linked_version_folder(record);
    bool copy_removed = remove_irregular_shadow_copy(record);
    // A hidden copy the record cannot vouch for goes too, and a fresh one
    // is taken below: it may have been cut short.
    if (record.shadow_copy_unproven && !copy_removed)
        during("removing", [&] { disk().remove(record.shadow_copy); });
    std::int64_t listed_at = disk().clock_ns();
    watched_listing watched(cache, record.version_folder);
    version_listing listing = list_version_folder(record.version_folder);
    std::vector<fs::path>& listed = listing.files;
    // The listing spells each path as folder / name, as shadow_copy is spelt,
    // so comparing the text is enough (and far cheaper than element-wise),
    // by the system's rule for names: a record may spell its name in
    // another case than the files on disk where case does not matter.
    bool shadow_missing = std::none_of(listed.begin(), listed.end(),
                                       [&](const fs::path& p) { return same_file_name(p, record.shadow_copy); });
    if (shadow_missing) {
        renewal_cause cause = copy_removed     ? renewal_cause::copy_not_regular
                              : listed.empty() ? renewal_cause::folder_empty
                                               : renewal_cause::copy_missing;
        if (!renew_shadow_copy(record, cause, changed))
            return;
        listing = list_version_folder(record.version_folder);
        if (listed.empty())
            return;
    }

    // One file is the shadow copy; every other one counts as a version.
    std::int32_t versions_found = static_cast<std::int32_t>(listed.size()) - 1;
    if (versions_found == record.version_count) {
        // Only a folder this listing saw as it stays may be skipped later.
        if (!shadow_missing && !listing.removed_temporaries)
            watched.remember(listing.files, listing.sub_folders, versions_found, listed_at);
        return;
    }

    std::vector<numbered_file> versions = numbered_files(listed);
    size_t places = std::min(versions.size(), static_cast<size_t>(versions_found));
    std::vector<rename_entry> moving_down;
    std::vector<rename_entry> moving_up;
    for (size_t place = 1; place <= places; ++place) {
        const numbered_file& version = versions[place - 1];
        rename_entry entry = check_version_name(version.name, static_cast<std::int32_t>(place));
        if (entry.needs_rename)
            (version.number > static_cast<std::int32_t>(place) ? moving_down : moving_up).push_back(entry);
    }

    for (const auto* entries : {&moving_down, &moving_up})
        for (const rename_entry& entry : *entries)
            changed.add(fs::path(entry.new_name).parent_path());

    busy.show();
    apply_renames(moving_down, moving_up);
    record.version_count = versions_found;
}

}  // namespace

bool read_version_number(const std::string& name, std::int32_t& number)
{
    std::string masked;
    const std::string& text = as_the_patterns_read_it(name, masked);
    std::smatch match;
    if (!std::regex_search(text, match, number_pattern))
        return false;
    // The one character the pattern allows before the extension can be the
    // separator itself: "Chart(2)/readme" matches with the 2 of its folder.
    // Such a file carries no number of its own (its name is all letters and
    // digits, so no later match exists), and renumbering it would move it
    // into another folder.
    const char separators[] = {'/', static_cast<char>(fs::path::preferred_separator), '\0'};
    size_t file_name_start = name.find_last_of(separators);
    if (file_name_start != std::string::npos && static_cast<size_t>(match.position(1)) < file_name_start)
        return false;
    return parse_number(match[1].str(), number);
}

rename_entry check_version_name(const std::string& name, std::int32_t expected)
{
    rename_entry entry{false, name, name};
    std::int32_t number = 0;
    if (!read_version_number(name, number) || number == expected)
        return entry;
    std::string masked;
    const std::string& text = as_the_patterns_read_it(name, masked);
    std::smatch number_match;
    std::regex_search(text, number_match, number_pattern);
    std::smatch suffix_match;
    std::string suffix =
        std::regex_search(text, suffix_match, suffix_pattern) ? name.substr(suffix_match.position(1)) : "";
    // The number's match runs to the end of the name: the name is cut just
    // before the number, and the suffix goes back on after the new one.
    entry.new_name = name.substr(0, number_match.position(1)) + std::to_string(expected) + suffix;
    entry.needs_rename = true;
    return entry;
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
            if (!is_file_exists(error))
                throw step_error("keeping the previous state as a version: renaming", error);
        }
    }
}

void keep_hidden_copy_as_version(monitored_file& record)
{
    during("flushing", [&] { disk().sync_file(record.shadow_copy); });
    record.version_count = publish_as_next_version(record, record.shadow_copy);
    record.shadow_copy_unproven = true;
}

bool keep_last_capture_if_changed(monitored_file& record)
{
    if (!has_usable_hidden_copy(record) || !changed_since_capture(record))
        return true;
    try {
        keep_hidden_copy_as_version(record);
        during("flushing", [&] { disk().sync_folder(record.version_folder); });
        return true;
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not keep the last captured state of " + quoted(record.path) +
                        " as a version: " + describe(error) + "\nIt stays in the hidden copy " +
                        quoted(record.shadow_copy) + ", which Orlendax leaves in place.");
        return false;
    }
}

void core::keep_changes_at_exit()
{
    std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(home_folder);
    std::vector<capture_job> jobs;
    {
        many_looks looks;
        for (size_t n = 0; n < files.size(); ++n) {
            monitored_file& record = files[n];
            if (changed_since_capture(record) && has_usable_hidden_copy(record))
                jobs.push_back(capture_job{n, record.write_time});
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
    // put in order is captured all the same, since its hidden copy goes next.
    repair_notice quiet = repair_notice::quiet();
    for (capture_job& job : jobs) {
        job.record = &files.at(job.index);
        try {
            repair(*job.record, quiet, nullptr, changed);
        } catch (const fs::filesystem_error& error) {
            notices().error("Could not put the versions of " + quoted(job.record->path) + " in order. " +
                            describe(error));
        }
        listed_folders.forget(job.record->version_folder);
    }
    capture_all(jobs, changed, whole.get());
    save_catalogue(changed, whole.get());
}

fs::path version_file_name(const fs::path& file_path, std::int32_t number)
{
    fs::path name = name_stem(file_path);
    name += " (Version no." + std::to_string(number) + ") ";
    name += name_extension(file_path);
    return system_file_name(name);
}

fs::path version_file_path(const monitored_file& record, std::int32_t number)
{
    return record.version_folder / version_file_name(record.path, number);
}

void monitored_file::repair_versions()
{
    folders_to_flush changed;
    repair_versions(changed);
    changed.flush();
}

void monitored_file::repair_versions(folders_to_flush& changed)
{
    repair_notice busy;
    repair(*this, busy, nullptr, changed);
    busy.finish();
}

void core::refresh()
{
    // Begun before anything is written, so that it covers all of it.
    std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(home_folder);
    folders_to_flush changed;
    // A record whose sequence could not be put in order is not captured:
    // its count may be wrong, and it stays as it was until the next Refresh.
    std::vector<bool> in_order(files.size(), true);
    listed_folders.catch_up();
    repair_notice busy;
    // The two walks below look at every record; the captures after them
    // write, and look at their own few files whole.
    std::optional<many_looks> looks(std::in_place);
    for (size_t n = 0; n < files.size(); ++n) {
        monitored_file& record = files.at(n);
        try {
            repair(record, busy, &listed_folders, changed);
        } catch (const fs::filesystem_error& error) {
            in_order[n] = false;
            notices().error("Could not put the versions of " + quoted(record.path) + " in order. " +
                            describe(error));
        }
    }
    busy.finish();

    // Records are dropped only at the walk's place, behind every job taken.
    std::vector<capture_job> jobs;
    size_t n = 0;
    while (n < files.size()) {
        std::int32_t now = 0;
        walk_outcome outcome = examine(files.at(n), in_order[n], now);
        if (outcome == walk_outcome::missing) {
            // Plain text: a "%" in the path means nothing here.
            notices().error(files.at(n).path.string() + missing_file_text);
            remove_file(static_cast<std::int32_t>(n));
            in_order.erase(in_order.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        if (outcome == walk_outcome::changed) {
            // Whether it succeeds or not, the capture changes the folder.
            listed_folders.forget(files.at(n).version_folder);
            jobs.push_back(capture_job{n, now});
        }
        ++n;
    }
    looks.reset();
    for (capture_job& job : jobs)
        job.record = &files.at(job.index);
    capture_all(jobs, changed, whole.get());

    // The store must never count a version whose name a power cut could
    // still undo: the save flushes the changed folders before it commits,
    // in one flush with its own new files when the whole flush covers both.
    save_catalogue(changed, whole.get());
    take_new_shadow_copies(jobs);
}
