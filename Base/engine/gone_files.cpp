// The file of files no longer monitored: one block of "name = value" lines
// for each file, blocks apart by an empty line:
//
//   path = /home/anna/report.txt
//   folder = /home/anna/Orlendax/report
//   stopped = 1799999999
//
// A value is everything after "name = " to the end of the line, so a path
// may hold any character a monitored path may (never a line break: such a
// path is never monitored). A block without a path or a folder is left
// out; names this version does not know are skipped, since a later version
// may write more.
#include "gone_files.h"

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "program_paths.h"
#include "repair.h"
#include "safe_steps.h"
#include "store_files.h"
#include "text_lines.h"
#include "version_names.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <regex>
#include <unordered_map>
#include <unordered_set>

namespace {

const std::string path_name = "path";
const std::string folder_name = "folder";
const std::string stopped_name = "stopped";

// Takes one "name = value" line into `line`; false for anything else.
bool take_line(const std::string& text, gone_file_line& line, bool& has_path, bool& has_folder)
{
    const std::string separator = " = ";
    size_t at = text.find(separator);
    if (at == std::string::npos || at == 0)
        return false;
    std::string name = text.substr(0, at);
    std::string value = text.substr(at + separator.size());
    if (value.empty() || value.find('\0') != std::string::npos)
        return false;
    if (name == path_name) {
        line.path = path_from_store_text(value);
        has_path = true;
    } else if (name == folder_name) {
        line.version_folder = path_from_store_text(value);
        has_folder = true;
    } else if (name == stopped_name) {
        std::int64_t seconds = 0;
        auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (problem != std::errc() || end != value.data() + value.size())
            return false;
        line.stopped = seconds;
    }
    return true;
}

std::vector<gone_file_line> parse(const std::string& text)
{
    std::vector<gone_file_line> lines;
    gone_file_line block;
    bool has_path = false;
    bool has_folder = false;
    bool broken = false;
    auto end_block = [&] {
        if (has_path && has_folder && !broken && block.path.is_absolute() && block.version_folder.is_absolute())
            lines.push_back(block);
        block = gone_file_line();
        has_path = has_folder = broken = false;
    };
    for (const std::string& line : text_lines(text)) {
        if (line.empty()) {
            end_block();
            continue;
        }
        if (!take_line(line, block, has_path, has_folder))
            broken = true;
    }
    end_block();
    return lines;
}

std::string text_of(const std::vector<gone_file_line>& lines)
{
    std::string text;
    for (const gone_file_line& line : lines) {
        if (!text.empty())
            text += store_line_end;
        text += path_name + " = " + store_text(line.path) + store_line_end;
        text += folder_name + " = " + store_text(line.version_folder) + store_line_end;
        text += stopped_name + " = " + std::to_string(line.stopped) + store_line_end;
    }
    return text;
}

bool folder_is_gone(const fs::path& folder)
{
    try {
        return disk().symlink_status(folder).type() == fs::file_not_found;
    } catch (const fs::filesystem_error&) {
        return false;  // cannot tell: the line stays
    }
}

// The name of the file whose versions `version` names: "report
// (Version no.3) .txt" was a version of "report.txt".
std::optional<fs::path> file_name_from_version(const fs::path& version)
{
    using native_regex = std::basic_regex<fs::path::value_type>;
    static const native_regex numbered(fs::path(R"(^(.*) \(Version no\.[0-9]+\) ?(.*)$)").native(),
                                       native_regex::icase);
    std::match_results<fs::path::string_type::const_iterator> parts;
    const fs::path::string_type name = version.filename().native();
    if (!std::regex_match(name, parts, numbered) || parts[1].length() == 0)
        return std::nullopt;
    return fs::path(parts[1].str() + parts[2].str());
}

fs::file_type type_at(const fs::path& path)
{
    try {
        return disk().symlink_status(path).type();
    } catch (const fs::filesystem_error&) {
        return fs::status_error;  // something is there that cannot be looked at
    }
}

// The keys the versions folder's file system takes for one name.
class folder_keys {
public:
    explicit folder_keys(const fs::path& versions_folder)
    {
        try {
            ignore_case_ = disk().names_ignore_case(versions_folder);
        } catch (const fs::filesystem_error&) {
            ignore_case_ = false;
        }
    }
    fs::path::string_type operator()(const fs::path& folder) const
    {
        return ignore_case_ ? file_name_key_ignoring_case(folder) : file_name_key(folder);
    }

private:
    bool ignore_case_ = false;
};

gone_file described(const fs::path& folder, const gone_file_line* line)
{
    gone_file gone;
    gone.version_folder = folder;
    if (line != nullptr) {
        gone.path = line->path;
        gone.stopped = line->stopped;
    }
    version_listing_result listed = list_versions(gone.as_record());
    for (const version_entry& entry : listed.versions) {
        if (entry.number <= 0 || !entry.regular)
            continue;
        if (gone.versions == 0) {
            gone.last_saved_ns = entry.saved_ns;  // newest first
            if (!gone.path_known())
                if (std::optional<fs::path> name = file_name_from_version(entry.file))
                    gone.name = *name;
        }
        ++gone.versions;
    }
    if (gone.path_known()) {
        gone.name = gone.path.filename();
        fs::file_type there = type_at(gone.path);
        gone.something_at_path = there != fs::file_not_found;
        gone.regular_file_at_path = there == fs::regular_file;
    } else if (gone.name.empty()) {
        gone.name = folder.filename();
    }
    return gone;
}

// What stands against monitoring gone.path beside the records of `list`.
std::string why_not_monitored_at(const core& list, const gone_file& gone)
{
    if (!gone.path_known())
        return "Orlendax does not know where " + quoted(gone.name) +
               " was: its versions can only be saved as copies.";
    if (!same_file_name(version_folder_for(list.versions_folder, gone.path), gone.version_folder))
        return "The versions of " + quoted(gone.path) + " are in " + quoted(gone.version_folder) +
               ", where Orlendax does not keep them for that file now.";
    const monitored_file* user = nullptr;
    switch (list.check_name(gone.path, &user)) {
    case name_problem::none:
        return std::string();
    case name_problem::folder_in_use:
        return "Orlendax monitors " + quoted(user->path) + ", whose versions share the folder " +
               quoted(gone.version_folder) + ".";
    default:
        return quoted(gone.path) + " cannot be monitored.";
    }
}

// As Add File, but into the folder that holds the versions already: the
// count is read from it (numbers closed up where versions were deleted by
// hand), so the next version continues the numbering.
void monitor_in_its_folder(core& list, const fs::path& file_path)
{
    list.add_file(file_path);
    try {
        repair_versions(list.files.back());
    } catch (...) {
        // Its count would be wrong: the record goes as it came.
        list.remove_file(static_cast<std::int32_t>(list.files.size() - 1));
        throw;
    }
    // As after Add File, a store that cannot be saved is told by the save;
    // the file is monitored for this run all the same.
    save_catalogue(list.files);
}

std::string reason_of(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error))
        return describe(*failure);
    return error.what();
}

