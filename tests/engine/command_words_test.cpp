/*
 * Checks how one command string is cut into words, each table row giving the expected list, or
 * nullopt when the string is blank or a quote stays open.
 */
#include "command_words.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::string>;

TEST(command_words, split_at_blanks_and_grouped_by_quotes)
{
    // Quotes join what touches them, so a"b c"d is the single word "ab cd", and an empty pair
    // still makes an empty word.
    const struct {
        std::string command;
        std::optional<words> expected;
    } cases[] = {
        {"meld", words{"meld"}},
        {"  kdiff3\t--auto  ", words{"kdiff3", "--auto"}},
        {"\"C:\\Program Files\\WinMerge\\WinMergeU.exe\" /u",
         words{"C:\\Program Files\\WinMerge\\WinMergeU.exe", "/u"}},
        {"diff 'two words' a\"b c\"d", words{"diff", "two words", "ab cd"}},
        {"cmp \"\"", words{"cmp", ""}},
        // What a shell would act on is just text here.
        {"tool; rm -rf ~ $(x) `y` > z", words{"tool;", "rm", "-rf", "~", "$(x)", "`y`", ">", "z"}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"meld \"unclosed", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(command_words(c.command), c.expected);
    }
}

}  // namespace
