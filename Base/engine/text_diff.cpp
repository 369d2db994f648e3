#include "text_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

// Each line with its line end, so that the ends count; the lines shown go
// without them.
struct split_text {
    std::vector<std::string> keys;
    std::vector<std::string> shown;
};

split_text split_lines(const std::string& text)
{
    split_text split;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        split.keys.push_back(text.substr(at, next - at));
        size_t shown_end = end == std::string::npos ? text.size() : end;
        if (shown_end > at && text[shown_end - 1] == '\r')
            --shown_end;
        split.shown.push_back(text.substr(at, shown_end - at));
        at = next;
    }
    return split;
}

// The same line is the same number on both sides: the diff compares
// numbers, not strings.
std::vector<std::int32_t> numbered(const std::vector<std::string>& lines,
                                   std::unordered_map<std::string, std::int32_t>& numbers)
{
    std::vector<std::int32_t> out;
    out.reserve(lines.size());
    for (const std::string& line : lines)
        out.push_back(numbers.emplace(line, static_cast<std::int32_t>(numbers.size())).first->second);
    return out;
}

// How alike two lines are, from 0 to 1: the share of their bytes in words
// that both have.
double likeness(const std::string& a, const std::string& b);

// Runs longer than this are paired line by line in order: pairing them by
// likeness would cost the square of their length.
const size_t longest_run_paired_by_likeness = 64;
// Lines less alike than this are a removed and an added line, not one
// changed line.
const double least_likeness = 0.4;

