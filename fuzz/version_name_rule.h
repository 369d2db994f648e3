// The rule for reading a version number out of a path, written out by hand
// so the fuzz targets can hold the regular expressions to it: in the last
// component of the path, a run of digits, ")", any number of spaces, at most
// one character that ends no line, then letters, digits or '_' up to the
// end. The leftmost such run is the number; it counts when it fits a signed
// 32-bit integer.
#pragma once

#include <cstdint>
#include <string>

namespace name_rule {

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_word(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool word_characters_from(const std::string& text, size_t at)
{
    for (; at < text.size(); ++at)
        if (!is_word(text[at]))
            return false;
    return true;
}

// Spaces, at most one character other than a line end, word characters.
inline bool ends_a_version_name(const std::string& text, size_t at)
{
    for (;; ++at) {
        if (word_characters_from(text, at))
            return true;
        if (at < text.size() && text[at] != '\n' && text[at] != '\r' && word_characters_from(text, at + 1))
            return true;
        if (at >= text.size() || text[at] != ' ')
            return false;
    }
}

struct found_number {
    bool found = false;
    size_t begin = 0;  // the first digit
    size_t end = 0;    // the ")" after the last digit
};

inline found_number find_number(const std::string& text)
{
    size_t separator = text.rfind('/');
    for (size_t begin = separator == std::string::npos ? 0 : separator + 1; begin < text.size(); ++begin) {
        if (!is_digit(text[begin]))
            continue;
        size_t end = begin;
        while (end < text.size() && is_digit(text[end]))
            ++end;
        if (end < text.size() && text[end] == ')' && ends_a_version_name(text, end + 1))
            return {true, begin, end};
    }
    return {};
}

// The number's value, when it fits a signed 32-bit integer.
inline bool value_of(const std::string& text, const found_number& number, std::int32_t& value)
{
    if (!number.found)
        return false;
    std::int64_t sum = 0;
    for (size_t at = number.begin; at < number.end; ++at) {
        sum = sum * 10 + (text[at] - '0');
        if (sum > INT32_MAX)
            return false;
    }
    value = static_cast<std::int32_t>(sum);
    return true;
}

}  // namespace name_rule
