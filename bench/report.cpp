/*
 * Turns collected measurements into aligned Markdown tables. The table methods group results by
 * workload, reduce each contender's rounds to medians and ratios, and format them as text cells;
 * print_markdown then sizes the columns and writes the rows. Missing data travels as NaN or an
 * empty vector and ends up as "-" in a cell, so callers need no special case for a contender that
 * was not run.
 */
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

// "median [min-max]" of the values, or the one value.
std::string format_spread(const std::vector<double>& values, unit kind)
{
    if (values.empty())
        return "-";
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::string text = format_value(median(values), kind);
    if (values.size() > 1)
        text += " [" + format_value(*low, kind) + "-" + format_value(*high, kind) + "]";
    return text;
}

// Shows the median of the per-round ratios, which can differ from the ratio of the two medians
// shown beside it. Ours {2, 9} against {1, 3} gives ratios 2 and 3, printed as "2.50 [2.00-3.00]".
std::string format_ratio_spread(const std::vector<double>& ours, const std::vector<double>& other)
{
    std::vector<double> each = ratios(ours, other);
    if (each.empty())
        return "-";
    auto [low, high] = std::minmax_element(each.begin(), each.end());
    char text[64];
    if (each.size() > 1)
        std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", median(each), *low, *high);
    else
        std::snprintf(text, sizeof text, "%.2f", each.front());
    return text;
}

// Solves large / small = (large_files / small_files)^k for k. Going from 2 s at 100 files to 20 s
// at 1000 gives log 10 / log 10 = "1.00"; reaching only 8 s gives log 4 / log 10 = "0.60". The
// guards keep out logarithms of zero or less and the division by log 1 when both sizes are equal.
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

// The first row is the header and must exist. It fixes the number of columns, so no later row may
// have more cells than it.
void print_markdown(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    print_row(out, rows.front(), widths);
    out << "|";
    // The extra two dashes cover the space print_row puts on either side of a cell.
    for (size_t width : widths)
        out << std::string(width + 2, '-') << "|";
    out << "\n";
    for (size_t r = 1; r < rows.size(); ++r)
        print_row(out, rows[r], widths);
}

}  // namespace

// Works on its own copy, since sorting the caller's vector would destroy the round order that
// ratios pairs by. An even count averages the middle two: {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return not_measured;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& other)
{
    std::vector<double> each;
    if (ours.empty() || other.empty())
        return each;
    // With unequal counts the rounds cannot be paired, so a single ratio of the medians stands in
    // for them.
    if (ours.size() != other.size()) {
        each.push_back(median(ours) / median(other));
        return each;
    }
    // A round where the other side measured zero is dropped, so the result can be shorter than the
    // input, or even empty.
    for (size_t i = 0; i < ours.size(); ++i)
        if (other[i] > 0)
            each.push_back(ours[i] / other[i]);
    return each;
}

// Names come out in the order they were first added, which sets the row order of both tables.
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
        {"workload", "size", "ours", "baseline", "ratio", "peer", "ratio"}};
    // Scanning all results once per name brings a workload's rows together even if they were added
    // interleaved.
    for (const std::string& name : workloads()) {
        for (const measurement& m : results_) {
            if (m.workload != name)
                continue;
            rows.push_back({m.workload, std::to_string(m.files), format_spread(m.ours, m.kind),
                            format_spread(m.baseline, m.kind), format_ratio_spread(m.ours, m.baseline),
                            format_spread(m.peer, m.kind), format_ratio_spread(m.ours, m.peer)});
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
    // An exponent needs two different sizes, so with fewer nothing is printed, not even the
    // header.
    if (sizes.size() < 2)
        return;

    std::vector<std::string> header = {"workload"};
    for (int files : sizes)
        header.push_back("ours per unit, " + std::to_string(files));
    header.push_back("ours k");
    header.push_back("baseline k");
    header.push_back("peer k");
    std::vector<std::vector<std::string>> rows = {header};

    for (const std::string& name : workloads()) {
        // Sorted by size, so the first and last entries are the smallest and largest this workload
        // has. A repeated size keeps the measurement added last.
        std::map<int, measurement> by_size;
        for (const measurement& m : results_)
            if (m.workload == name)
                by_size[m.files] = m;
        if (by_size.size() < 2)
            continue;
        std::vector<std::string> row = {name};
        for (int files : sizes) {
            auto found = by_size.find(files);
            // A size this workload lacks still gets a cell, which keeps the columns in line with
            // the header.
            row.push_back(found == by_size.end() ? "-"
                                                 : format_value(median(found->second.ours) / files,
                                                                found->second.kind));
        }
        const measurement& small = by_size.begin()->second;
        const measurement& large = by_size.rbegin()->second;
        // The member pointer lets one lambda serve all three contenders; one without values has a
        // NaN median and shows "-".
        auto exponent = [&](const std::vector<double> measurement::*values) {
            return format_exponent(median(small.*values), median(large.*values), small.files, large.files);
        };
        row.push_back(exponent(&measurement::ours));
        row.push_back(exponent(&measurement::baseline));
        row.push_back(exponent(&measurement::peer));
        rows.push_back(row);
    }
    print_markdown(out, rows);
}

void report::print_notes(std::ostream& out) const
{
    for (const std::string& line : notes_)
        out << "- " << line << "\n";
}
