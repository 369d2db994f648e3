// The settings file: one "name = value" line per setting. A line this
// version does not know is left alone, and kept when the file is written
// again, since a later version of the program may have written it.
#include "settings.h"

#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "program_paths.h"
#include "safe_steps.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const automatic_name = "keep_versions_automatically";
const char* const history_size_name = "history_window_size";
const char* const history_columns_name = "history_column_widths";
const char* const compare_command_name = "compare_command";

bool known_name(const std::string& name)
{
    return name == automatic_name || name == history_size_name || name == history_columns_name ||
           name == compare_command_name;
}

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // A file saved by an editor that marks UTF-8 starts with its mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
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

// Takes one line into `settings`; false when it is a line the program
// cannot take. A line naming a setting it does not know is no fault.
bool take_line(const std::string& line, program_settings& settings)
{
    if (trimmed(line).empty())
        return true;
    std::optional<setting_line> parsed = parse_line(line);
    if (!parsed)
        return false;
    if (parsed->name == history_size_name)
        return take_history_size(parsed->value, settings);
    if (parsed->name == history_columns_name)
        return take_history_columns(parsed->value, settings);
    if (parsed->name == compare_command_name) {
        settings.compare_command = parsed->value;
        return true;
    }
    if (parsed->name != automatic_name)
        return true;
    std::optional<bool> value = yes_or_no(parsed->value);
    if (!value)
        return false;
    settings.keep_versions_automatically = *value;
    return true;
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
            if (parsed && !known_name(parsed->name))
                kept.push_back(trimmed(line));
        }
    } catch (const fs::filesystem_error&) {
        // Nothing there to keep, or nothing that can be read: the settings
        // this version knows are written all the same.
    }
    return kept;
}

}  // namespace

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
        std::string(automatic_name) + " = " + (settings.keep_versions_automatically ? "yes" : "no") + "\n";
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
