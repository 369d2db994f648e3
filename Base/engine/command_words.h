// A command the person typed (the program they compare files with, and
// its options) as the words a program is started with, never through a
// shell: quotes group words, and nothing in it or in a file name is
// interpreted.
#pragma once

#include <optional>
#include <string>
#include <vector>

// "meld", "kdiff3 --auto", "\"C:\\Program Files\\WinMerge\\WinMergeU.exe\" /u":
// words split at blanks; a part in double or single quotes is one word with
// its blanks, without the quotes. None when a quote is not closed or there
// are no words.
std::optional<std::vector<std::string>> command_words(const std::string& command);