// The version's bytes at `target`, whole or not at all: a flushed
// temporary beside it, renamed only if nothing took the name meanwhile.
void put_at_free_place(const fs::path& version, const fs::path& target)
{
    fs::path temp = temp_path_beside(target);
    try {
        during("copying", [&] { disk().copy_new_file(version, temp); });
        // Written now, as Restore writes it: the file's next change is told
        // apart from this state by its time.
        during("copying", [&] { disk().ready_to_replace(temp, target); });
        during("flushing", [&] { disk().sync_file(temp); });
        during("restoring", [&] { disk().rename_no_replace(temp, target); });
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    during("flushing", [&] { disk().sync_folder(target.parent_path()); });
}

}  // namespace

fs::path gone_files_file()
{
    return data_folder / "no-longer-monitored.txt";
}

std::vector<gone_file_line> read_gone_files(const fs::path& file)
{
    std::string text;
    try {
        text = disk().read_file(file);
    } catch (const fs::filesystem_error& error) {
        if (!is_not_found(error.code()))
            notices().error("Could not read which files Orlendax no longer monitors: " +
                            describe(step_error("reading", error)) +
                            "\nTheir versions are listed by the names of their folders.");
        return {};
    }
    return parse(text);
}

void write_gone_files(const fs::path& file, const std::vector<gone_file_line>& lines)
{
    during("saving which files are no longer monitored to", [&] { write_into_place(file, text_of(lines)); });
}

