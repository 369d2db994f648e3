// How versions and shadow copies are named after a monitored file, and how a
// version's number is read back from its name.
#include "version_names.h"

#include "names.h"

#include <charconv>

const std::regex number_pattern(R"re(([[:d:]]+)\)\ *.?[[:w:]]*$)re",
                                std::regex::ECMAScript | std::regex::icase);

const std::regex suffix_pattern(R"re([[:d:]]+(\)\ *.?[[:w:]]*)$)re",
                                std::regex::ECMAScript | std::regex::icase);

namespace {

// ".bashrc", ".profile": the dot starts the name rather than an extension.
bool is_dot_name(const fs::path& name)
{
    const fs::path::string_type& text = name.native();
    const fs::path::value_type dot = '.';
    return text.size() > 1 && text[0] == dot && text.find(dot, 1) == text.npos;
}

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

}  // namespace

fs::path name_stem(const fs::path& file_path)
{
    fs::path name = file_path.filename();
    return is_dot_name(name) ? name : name.stem();
}

fs::path name_extension(const fs::path& file_path)
{
    fs::path name = file_path.filename();
    return is_dot_name(name) ? fs::path() : name.extension();
}

bool has_stem_of_its_own(const fs::path& file_path)
{
    fs::path stem = name_stem(file_path);
    fs::path folder = system_file_name(stem);
    return !folder.empty() && stem != "." && stem != ".." && !stem.has_root_path();
}

fs::path version_folder_for(const fs::path& versions_folder, const fs::path& file_path)
{
    return versions_folder / system_file_name(name_stem(file_path));
}

fs::path shadow_copy_for(const fs::path& version_folder, const fs::path& file_path)
{
    fs::path name = name_stem(file_path);
    name += ".~";
    return version_folder / name;
}

fs::path version_file_name(const fs::path& file_path, std::int32_t number)
{
    fs::path name = name_stem(file_path);
    name += " (Version no." + std::to_string(number) + ") ";
    name += name_extension(file_path);
    return system_file_name(name);
}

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

namespace {

size_t own_prefix_length(const fs::path& file_path)
{
    fs::path prefix = name_stem(file_path);
    prefix += " (Version no.";
    return prefix.native().size();
}

bool read_own_number(const fs::path& file_path, size_t at, const fs::path& file_name, std::int32_t& number)
{
    const fs::path::string_type& name = file_name.native();
    size_t digits_end = at;
    while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9')
        ++digits_end;
    if (digits_end == at || digits_end - at > 10)
        return false;
    std::string digits;
    for (size_t n = at; n < digits_end; ++n)
        digits += static_cast<char>(name[n]);
    std::int32_t read = 0;
    // The whole name must be the program's own: a stem that merely starts
    // alike, or leading zeros, are not.
    if (!parse_number(digits, read) || !same_file_name(version_file_name(file_path, read), file_name))
        return false;
    number = read;
    return true;
}

// The pattern needs the digits of the number right before a ")" in the
// file's own name (a match in a folder's name above is refused anyway).
bool may_carry_a_number(const fs::path& file_name)
{
    const fs::path::string_type& name = file_name.native();
    for (size_t at = name.find(')', 1); at != name.npos; at = name.find(')', at + 1))
        if (name[at - 1] >= '0' && name[at - 1] <= '9')
            return true;
    return false;
}

}  // namespace

bool read_own_version_number(const fs::path& file_path, const fs::path& version, std::int32_t& number)
{
    return read_own_number(file_path, own_prefix_length(file_path), version.filename(), number);
}

version_number_reader::version_number_reader(const fs::path& file_path)
    : file_path_(file_path), prefix_length_(own_prefix_length(file_path))
{
}

bool version_number_reader::read(const fs::path& version, std::int32_t& number) const
{
    fs::path file_name = version.filename();
    if (read_own_number(file_path_, prefix_length_, file_name, number))
        return true;
    return may_carry_a_number(file_name) && read_version_number(version.string(), number);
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
