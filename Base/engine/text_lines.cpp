/*
 * Cuts text into lines in one pass; a final line end adds no empty last line.
 */
#include "text_lines.h"

std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // After an unended last line this is size + 1, which still ends the loop.
        at = end + 1;
    }
    return lines;
}
