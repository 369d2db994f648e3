#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>

std::string format_value(double value, unit kind)
{
    if (std::isnan(value))
        return "-";
    char text[32];
    if (kind == unit::mebibytes && value < 1.0)
        std::snprintf(text, sizeof text, "%.1f KiB", value * 1024);
    else if (kind == unit::mebibytes)
        std::snprintf(text, sizeof text, "%.1f MiB", value);
    else if (value < 1e-3)
        std::snprintf(text, sizeof text, "%.0f us", value * 1e6);
    else if (value < 1.0)
        std::snprintf(text, sizeof text, "%.3g ms", value * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3g s", value);
    return text;
}

namespace {

std::string format_ratio(double ours, double other)
{
    if (std::isnan(ours) || std::isnan(other) || other <= 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours / other);
    return text;
}

std::string format_exponent(double small, double large, int small_files, int large_files)
{
    if (std::isnan(small) || std::isnan(large) || small <= 0 || large <= 0 || small_files == large_files)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f",
                  std::log(large / small) / std::log(static_cast<double>(large_files) / small_files));
    return text;
}

std::string padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void print_row(std::ostream& out, const std::vector<std::string>& cells, const std::vector<size_t>& widths)
{
    out << "|";
    for (size_t i = 0; i < cells.size(); ++i)
        out << " " << padded(cells[i], widths[i]) << " |";
    out << "\n";
}

void print_markdown(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    print_row(out, rows.front(), widths);
    out << "|";
    for (size_t width : widths)
        out << std::string(width + 2, '-') << "|";
    out << "\n";
    for (size_t r = 1; r < rows.size(); ++r)
        print_row(out, rows[r], widths);
}

}  // namespace

double fastest(const std::vector<double>& values)
{
    return values.empty() ? not_measured : *std::min_element(values.begin(), values.end());
}

std::vector<std::string> report::workloads() const
{
    std::vector<std::string> names;
    for (const measurement& result : results_)
        if (std::find(names.begin(), names.end(), result.workload) == names.end())
            names.push_back(result.workload);
    return names;
}

void report::print_table(std::ostream& out) const
{
    std::vector<std::vector<std::string>> rows = {
        {"workload", "files", "ours", "baseline", "ratio", "peer", "ratio"}};
    for (const std::string& name : workloads()) {
        for (const measurement& m : results_) {
            if (m.workload != name)
                continue;
            rows.push_back({m.workload, std::to_string(m.files), format_value(m.ours, m.kind),
                            format_value(m.baseline, m.kind), format_ratio(m.ours, m.baseline),
                            format_value(m.peer, m.kind), format_ratio(m.ours, m.peer)});
        }
    }
    print_markdown(out, rows);
}

void report::print_growth(std::ostream& out) const
{
    std::vector<int> sizes;
    for (const measurement& m : results_)
        if (std::find(sizes.begin(), sizes.end(), m.files) == sizes.end())
            sizes.push_back(m.files);
    std::sort(sizes.begin(), sizes.end());
    if (sizes.size() < 2)
        return;

    std::vector<std::string> header = {"workload"};
    for (int files : sizes)
        header.push_back("ours per file, " + std::to_string(files));
    header.push_back("ours k");
    header.push_back("baseline k");
    header.push_back("peer k");
    std::vector<std::vector<std::string>> rows = {header};

    for (const std::string& name : workloads()) {
        std::map<int, measurement> by_size;
        for (const measurement& m : results_)
            if (m.workload == name)
                by_size[m.files] = m;
        if (by_size.size() < 2)
            continue;
        std::vector<std::string> row = {name};
        for (int files : sizes) {
            auto found = by_size.find(files);
            row.push_back(found == by_size.end() ? "-"
                                                 : format_value(found->second.ours / files, found->second.kind));
        }
        const measurement& small = by_size.begin()->second;
        const measurement& large = by_size.rbegin()->second;
        row.push_back(format_exponent(small.ours, large.ours, small.files, large.files));
        row.push_back(format_exponent(small.baseline, large.baseline, small.files, large.files));
        row.push_back(format_exponent(small.peer, large.peer, small.files, large.files));
        rows.push_back(row);
    }
    print_markdown(out, rows);
}

void report::print_notes(std::ostream& out) const
{
    for (const std::string& line : notes_)
        out << "- " << line << "\n";
}