void note_files_gone(core& list)
{
    std::vector<monitored_file> gone = list.take_let_go();
    if (gone.empty())
        return;
    std::int64_t now = disk().clock_ns() / 1'000'000'000;
    folder_keys key(list.versions_folder);
    std::unordered_set<fs::path::string_type> newly_gone;
    for (const monitored_file& record : gone)
        newly_gone.insert(key(record.version_folder));
    std::vector<gone_file_line> kept;
    for (gone_file_line& line : read_gone_files(gone_files_file()))
        if (!newly_gone.count(key(line.version_folder)) && !folder_is_gone(line.version_folder))
            kept.push_back(std::move(line));
    for (const monitored_file& record : gone)
        kept.push_back(gone_file_line{record.path, record.version_folder, now});
    try {
        during("making the folder", [&] { disk().create_directories(data_folder); });
        write_gone_files(gone_files_file(), kept);
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not write down where the files no longer monitored were: " + describe(error) +
                        "\nTheir versions are kept, and listed by the names of their folders.");
    }
}

monitored_file gone_file::as_record() const
{
    monitored_file record(path_known() ? path : name, 0);
    record.version_folder = version_folder;
    // The shadow copy's name is left out of the listing like any other.
    record.shadow_copy = shadow_copy_for(version_folder, record.path);
    return record;
}

gone_files_listing list_gone_files(const core& list)
{
    gone_files_listing result;
    folder_listing listed;
    try {
        listed = disk().list_folder(list.versions_folder);
    } catch (const fs::filesystem_error& error) {
        result.problem = "The Orlendax folder cannot be listed: " + describe_failure("listing", error);
        return result;
    }
    folder_keys key(list.versions_folder);
    std::unordered_set<fs::path::string_type> used;
    for (const monitored_file& record : list.files)
        used.insert(key(record.version_folder));
    // The newest line of each folder (later lines replace earlier ones).
    std::vector<gone_file_line> lines = read_gone_files(gone_files_file());
    std::unordered_map<fs::path::string_type, const gone_file_line*> line_of;
    for (const gone_file_line& line : lines)
        line_of[key(line.version_folder)] = &line;
    for (const fs::path& folder : listed.sub_folders) {
        if (used.count(key(folder)))
            continue;
        auto found = line_of.find(key(folder));
        gone_file gone = described(folder, found == line_of.end() ? nullptr : found->second);
        if (gone.versions > 0)
            result.files.push_back(std::move(gone));
    }
    std::sort(result.files.begin(), result.files.end(), [](const gone_file& a, const gone_file& b) {
        return a.name.native() != b.name.native() ? a.name.native() < b.name.native()
                                                  : a.version_folder.native() < b.version_folder.native();
    });
    return result;
}

std::string why_not_monitored_again(const core& list, const gone_file& gone)
{
    std::string refused = why_not_monitored_at(list, gone);
    if (!refused.empty())
        return refused;
    fs::file_type there = type_at(gone.path);
    if (there == fs::file_not_found)
        return "There is no file at " + quoted(gone.path) + " now.";
    if (there != fs::regular_file)
        return "What is at " + quoted(gone.path) + " now is not a file.";
    return std::string();
}

void monitor_again(core& list, const gone_file& gone)
{
    std::string refused = why_not_monitored_again(list, gone);
    if (!refused.empty())
        throw std::runtime_error(refused);
    monitor_in_its_folder(list, gone.path);
}

std::string why_not_restored_to_old_place(const core& list, const gone_file& gone)
{
    std::string refused = why_not_monitored_at(list, gone);
    if (!refused.empty())
        return refused;
    if (type_at(gone.path) != fs::file_not_found)
        return "Something is at " + quoted(gone.path) + " now: it is never replaced.";
    if (type_at(gone.path.parent_path()) != fs::directory_file)
        return "The folder " + quoted(gone.path.parent_path()) + " is not there any more.";
    return std::string();
}

void restore_to_old_place(core& list, const gone_file& gone, const version_entry& version)
{
    std::string refused = why_not_restored_to_old_place(list, gone);
    if (!refused.empty())
        throw std::runtime_error(refused);
    if (type_at(version.file) != fs::regular_file)
        throw std::runtime_error(quoted(version.file) + " is not a version Orlendax can put back.");
    put_at_free_place(version.file, gone.path);
    try {
        monitor_in_its_folder(list, gone.path);
    } catch (const std::exception& error) {
        throw std::runtime_error("it was put back, but could not be monitored again: " + reason_of(error) +
                                 " Use Monitor Again once that is mended.");
    }
}
