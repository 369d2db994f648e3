// The text of the three store files, made and read without touching the disk.
#include "store_format.h"

#include "names.h"

#include <boost/io/quoted.hpp>
#include <boost/lexical_cast.hpp>

#include <sstream>
#include <utility>

namespace {

// One line of each store file, for one record.
std::string path_line(const monitored_file& record)
{
    return store_text(record.path);
}

std::string count_line(const monitored_file& record)
{
    return std::to_string(record.version_count);
}

using line_of = std::string (*)(const monitored_file&);

std::string join_lines(const std::vector<monitored_file>& records, line_of field)
{
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            text += store_line_end;
        text += field(records.at(i));
    }
    return text;
}

// Whether join_lines(records, field) would give `text`, without making it:
// every Refresh asks this of thousands of lines, and building them anew
// each time costs more than all the rest of an unchanged Refresh's work
// but its looks at the disk.
bool joins_to(const std::string& text, const std::vector<monitored_file>& records, line_of field)
{
    const std::string line_end = store_line_end;
    size_t at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            if (text.compare(at, line_end.size(), line_end) != 0)
                return false;
            at += line_end.size();
        }
        std::string line = field(records[i]);
        // Equal only when the whole line is there, so `at` never passes the end.
        if (text.compare(at, line.size(), line) != 0)
            return false;
        at += line.size();
    }
    return at == text.size();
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
    return join_lines(records, path_line);
}

std::string format_counts(const std::vector<monitored_file>& records)
{
    return join_lines(records, count_line);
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

bool is_paths_text_of(const std::string& text, const std::vector<monitored_file>& records)
{
    return joins_to(text, records, path_line);
}

bool is_counts_text_of(const std::string& text, const std::vector<monitored_file>& records)
{
    return joins_to(text, records, count_line);
}
