// Version file names, the repair of a version sequence and Refresh.
//
// Two promises hold throughout: no file in a version folder is ever
// replaced (every rename refuses an existing name), and one file's trouble
// is reported and leaves that record as it was while Refresh goes on with
// the others.
#include "version_engine.h"

#include "notices.h"
#include "store_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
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

// A file-system failure together with what the program was doing at the
// time, so the user is told the step as well as the path and the reason.
class step_error : public fs::filesystem_error {
public:
    step_error(std::string step, const fs::filesystem_error& cause)
        : fs::filesystem_error(cause), step_(std::move(step))
    {
    }
    const std::string& step() const { return step_; }

private:
    std::string step_;
};

template <typename Action>
auto during(const char* step, Action action) -> decltype(action())
{
    try {
        return action();
    } catch (const step_error&) {
        throw;
    } catch (const fs::filesystem_error& error) {
        throw step_error(step, error);
    }
}

std::string describe(const fs::filesystem_error& error)
{
    const auto* with_step = dynamic_cast<const step_error*>(&error);
    return describe_failure(with_step != nullptr ? with_step->step() : "working on", error);
}

std::string quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

bool is_file_exists(const fs::filesystem_error& error)
{
    return error.code() == boost::system::errc::file_exists;
}

// ---- Repair ---------------------------------------------------------------

// A stem that is empty, "." or ".." makes the record's version folder the
// versions folder itself (or its parent): counting there would take in the
// versions of every other monitored file and renumber them as one sequence.
bool has_own_version_folder(const monitored_file& record)
{
    fs::path stem = record.path.filename().stem();
    return !stem.empty() && stem != "." && stem != "..";
}

bool is_missing(const fs::filesystem_error& error)
{
    // Boost's rule for existence on this system: these two mean "not there".
    return error.code() == boost::system::errc::no_such_file_or_directory ||
           error.code() == boost::system::errc::not_a_directory;
}

// Every file of the version folder and its sub-folders, hidden files
// included, temporaries left out; empty when the folder does not exist.
// One read of each folder: temporaries a crash left behind are taken from
// the same listing and removed.
std::vector<fs::path> list_version_folder(const fs::path& folder)
{
    std::vector<fs::path> listed;
    try {
        listed = disk().list_files(folder);
    } catch (const fs::filesystem_error& error) {
        if (is_missing(error))
            return {};
        throw step_error("listing", error);
    }
    auto temporaries = std::stable_partition(listed.begin(), listed.end(),
                                             [](const fs::path& p) { return !is_temp_name(p); });
    for (auto temp = temporaries; temp != listed.end(); ++temp) {
        // Captures make their temporaries directly in the version folder;
        // a name like that deeper down is the user's own file.
        if (temp->parent_path() == folder)
            during("removing a leftover temporary", [&] { disk().remove(*temp); });
    }
    listed.erase(temporaries, listed.end());
    return listed;
}

// Takes a fresh shadow copy when the old one is gone, so the next change of
// the file can be captured again. The content the lost copy held cannot be
// kept any more; the file as it is now becomes the new starting point.
// Returns false when the monitored file is gone too: the walk reports that.
bool renew_shadow_copy(monitored_file& record, bool folder_was_empty)
{
    if (during("checking", [&] { return !exists_on_disk(record.path); }))
        return false;
    std::int32_t now = during("reading the modification time of", [&] { return disk().last_write_time(record.path); });
    during("making the folder", [&] { disk().create_directory(record.version_folder); });
    during("copying", [&] { copy_as_new(record.path, record.shadow_copy); });
    set_hidden_attribute(record.shadow_copy);
    record.write_time = now;
    if (folder_was_empty) {
        record.version_count = 0;
        notices().error("The version folder " + quoted(record.version_folder) + " of " + quoted(record.path) +
                        " was missing or held no file at all. It has been made again with a fresh hidden copy "
                        "of the file as it is now; its versions count from 0 again.");
    } else {
        notices().error("The hidden copy of " + quoted(record.path) + " was missing from " +
                        quoted(record.version_folder) +
                        ". A fresh one has been made from the file as it is now; the file's state before "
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

// Renames the shadow copy to the first free version number from
// version_count + 1 on; a file that already has one of those names is kept.
std::int32_t publish_previous_state(const monitored_file& record)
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
            disk().rename_no_replace(record.shadow_copy, version_file_path(record, number));
            return number;
        } catch (const fs::filesystem_error& error) {
            if (!is_file_exists(error))
                throw step_error("keeping the previous state as a version: renaming", error);
        }
    }
}

