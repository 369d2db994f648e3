/*
 * Checks the program's own text diff against the system's diff command on generated pairs of
 * texts. For each pair, check_corpus makes random lines, edits a copy, writes both to disk for
 * diff and hands the same bytes to diff_texts. Both answers are reduced to sets of removed and
 * added line numbers. Equal sets agree; unequal ones still pass as another choice if they are as
 * small and leave the same common lines.
 */
#include "text_diff_corpus.h"

#include "names.h"
#include "text_diff.h"

#include <boost/filesystem/fstream.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// Lines drawn from a few words, so that many lines repeat, as in real
// texts (and as where a diff has choices to make).
std::string random_line(std::mt19937& random)
{
    static const char* const words[] = {"alpha", "beta", "gamma", "{", "}", "return x;", "", "  if (a)", "end"};
    // The upper bound is the last index of `words`, so it must follow the table's length.
    std::uniform_int_distribution<int> pick(0, 8);
    std::uniform_int_distribution<int> kind(0, 99);
    int k = kind(random);
    // Out of 100 draws, about 10 give a blank line, 2 a long one, 2 raw bytes and 86 a word with a
    // number.
    if (k < 10)
        return "";  // a blank line
    if (k < 12)
        return std::string(3000 + random() % 3000, 'L');  // a long line
    // The length 9 takes in the literal's closing zero byte, so these lines hold a NUL as well.
    if (k < 14)
        return std::string("bin\x01\x02\xFF\xFE\x7F", 9);
    std::string line = words[pick(random)];
    line += " " + std::to_string(random() % 20);
    return line;
}

// Applies `changes` random edits one after another to a copy. Edits can hit the same line or undo
// each other, so the texts may differ in fewer places than that, or not at all.
lines changed(const lines& base, std::mt19937& random, int changes)
{
    lines out = base;
    for (int n = 0; n < changes; ++n) {
        if (out.empty()) {
            out.push_back(random_line(random));
            continue;
        }
        size_t at = random() % out.size();
        switch (random() % 6) {
        case 0: out.insert(out.begin() + static_cast<long>(at), random_line(random)); break;
        case 1: out.erase(out.begin() + static_cast<long>(at)); break;
        case 2: out[at] = random_line(random); break;
        case 3: out.insert(out.begin() + static_cast<long>(at), ""); break;
        case 4: {
            // A block of up to five lines moved elsewhere.
            size_t length = std::min<size_t>(1 + random() % 5, out.size() - at);
            lines block(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + length));
            out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + length));
            // Drawn after the erase, from 0 up to and including the new size, so the block can
            // also land at the end. With 3 lines, at 1 and length 2, one line is left and `to` is
            // 0 or 1; 1 puts the block back where it was.
            size_t to = out.empty() ? 0 : random() % (out.size() + 1);
            out.insert(out.begin() + static_cast<long>(to), block.begin(), block.end());
            break;
        }
        default: out[at] += "\r"; break;  // this line ends CR LF
        }
    }
    return out;
}

// Without `final_end` the last line gets no newline: two lines a and b give "a\nb". An empty list
// gives an empty text either way.
std::string joined(const lines& text, bool final_end)
{
    std::string out;
    for (size_t n = 0; n < text.size(); ++n) {
        out += text[n];
        if (n + 1 < text.size() || final_end)
            out += '\n';
    }
    return out;
}

