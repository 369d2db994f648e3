// The settings file: one "name = value" line per setting. A line this
// version does not know is left alone, and kept when the file is written
// again, since a later version of the program may have written it.
#include "settings.h"

#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "text_lines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const automatic_name = "keep_versions_automatically";
const char* const history_size_name = "history_window_size";
const char* const history_columns_name = "history_column_widths";
const char* const compare_command_name = "compare_command";
const char* const thin_out_name = "thin_out_older_versions";
const char* const none_older_name = "none_older_than_days";
const char* const per_file_name = "most_versions_per_file";
const char* const total_name = "most_space_for_versions";

const char* const known_names[] = {automatic_name,  history_size_name, history_columns_name, compare_command_name,
                                   thin_out_name,   none_older_name,   per_file_name,        total_name};

bool is_known_name(const std::string& name)
{
    for (const char* known : known_names)
        if (name == known)
            return true;
    return false;
}

const char* const units[] = {"TB", "GB", "MB"};

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A file saved by an editor that marks UTF-8 starts with its mark.
std::vector<std::string> lines_of(const std::string& text)
{
    return text_lines(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
}

struct setting_line {
    std::string name;
    std::string value;
};

// The name and value of a "name = value" line; none for anything else.
std::optional<setting_line> parse_line(const std::string& line)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    setting_line parsed{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))};
    if (parsed.name.empty())
        return std::nullopt;
    return parsed;
}

std::optional<bool> yes_or_no(const std::string& value)
{
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return std::nullopt;
}

// Whole numbers from 1 to 100000 between `separator`s ("540x400",
// "190,190,100"); none when any part is something else.
std::optional<std::vector<int>> sizes(const std::string& value, char separator)
{
    std::vector<int> numbers;
    size_t at = 0;
    while (at <= value.size()) {
        size_t end = value.find(separator, at);
        if (end == std::string::npos)
            end = value.size();
        std::string part = trimmed(value.substr(at, end - at));
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        int number = std::stoi(part);
        if (number < 1 || number > 100000)
            return std::nullopt;
        numbers.push_back(number);
        at = end + 1;
    }
    return numbers;
}

std::string joined(const std::vector<int>& numbers, const char* separator)
{
    std::string text;
    for (int number : numbers)
        text += (text.empty() ? "" : separator) + std::to_string(number);
    return text;
}

bool take_history_size(const std::string& value, program_settings& settings)
{
    std::optional<std::vector<int>> numbers = sizes(value, 'x');
    if (!numbers || numbers->size() != 2)
        return false;
    settings.history_width = (*numbers)[0];
    settings.history_height = (*numbers)[1];
    return true;
}

bool take_history_columns(const std::string& value, program_settings& settings)
{
    std::optional<std::vector<int>> numbers = sizes(value, ',');
    if (!numbers)
        return false;
    settings.history_column_widths = *numbers;
    return true;
}

// A whole number from 1 to `most`; "off" is 0.
std::optional<std::uint64_t> count_or_off(const std::string& value, std::uint64_t most)
{
    if (value == "off")
        return 0;
    if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t number = std::stoull(value);
    if (number == 0 || number > most)
        return std::nullopt;
    return number;
}

// "off", or a whole number and a unit ("20 GB").
std::optional<std::uint64_t> space_or_off(const std::string& value)
{
    if (value == "off")
        return 0;
    size_t blank = value.find(' ');
    if (blank == std::string::npos)
        return count_or_off(value, 1ull << 60);  // bytes
    std::uint64_t unit = bytes_of_unit(trimmed(value.substr(blank + 1)));
    std::optional<std::uint64_t> number = count_or_off(value.substr(0, blank), (1ull << 20));
    if (unit == 0 || !number || *number == 0)
        return std::nullopt;
    return *number * unit;
}

bool take_value(const setting_line& line, program_settings& settings)
{
    retention_choice& retention = settings.retention;
    if (line.name == automatic_name || line.name == thin_out_name) {
        std::optional<bool> value = yes_or_no(line.value);
        if (value)
            (line.name == automatic_name ? settings.keep_versions_automatically : retention.thin_out) = *value;
        return value.has_value();
    }
    if (line.name == none_older_name || line.name == per_file_name) {
        std::optional<std::uint64_t> value = count_or_off(line.value, 1'000'000);
        if (value)
            (line.name == none_older_name ? retention.none_older_than_days : retention.most_versions_per_file) =
                static_cast<std::int32_t>(*value);
        return value.has_value();
    }
    std::optional<std::uint64_t> value = space_or_off(line.value);
    if (value)
        retention.most_bytes_total = *value;
    return value.has_value();
}

