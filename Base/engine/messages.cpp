/*
 * Builds the text shown for file-system failures: describe picks the step, describe_failure joins
 * it with the quoted paths and the system's reason, and cut_for_message bounds each path.
 */
#include "messages.h"

std::string describe_failure(const std::string& step, const fs::filesystem_error& error)
{
    std::string text = step;
    if (!error.path1().empty())
        text += " " + quoted(error.path1());
    if (!error.path2().empty())
        text += " to " + quoted(error.path2());
    return text + ": " + error.code().message();
}

std::string cut_for_message(const std::string& text)
{
    const size_t shown_characters = 300;
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        // Cuts at the first byte of the 301st character, so no UTF-8 sequence is split; exactly
        // 300 characters come back whole.
        if (characters == shown_characters)
            return text.substr(0, at) + "\xE2\x80\xA6";  // "…"
        ++characters;
    }
    return text;
}

std::string describe(const fs::filesystem_error& error)
{
    // The cast finds the step that during attached, if any.
    const auto* with_step = dynamic_cast<const step_error*>(&error);
    return describe_failure(with_step != nullptr ? with_step->step() : "working on", error);
}

std::string quoted(const std::string& text)
{
    return "\"" + cut_for_message(text) + "\"";
}

std::string quoted(const fs::path& path)
{
    return quoted(path.string());
}