void write(const fs::path& file, const std::string& bytes)
{
    fs::ofstream out(system_path(file), std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct line_sets {
    std::set<int> removed;  // line numbers of the first text
    std::set<int> added;    // of the second
};

// Both ends count: "3,4" adds 3 and 4, while "7" adds just 7.
void add_range(std::set<int>& to, const std::string& range)
{
    size_t comma = range.find(',');
    int first = std::stoi(range.substr(0, comma));
    int last = comma == std::string::npos ? first : std::stoi(range.substr(comma + 1));
    for (int n = first; n <= last; ++n)
        to.insert(n);
}

// What "diff a b" finds, from its normal output's command lines
// ("3,4c3", "7a8", "10d9").
line_sets diff_program(const fs::path& a, const fs::path& b)
{
    line_sets sets;
    // -a makes diff compare line by line even though some lines hold NUL bytes, which would
    // otherwise make it treat the files as binary. The single quotes require paths without a
    // single quote in them.
    std::string command = "diff -a '" + a.string() + "' '" + b.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return sets;
    std::string output;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Only command lines start with a digit; the text lines diff prints start with <, >, - or
        // a backslash.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        size_t op = line.find_first_of("acd");
        std::string left = line.substr(0, op);
        std::string right = line.substr(op + 1);
        // For "7a8" the 7 only says where the line goes in, so nothing is removed and 8 is added.
        // "10d9" is the reverse, and "3,4c3" removes 3 and 4 and adds 3.
        if (line[op] != 'a')
            add_range(sets.removed, left);
        if (line[op] != 'd')
            add_range(sets.added, right);
    }
    return sets;
}

// The lines with their ends, as both programs compare them.
lines split(const std::string& text)
{
    // Keeping the newline makes a last line without one differ from the same words with one:
    // "a\nb" gives "a\n" and "b".
    lines out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, next - at));
        at = next;
    }
    return out;
}

// Whether the lines left of the first text, once `sets` are taken away,
// are those left of the second, in order.
bool keeps_the_same_lines(const std::string& a, const std::string& b, const line_sets& sets)
{
    lines left = split(a);
    lines right = split(b);
    lines kept_left;
    lines kept_right;
    for (size_t n = 0; n < left.size(); ++n) {
        // The sets count lines from 1, the vectors from 0.
        if (sets.removed.count(static_cast<int>(n + 1)) == 0)
            kept_left.push_back(left[n]);
    }
    for (size_t n = 0; n < right.size(); ++n) {
        if (sets.added.count(static_cast<int>(n + 1)) == 0)
            kept_right.push_back(right[n]);
    }
    return kept_left == kept_right;
}

line_sets ours(const std::string& a, const std::string& b)
{
    line_sets sets;
    // A changed row pairs a left line with a right one, so it counts as both a removal and an
    // addition, as diff's c command does.
    for (const diff_row& row : diff_texts(a, b).rows) {
        if (row.change == line_change::removed || row.change == line_change::changed)
            sets.removed.insert(row.left_line);
        if (row.change == line_change::added || row.change == line_change::changed)
            sets.added.insert(row.right_line);
    }
    return sets;
}

}  // namespace

corpus_result check_corpus(const fs::path& folder, unsigned seed, int pairs, int line_count)
{
    corpus_result result;
    const fs::path a = folder / "left.txt";
    const fs::path b = folder / "right.txt";
    for (int n = 0; n < pairs; ++n) {
        // Each pair has its own generator, so a failing one can be made again alone: pass the
        // reported seed with pairs 1 and the same line_count.
        std::mt19937 random(seed + static_cast<unsigned>(n));
        lines base;
        for (int line = 0; line < line_count; ++line)
            base.push_back(random_line(random));
        lines other = changed(base, random, 1 + static_cast<int>(random() % 12));
        // About one text in four lacks its final newline, drawn separately for each side.
        std::string left = joined(base, random() % 4 != 0);
        std::string right = joined(other, random() % 4 != 0);
        write(a, left);
        write(b, right);
        line_sets theirs = diff_program(a, b);
        line_sets mine = ours(left, right);
        ++result.pairs;
        if (theirs.removed == mine.removed && theirs.added == mine.added)
            continue;
        // Repeated lines allow several equally short answers: going from two equal lines to one,
        // either may be the one removed. Equal sizes alone prove nothing, so the lines left over
        // must match too.
        const bool as_few = theirs.removed.size() == mine.removed.size() && theirs.added.size() == mine.added.size();
        if (as_few && keeps_the_same_lines(left, right, mine)) {
            ++result.other_choices;
            continue;
        }
        {
            // Only the first mismatch is described; later ones are just counted.
            if (result.mismatches == 0)
                result.first_mismatch = "seed " + std::to_string(seed + static_cast<unsigned>(n)) + ": diff removes " +
                                        std::to_string(theirs.removed.size()) + " and adds " +
                                        std::to_string(theirs.added.size()) + " lines, the compare window " +
                                        std::to_string(mine.removed.size()) + " and " +
                                        std::to_string(mine.added.size());
            ++result.mismatches;
        }
    }
    return result;
}