// The pairs (removed index, added index) of a run, in order, that make the
// most alike changed lines.
std::vector<std::pair<size_t, size_t>> alike_pairs(const std::vector<int>& removed, const std::vector<int>& added,
                                                   const text_difference& out)
{
    std::vector<std::pair<size_t, size_t>> pairs;
    const size_t r = removed.size();
    const size_t a = added.size();
    if (r > longest_run_paired_by_likeness || a > longest_run_paired_by_likeness) {
        for (size_t n = 0; n < std::min(r, a); ++n)
            pairs.emplace_back(n, n);
        return pairs;
    }
    std::vector<std::vector<double>> like(r, std::vector<double>(a, 0.0));
    for (size_t i = 0; i < r; ++i) {
        for (size_t j = 0; j < a; ++j)
            like[i][j] = likeness(out.left_lines[static_cast<size_t>(removed[i] - 1)],
                                  out.right_lines[static_cast<size_t>(added[j] - 1)]);
    }
    // best[i][j]: the most likeness pairing removed[i..] with added[j..].
    std::vector<std::vector<double>> best(r + 1, std::vector<double>(a + 1, 0.0));
    for (size_t i = r; i-- > 0;) {
        for (size_t j = a; j-- > 0;) {
            double take = like[i][j] >= least_likeness ? like[i][j] + best[i + 1][j + 1] : -1.0;
            best[i][j] = std::max({take, best[i + 1][j], best[i][j + 1]});
        }
    }
    size_t i = 0;
    size_t j = 0;
    while (i < r && j < a) {
        if (like[i][j] >= least_likeness && best[i][j] == like[i][j] + best[i + 1][j + 1]) {
            pairs.emplace_back(i++, j++);
        } else if (best[i][j] == best[i + 1][j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

// A run of removed and added lines between two same lines: the most alike
// of them, in order, are changed lines; the rest removed or added. Rows go
// in the order of both texts.
void close_run(std::vector<int>& removed, std::vector<int>& added, text_difference& out)
{
    if (removed.empty() && added.empty())
        return;
    out.change_starts.push_back(out.rows.size());
    size_t i = 0;
    size_t j = 0;
    auto rest_up_to = [&](size_t removed_end, size_t added_end) {
        for (; i < removed_end; ++i, ++out.removed)
            out.rows.push_back({line_change::removed, removed[i], 0});
        for (; j < added_end; ++j, ++out.added)
            out.rows.push_back({line_change::added, 0, added[j]});
    };
    for (const auto& [pair_removed, pair_added] : alike_pairs(removed, added, out)) {
        rest_up_to(pair_removed, pair_added);
        out.rows.push_back({line_change::changed, removed[i++], added[j++]});
        ++out.changed;
    }
    rest_up_to(removed.size(), added.size());
    removed.clear();
    added.clear();
}

enum class token_kind { word, blank, sign };

token_kind kind_of(unsigned char c)
{
    if (c == ' ' || c == '\t')
        return token_kind::blank;
    // Bytes from 0x80 are parts of letters in UTF-8: words.
    if (std::isalnum(c) || c == '_' || c >= 0x80)
        return token_kind::word;
    return token_kind::sign;
}

std::vector<text_span> tokens(const std::string& line)
{
    std::vector<text_span> out;
    size_t at = 0;
    while (at < line.size()) {
        token_kind kind = kind_of(static_cast<unsigned char>(line[at]));
        size_t end = at + 1;
        if (kind != token_kind::sign) {
            while (end < line.size() && kind_of(static_cast<unsigned char>(line[end])) == kind)
                ++end;
        }
        out.push_back({at, end});
        at = end;
    }
    return out;
}

// Next spans, or spans with only blanks between them, are one: "one two"
// reads as a change of two words, not two changes.
void add_span(std::vector<text_span>& spans, text_span span, const std::string& line)
{
    if (!spans.empty() &&
        line.find_first_not_of(" \t", spans.back().end) >= span.begin)
        spans.back().end = span.end;
    else
        spans.push_back(span);
}

double likeness(const std::string& a, const std::string& b)
{
    if (a.empty() && b.empty())
        return 1.0;
    word_difference words = diff_words(a, b);
    size_t differing = 0;
    for (const text_span& span : words.left)
        differing += span.end - span.begin;
    for (const text_span& span : words.right)
        differing += span.end - span.begin;
    return 1.0 - double(differing) / double(a.size() + b.size());
}

// Where a run of changed lines could sit at several places among equal
// lines (a blank line added among blank lines, say), moves it as a
// line-diff program does: merged with the runs next to it, as far down as
// it goes, then back up to where it meets a change on the other side. So
// the lines marked are those `diff` marks, where both are as few.
// `changed` and `other` hold a flag per line with an unchanged guard line
// before the first and after the last.
void shift_runs(std::vector<char>& changed, const std::vector<char>& other, const std::vector<std::int32_t>& lines)
{
    const long end = static_cast<long>(lines.size());
    auto is = [&](long line) -> char& { return changed[static_cast<size_t>(line + 1)]; };
    auto other_is = [&](long line) { return other[static_cast<size_t>(line + 1)] != 0; };
    auto same = [&](long a, long b) { return lines[static_cast<size_t>(a)] == lines[static_cast<size_t>(b)]; };
    long i = 0;
    long j = 0;
    for (;;) {
        while (i < end && !is(i)) {
            while (other_is(j++))
                continue;
            i++;
        }
        if (i == end)
            break;
        long start = i;
        while (is(++i))
            continue;
        while (other_is(j))
            j++;
        long run_length;
        long corresponding;
        do {
            run_length = i - start;
            while (start > 0 && same(start - 1, i - 1)) {
                is(--start) = 1;
                is(--i) = 0;
                while (is(start - 1))
                    start--;
                while (other_is(--j))
                    continue;
            }
            corresponding = other_is(j - 1) ? i : end;
            while (i != end && same(start, i)) {
                is(start++) = 0;
                is(i++) = 1;
                while (is(i))
                    i++;
                while (other_is(++j))
                    corresponding = i;
            }
        } while (run_length != i - start);
        while (corresponding < i) {
            is(--start) = 1;
            is(--i) = 0;
            while (other_is(--j))
                continue;
        }
    }
}

}  // namespace

text_difference diff_texts(const std::string& left, const std::string& right)
{
    split_text a = split_lines(left);
    split_text b = split_lines(right);
    std::unordered_map<std::string, std::int32_t> numbers;
    std::vector<std::int32_t> left_numbers = numbered(a.keys, numbers);
    std::vector<std::int32_t> right_numbers = numbered(b.keys, numbers);

    text_difference out;
    out.left_lines = std::move(a.shown);
    out.right_lines = std::move(b.shown);

    dtl::Diff<std::int32_t> diff(left_numbers, right_numbers);
    diff.onHuge();  // keeps memory low on long texts
    diff.compose();
    // A flag per line of each side, with a guard line at each end.
    std::vector<char> removed_lines(left_numbers.size() + 2, 0);
    std::vector<char> added_lines(right_numbers.size() + 2, 0);
    for (const auto& element : diff.getSes().getSequence()) {
        const dtl::elemInfo& info = element.second;
        if (info.type == dtl::SES_DELETE)
            removed_lines[static_cast<size_t>(info.beforeIdx)] = 1;
        else if (info.type == dtl::SES_ADD)
            added_lines[static_cast<size_t>(info.afterIdx)] = 1;
    }
    shift_runs(removed_lines, added_lines, left_numbers);
    shift_runs(added_lines, removed_lines, right_numbers);

    std::vector<int> removed;
    std::vector<int> added;
    size_t left_line = 1;
    size_t right_line = 1;
    while (left_line <= left_numbers.size() || right_line <= right_numbers.size()) {
        if (left_line <= left_numbers.size() && removed_lines[left_line]) {
            removed.push_back(static_cast<int>(left_line++));
        } else if (right_line <= right_numbers.size() && added_lines[right_line]) {
            added.push_back(static_cast<int>(right_line++));
        } else if (left_line > left_numbers.size() || right_line > right_numbers.size()) {
            // Cannot happen while both sides keep as many lines; if it
            // did, the lines left over are shown changed, never lost.
            if (left_line <= left_numbers.size())
                removed.push_back(static_cast<int>(left_line++));
            else
                added.push_back(static_cast<int>(right_line++));
        } else {
            close_run(removed, added, out);
            out.rows.push_back({line_change::same, static_cast<int>(left_line++), static_cast<int>(right_line++)});
        }
    }
    close_run(removed, added, out);
    return out;
}

std::string difference_summary(const text_difference& difference)
{
    if (difference.change_starts.empty())
        return "No lines differ";
    auto lines = [](int count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); };
    return lines(difference.added) + " added, " + std::to_string(difference.removed) + " removed, " +
           std::to_string(difference.changed) + " changed";
}

word_difference diff_words(const std::string& left, const std::string& right)
{
    std::vector<text_span> left_tokens = tokens(left);
    std::vector<text_span> right_tokens = tokens(right);
    std::unordered_map<std::string, std::int32_t> numbers;
    auto number = [&](const std::string& line, const std::vector<text_span>& spans) {
        std::vector<std::int32_t> out;
        for (const text_span& span : spans)
            out.push_back(numbers.emplace(line.substr(span.begin, span.end - span.begin),
                                          static_cast<std::int32_t>(numbers.size()))
                              .first->second);
        return out;
    };
    std::vector<std::int32_t> a = number(left, left_tokens);
    std::vector<std::int32_t> b = number(right, right_tokens);
    dtl::Diff<std::int32_t> diff(a, b);
    diff.compose();
    word_difference out;
    for (const auto& element : diff.getSes().getSequence()) {
        const dtl::elemInfo& info = element.second;
        if (info.type == dtl::SES_DELETE)
            add_span(out.left, left_tokens[static_cast<size_t>(info.beforeIdx - 1)], left);
        else if (info.type == dtl::SES_ADD)
            add_span(out.right, right_tokens[static_cast<size_t>(info.afterIdx - 1)], right);
    }
    return out;
}
