/*
 * Splits a command in one pass over its characters: an open quote suspends the blank rule, and a
 * word is pushed at a blank or at the end.
 */
#include "command_words.h"

std::optional<std::vector<std::string>> command_words(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (char c : command) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            // A quote alone starts a word, so a pair with nothing inside still gives an empty
            // word.
            in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quote != 0)
        return std::nullopt;
    if (in_word)
        words.push_back(word);
    if (words.empty())
        return std::nullopt;
    return words;
}
