// The difference between two texts, line by line (the fewest lines added
// and removed that turn one into the other), with a removed line and the
// added line in its place paired as one changed line, and the words that
// differ within a changed line. For the compare window, and the same set
// of lines as a line-diff program finds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class line_change { same, added, removed, changed };

// One row of the two texts side by side. A line number counts from 1; 0
// where that side has no line on this row.
struct diff_row {
    line_change change;
    int left_line;
    int right_line;
};

struct text_difference {
    // The lines of each text, without their line ends.
    std::vector<std::string> left_lines;
    std::vector<std::string> right_lines;
    std::vector<diff_row> rows;
    // The rows where a run of changes starts, in order: what the next and
    // previous change keys go to.
    std::vector<size_t> change_starts;
    int added = 0;
    int removed = 0;
    int changed = 0;
};

// Lines end at "\n"; a "\r" before it belongs to the line, so a line that
// ends "\r\n" differs from one that ends "\n", and a last line without its
// line end from the same line with one, as for a line-diff program.
text_difference diff_texts(const std::string& left, const std::string& right);

// "12 lines added, 3 removed, 5 changed"; "No lines differ" when none do.
std::string difference_summary(const text_difference& difference);

// A part of a line, by bytes.
struct text_span {
    size_t begin;
    size_t end;
    bool operator==(const text_span& other) const { return begin == other.begin && end == other.end; }
};

struct word_difference {
    std::vector<text_span> left;   // words of the left line not in the right one
    std::vector<text_span> right;  // and the other way round
};

// The words (runs of letters and digits, runs of blanks, each other sign)
// that differ between two lines; next spans are joined.
word_difference diff_words(const std::string& left, const std::string& right);
