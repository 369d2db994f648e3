#include "store_files.h"

#include "notices.h"

#include <boost/io/quoted.hpp>
#include <boost/lexical_cast.hpp>

#include <sstream>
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

// For clean-up after a failure, where a second error must not hide the first.
bool surely_absent(const fs::path& path)
{
    try {
        return !exists_on_disk(path);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

std::string join_lines(const std::vector<monitored_file>& records,
                       std::string (*field)(const monitored_file&))
{
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            text += store_line_end;
        text += field(records.at(i));
    }
    return text;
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

void write_catalogue_files()
{
    const std::vector<monitored_file>& records = catalogue->files;
    disk().create_directories(data_folder);
    disk().write_file(pending_paths(), format_paths(records));
    disk().write_file(pending_counts(), format_counts(records));
    disk().write_file(commit_marker(), "");
    disk().sync_folder(data_folder);
    disk().rename_replace(pending_paths(), file_path_db);
    disk().rename_replace(pending_counts(), total_versions_db);
    disk().sync_folder(data_folder);
    disk().remove(commit_marker());
    disk().sync_folder(data_folder);
}

std::int32_t count_from_folder(const monitored_file& record)
{
    try {
        return count_versions_in_folder(record.version_folder);
    } catch (const fs::filesystem_error& error) {
        notices().error(describe_failure("Could not count the versions in", error));
        return 0;
    }
}

void load_record(const std::string& stored_path, const std::vector<std::string>& count_lines, size_t line)
{
    try {
        catalogue->add_file(path_from_store_text(stored_path));
    } catch (const fs::filesystem_error& error) {
        notices().error(describe_failure("Could not monitor", error) +
                        "\nThe file has been removed from the monitored list but its version files "
                        "would still exist in the Orlendax folder");
        return;
    }
    monitored_file& record = catalogue->files.back();
    if (line < count_lines.size() && parse_count(count_lines[line], record.version_count))
        return;
    record.version_count = count_from_folder(record);
    std::string found = line < count_lines.size() ? "\"" + count_lines[line] + "\"" : "no line";
    notices().error("The number of versions of \"" + stored_path + "\" could not be read from \"" +
                    total_versions_db.string() + "\" (line " + std::to_string(line + 1) + ": " + found +
                    "); it was counted from its version folder instead: " +
                    std::to_string(record.version_count) + ".");
}

}  // namespace

std::string format_home_folder(const fs::path& versions_folder)
{
    std::ostringstream out;
    out << boost::io::quoted(store_text(versions_folder), '&');
    return out.str();
}

fs::path parse_home_folder(const std::string& text)
{
    std::istringstream in(text);
    std::string versions_folder;
    in >> boost::io::quoted(versions_folder, '&');
    return path_from_store_text(versions_folder);
}

std::string format_paths(const std::vector<monitored_file>& records)
{
    return join_lines(records, [](const monitored_file& r) { return store_text(r.path); });
}

std::string format_counts(const std::vector<monitored_file>& records)
{
    return join_lines(records, [](const monitored_file& r) { return std::to_string(r.version_count); });
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

bool parse_count(const std::string& line, std::int32_t& count)
{
    return boost::conversion::try_lexical_convert(line, count);
}

void write_home_folder()
{
    disk().create_directories(data_folder);
    write_into_place(homefolder_db, format_home_folder(home_folder));
}

void read_home_folder()
{
    std::string text;
    try {
        text = disk().read_file(homefolder_db);
    } catch (const fs::filesystem_error&) {
        // An unreadable file names no folder; start-up reports the empty path.
    }
    home_folder = parse_home_folder(text);
}

bool save_catalogue()
{
    if (stored_list_unread) {
        notices().error("The list of monitored files in \"" + file_path_db.string() +
                        "\" could not be read when Orlendax started, so it is not saved over: changes made "
                        "since are not kept. Restart Orlendax once that file can be read.");
        return false;
    }
    try {
        // Pending files a failed save left are simply written over; only a
        // committed one must be finished before a new save can begin.
        roll_forward_committed_save();
        write_catalogue_files();
        return true;
    } catch (const fs::filesystem_error& error) {
        if (surely_absent(commit_marker())) {
            try {
                remove_pending_files();
            } catch (const fs::filesystem_error&) {
            }
        }
        notices().error("Could not save the list of monitored files to \"" + file_path_db.string() + "\" and \"" +
                        total_versions_db.string() + "\"; the previous list is kept. " +
                        describe_failure("The step that failed:", error));
        return false;
    }
}

void finish_interrupted_save()
{
    if (!roll_forward_committed_save())
        remove_pending_files();
    boost::system::error_code unknown;
    if (fs::is_directory(data_folder, unknown))
        remove_stale_temporaries(data_folder);
}

void load_catalogue()
{
    stored_list_unread = false;
    std::string paths_text;
    try {
        paths_text = disk().read_file(committed_copy(file_path_db, pending_paths()));
    } catch (const fs::filesystem_error& error) {
        stored_list_unread = true;
        notices().error(describe_failure("Could not read the list of monitored files", error) +
                        "\nIt is kept as it is: Orlendax will not save over it until it has been read.");
        return;
    }
    std::string counts_text;
    try {
        counts_text = disk().read_file(committed_copy(total_versions_db, pending_counts()));
    } catch (const fs::filesystem_error& error) {
        notices().error(describe_failure("Could not read the version counts", error));
    }
    std::vector<std::string> path_lines = split_lines(paths_text);
    std::vector<std::string> count_lines = split_lines(counts_text);
    for (size_t line = 0; line < path_lines.size(); ++line) {
        if (!path_lines[line].empty())
            load_record(path_lines[line], count_lines, line);
    }
}

void apply_exit_rule()
{
    if (!catalogue || !catalogue->files.empty() || stored_list_unread)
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
