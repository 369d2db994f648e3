#include "store_targets.h"

#include "store_files.h"
#include "store_format.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The rule, written out on its own: skip white space; a double quote starts
// a quoted value that runs to the next unescaped double quote or the end,
// '&' making the next character literal; anything else starts a word that
// runs to the next white space.
std::string extract(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    std::string value;
    if (at == text.size())
        return value;
    if (text[at] != '"') {
        while (at < text.size() && !is_space(text[at]))
            value += text[at++];
        return value;
    }
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '&') {
            if (++at == text.size())
                break;
            value += text[at];
        } else if (c == '"') {
            break;
        } else {
            value += c;
        }
    }
    return value;
}

void require(bool promise, const std::string& what)
{
    if (!promise)
        throw fuzz_finding(what);
}

}  // namespace

void fuzz_home_folder(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fs::path read = parse_home_folder(text);
    require(read.string() == extract(text),
            "parse_home_folder read \"" + read.string() + "\", the rule gives \"" + extract(text) + "\"");
    std::string written = format_home_folder(read);
    require(parse_home_folder(written) == read, "\"" + read.string() + "\" does not survive being written as " + written);
}