// Takes one line into `settings`; false when it is a line the program
// cannot take. A line naming a setting it does not know is no fault.
bool take_line(const std::string& line, program_settings& settings)
{
    if (trimmed(line).empty())
        return true;
    std::optional<setting_line> parsed = parse_line(line);
    if (!parsed)
        return false;
    if (!is_known_name(parsed->name))
        return true;
    if (parsed->name == history_size_name)
        return take_history_size(parsed->value, settings);
    if (parsed->name == history_columns_name)
        return take_history_columns(parsed->value, settings);
    if (parsed->name == compare_command_name) {
        settings.compare_command = parsed->value;
        return true;
    }
    return take_value(*parsed, settings);
}

std::string count_text(std::int32_t count)
{
    return count > 0 ? std::to_string(count) : "off";
}

// The retention lines, only those that differ from the default: a file of
// someone who never chose any reads as before.
std::string retention_lines(const retention_choice& retention)
{
    std::string text;
    if (retention.thin_out)
        text += std::string(thin_out_name) + " = yes\n";
    if (retention.none_older_than_days > 0)
        text += std::string(none_older_name) + " = " + count_text(retention.none_older_than_days) + "\n";
    if (retention.most_versions_per_file > 0)
        text += std::string(per_file_name) + " = " + count_text(retention.most_versions_per_file) + "\n";
    if (retention.most_bytes_total > 0)
        text += std::string(total_name) + " = " + space_with_unit(retention.most_bytes_total) + "\n";
    return text;
}

void tell_lines_not_taken(const fs::path& file, const std::vector<std::string>& lines)
{
    std::string text = "The settings file " + quoted(file) + " holds " +
                       (lines.size() == 1 ? "a line" : std::to_string(lines.size()) + " lines") +
                       " Orlendax cannot take:";
    for (const std::string& line : lines)
        text += "\n" + quoted(line);
    text += "\nOrlendax has read the rest of the file; what " + std::string(lines.size() == 1 ? "it" : "they") +
            " would set keeps its default value, or the one another line gives.";
    notices().error(text);
}

// The lines of a file already there that name settings this version does
// not know: kept as they are when it writes the file again.
std::vector<std::string> lines_of_other_settings(const fs::path& file)
{
    std::vector<std::string> kept;
    try {
        for (const std::string& line : lines_of(disk().read_file(file))) {
            std::optional<setting_line> parsed = parse_line(line);
            if (parsed && !is_known_name(parsed->name))
                kept.push_back(trimmed(line));
        }
    } catch (const fs::filesystem_error&) {
        // Nothing there to keep, or nothing that can be read: the settings
        // this version knows are written all the same.
    }
    return kept;
}

}  // namespace

std::uint64_t bytes_of_unit(const std::string& unit)
{
    std::uint64_t bytes = 1ull << 40;
    for (const char* known : units) {
        if (unit == known)
            return bytes;
        bytes >>= 10;
    }
    return 0;
}

std::string space_with_unit(std::uint64_t bytes)
{
    for (const char* unit : units) {
        std::uint64_t size = bytes_of_unit(unit);
        if (bytes >= size && bytes % size == 0)
            return std::to_string(bytes / size) + " " + unit;
    }
    return std::to_string(bytes);
}

fs::path settings_file()
{
    return data_folder / "settings.txt";
}

program_settings load_settings(const fs::path& file)
{
    program_settings settings;
    std::string text;
    try {
        text = disk().read_file(file);
    } catch (const fs::filesystem_error& error) {
        if (!is_not_found(error.code()))
            notices().error("Could not read the settings of Orlendax: " +
                            describe(step_error("reading", error)) + "\nOrlendax goes on with its default settings.");
        return settings;
    }
    std::vector<std::string> not_taken;
    for (const std::string& line : lines_of(text)) {
        if (!take_line(line, settings))
            not_taken.push_back(trimmed(line));
    }
    if (!not_taken.empty())
        tell_lines_not_taken(file, not_taken);
    return settings;
}

void save_settings(const fs::path& file, const program_settings& settings)
{
    std::string text =
        std::string(automatic_name) + " = " + (settings.keep_versions_automatically ? "yes" : "no") + "\n" +
        retention_lines(settings.retention);
    if (settings.history_width > 0 && settings.history_height > 0)
        text += std::string(history_size_name) + " = " +
                joined({settings.history_width, settings.history_height}, "x") + "\n";
    // One line: a command with a line end in it could not be read back.
    if (!settings.compare_command.empty() && settings.compare_command.find_first_of("\r\n") == std::string::npos)
        text += std::string(compare_command_name) + " = " + trimmed(settings.compare_command) + "\n";
    if (!settings.history_column_widths.empty())
        text += std::string(history_columns_name) + " = " + joined(settings.history_column_widths, ",") + "\n";
    for (const std::string& line : lines_of_other_settings(file))
        text += line + "\n";
    during("saving the settings to", [&] { write_into_place(file, text); });
}