// Keeps the shadow copy's content as the next version and puts the file's
// current content in its place: all of it happens, or none of it. The old
// content moves by a rename, so only the new content is copied.
void capture(monitored_file& record, std::int32_t seen_time)
{
    fs::path temp = temp_path_beside(record.shadow_copy);
    during("copying", [&] { disk().copy_new_file(record.path, temp); });
    std::int32_t number = 0;
    try {
        // Shadow copies are made afresh at every start, so only now, when
        // one becomes a version, must its content be safely on disk.
        during("flushing", [&] { disk().sync_file(record.shadow_copy); });
        number = publish_previous_state(record);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    fs::path version = version_file_path(record, number);
    try {
        during("putting the new hidden copy in place: renaming",
               [&] { disk().rename_no_replace(temp, record.shadow_copy); });
    } catch (...) {
        try {
            disk().rename_no_replace(version, record.shadow_copy);
        } catch (const fs::filesystem_error&) {
            // Then the old content stays as version `number`, and the next
            // repair counts it and takes a fresh shadow copy: nothing lost.
        }
        discard_temporary(temp);
        throw;
    }
    set_normal_attribute(version);
    set_hidden_attribute(record.shadow_copy);
    record.version_count = number;
    // The time read before copying: a change made during the copy then
    // shows at the next Refresh instead of being missed.
    record.write_time = seen_time;
}

enum class walk_outcome { kept, missing };

walk_outcome examine(monitored_file& record, bool sequence_in_order)
{
    try {
        std::int32_t now = 0;
        try {
            // One look at the file tells both whether it is there and when
            // it last changed.
            now = disk().last_write_time(record.path);
        } catch (const fs::filesystem_error& error) {
            if (is_missing(error))
                return walk_outcome::missing;
            throw step_error("reading the modification time of", error);
        }
        if (now == record.write_time || !sequence_in_order)
            return walk_outcome::kept;
        capture(record, now);
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not refresh " + quoted(record.path) + "; its versions are as they were. " +
                        describe(error));
    }
    return walk_outcome::kept;
}

}  // namespace

bool read_version_number(const std::string& name, std::int32_t& number)
{
    std::smatch match;
    if (!std::regex_search(name, match, number_pattern))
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
    std::smatch suffix_match;
    std::string suffix = std::regex_search(name, suffix_match, suffix_pattern) ? suffix_match[1].str() : "";
    // The number's match runs to the end of the name: replacing it cuts the
    // name just before the number, and the suffix goes back on after.
    entry.new_name = std::regex_replace(name, number_pattern, std::to_string(expected)) + suffix;
    entry.needs_rename = true;
    return entry;
}

fs::path version_file_path(const monitored_file& record, std::int32_t number)
{
    fs::path name = record.path.filename().stem();
    name += " (Version no." + std::to_string(number) + ") ";
    name += record.path.filename().extension();
    return record.version_folder / name;
}

void monitored_file::repair_versions()
{
    if (!has_own_version_folder(*this))
        return;
    std::vector<fs::path> listed = list_version_folder(version_folder);
    // The listing spells each path as folder / name, as shadow_copy is spelt,
    // so comparing the text is enough (and far cheaper than element-wise),
    // by the system's rule for names: a record may spell its name in
    // another case than the files on disk where case does not matter.
    bool shadow_missing = std::none_of(listed.begin(), listed.end(),
                                       [&](const fs::path& p) { return same_file_name(p, shadow_copy); });
    if (shadow_missing) {
        if (!renew_shadow_copy(*this, listed.empty()))
            return;
        listed = list_version_folder(version_folder);
        if (listed.empty())
            return;
    }

    // One file is the shadow copy; every other one counts as a version.
    std::int32_t versions_found = static_cast<std::int32_t>(listed.size()) - 1;
    if (versions_found == version_count)
        return;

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

    std::unique_ptr<busy_notice> busy = notices().busy(repair_busy_text);
    apply_renames(moving_down, moving_up);
    notices().wait_seconds(4);
    version_count = versions_found;
}

void core::refresh()
{
    // A record whose sequence could not be put in order is not captured:
    // its count may be wrong, and it stays as it was until the next Refresh.
    std::vector<bool> in_order(files.size(), true);
    for (size_t n = 0; n < files.size(); ++n) {
        monitored_file& record = files.at(n);
        try {
            record.repair_versions();
        } catch (const fs::filesystem_error& error) {
            in_order[n] = false;
            notices().error("Could not put the versions of " + quoted(record.path) + " in order. " +
                            describe(error));
        }
    }

    size_t n = 0;
    while (n < files.size()) {
        monitored_file& record = files.at(n);
        if (examine(record, in_order[n]) == walk_outcome::missing) {
            // Plain text: a "%" in the path means nothing here.
            notices().error(record.path.string() + missing_file_text);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(n));
            in_order.erase(in_order.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        ++n;
    }

    save_catalogue();
}
