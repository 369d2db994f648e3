// The rule for reading a version number out of a path, written out by hand
// so the fuzz targets can hold the regular expressions to it: in the last
// component of the path, a run of digits, ")", any number of spaces, at most
// one byte that ends no line, then word characters up to the end: ASCII
// letters, digits and '_', and letters and digits of other scripts spelt in
// valid UTF-8 (a byte that is not valid UTF-8 is no word character). The
// leftmost such run is the number; it counts when it fits a signed 32-bit
// integer.
#pragma once

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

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

// The bytes a letter or digit outside ASCII takes at `at`, spelt in the
// shortest UTF-8 form; 0 when there is none.
inline size_t non_ascii_word_at(const std::string& text, size_t at)
{
    auto byte = [&](size_t n) { return static_cast<unsigned char>(text[n]); };
    size_t length = 0;
    char32_t value = 0;
    if (byte(at) >= 0xC2 && byte(at) <= 0xDF)
        length = 2, value = byte(at) & 0x1F;
    else if (byte(at) >= 0xE0 && byte(at) <= 0xEF)
        length = 3, value = byte(at) & 0x0F;
    else if (byte(at) >= 0xF0 && byte(at) <= 0xF4)
        length = 4, value = byte(at) & 0x07;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t n = 1; n < length; ++n) {
        if (byte(at + n) < 0x80 || byte(at + n) > 0xBF)
            return 0;
        value = value << 6 | (byte(at + n) & 0x3F);
    }
    bool shortest = (length == 3 && value >= 0x800) || (length == 4 && value >= 0x10000) || length == 2;
    bool scalar = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    return shortest && scalar && is_letter_or_digit(value) ? length : 0;
}

inline bool word_characters_from(const std::string& text, size_t at)
{
    while (at < text.size()) {
        if (is_word(text[at])) {
            ++at;
            continue;
        }
        size_t length = non_ascii_word_at(text, at);
        if (length == 0)
            return false;
        at += length;
    }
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
