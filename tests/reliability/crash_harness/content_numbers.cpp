/*
 * Builds numbered texts and recognises them by rebuilding: a text passes only if it equals what
 * its own number generates.
 */
#include "content_numbers.h"

#include <cstdlib>

namespace crash_harness {

std::string content_text(std::int64_t id)
{
    std::string number = std::to_string(id);
    std::string text = "content #" + number + "\n";
    for (std::int64_t line = 0; line <= id % 8; ++line)
        text += "line " + std::to_string(line) + " of content #" + number + "\n";
    return text;
}

bool content_number(const std::string& text, std::int64_t& id)
{
    const std::string head = "content #";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    id = std::strtoll(text.c_str() + head.size(), nullptr, 10);
    // strtoll tolerates blanks and missing digits; the full comparison rejects them.
    return id >= 0 && text == content_text(id);
}

}  // namespace crash_harness
