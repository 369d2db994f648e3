// The line and word differences of the compare window, by tables of cases.
#include "text_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// A row as "=1,1" (same), "-2,0" (removed), "+0,3" (added), "~2,2" (changed).
std::vector<std::string> row_texts(const text_difference& difference)
{
    std::vector<std::string> out;
    for (const diff_row& row : difference.rows) {
        const char mark = row.change == line_change::same      ? '='
                          : row.change == line_change::removed ? '-'
                          : row.change == line_change::added   ? '+'
                                                               : '~';
        out.push_back(mark + std::to_string(row.left_line) + "," + std::to_string(row.right_line));
    }
    return out;
}

TEST(text_diff, lines_added_removed_and_changed)
{
    const struct {
        const char* left;
        const char* right;
        std::vector<std::string> rows;
        std::string summary;
        std::vector<size_t> change_starts;
    } cases[] = {
        {"a\nb\n", "a\nb\n", {"=1,1", "=2,2"}, "No lines differ", {}},
        {"", "", {}, "No lines differ", {}},
        {"", "a\n", {"+0,1"}, "1 line added, 0 removed, 0 changed", {0}},
        {"a\nb\nc\n", "a\nc\n", {"=1,1", "-2,0", "=3,2"}, "0 lines added, 1 removed, 0 changed", {1}},
        {"a\nbig cat\nc\n", "a\nbig dog\nc\nd\n", {"=1,1", "~2,2", "=3,3", "+0,4"},
         "1 line added, 0 removed, 1 changed", {1, 3}},
        // Lines with nothing in common are one removed and one added.
        {"a\nb\nc\n", "a\nx\nc\n", {"=1,1", "-2,0", "+0,2", "=3,3"}, "1 line added, 1 removed, 0 changed", {1}},
        // Of two removed lines, the one like the added one is changed.
        {"a\nsomething else\nthe slow fox\nd\n", "a\nthe quick fox\nd\n", {"=1,1", "-2,0", "~3,2", "=4,3"},
         "0 lines added, 1 removed, 1 changed", {1}},
        {"a\nthe slow fox\nsomething else\nd\n", "a\nthe quick fox\nd\n", {"=1,1", "~2,2", "-3,0", "=4,3"},
         "0 lines added, 1 removed, 1 changed", {1}},
        // The line ends count, as for a line-diff program.
        {"a\nb", "a\nb\n", {"=1,1", "~2,2"}, "0 lines added, 0 removed, 1 changed", {1}},
        {"a\r\nb\n", "a\nb\n", {"~1,1", "=2,2"}, "0 lines added, 0 removed, 1 changed", {0}},
        // A blank line is a line.
        {"a\n\nb\n", "a\nb\n", {"=1,1", "-2,0", "=3,2"}, "0 lines added, 1 removed, 0 changed", {1}},
        // A line added among equal ones is the last of them, as diff has it.
        {"x\n\n\ny\n", "x\n\n\n\ny\n", {"=1,1", "=2,2", "=3,3", "+0,4", "=4,5"},
         "1 line added, 0 removed, 0 changed", {3}},
        {"a\nb\na\nb\n", "a\nb\n", {"=1,1", "=2,2", "-3,0", "-4,0"}, "0 lines added, 2 removed, 0 changed", {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " | " + c.right);
        text_difference difference = diff_texts(c.left, c.right);
        EXPECT_EQ(row_texts(difference), c.rows);
        EXPECT_EQ(difference_summary(difference), c.summary);
        EXPECT_EQ(difference.change_starts, c.change_starts);
    }
    // The lines shown lose their ends.
    text_difference crlf = diff_texts("one\r\ntwo", "one\n");
    EXPECT_THAT(crlf.left_lines, ElementsAre("one", "two"));
    EXPECT_THAT(crlf.right_lines, ElementsAre("one"));
}

TEST(text_diff, the_words_that_differ_in_a_changed_line)
{
    using spans = std::vector<text_span>;
    const struct {
        const char* left;
        const char* right;
        spans left_spans;
        spans right_spans;
    } cases[] = {
        {"the quick fox", "the quick fox", {}, {}},
        {"the quick fox", "the slow fox", {{4, 9}}, {{4, 8}}},
        {"int x = 1;", "int x = 12;", {{8, 9}}, {{8, 10}}},
        {"a b", "a  b", {{1, 2}}, {{1, 3}}},
        {"", "new words", {}, {{0, 9}}},
        // Next words that differ are one span.
        {"keep one two keep", "keep three four keep", {{5, 12}}, {{5, 15}}},
        {"f(a,b)", "f(a;b)", {{3, 4}}, {{3, 4}}},
        {"caf\xC3\xA9 ok", "cafe ok", {{0, 5}}, {{0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " | " + c.right);
        word_difference words = diff_words(c.left, c.right);
        EXPECT_EQ(words.left, c.left_spans);
        EXPECT_EQ(words.right, c.right_spans);
    }
}

}  // namespace
