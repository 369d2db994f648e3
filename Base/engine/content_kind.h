// What a state of a file holds, found from its first bytes alone, so that
// a look at a file of any size costs the same: text (decoded to UTF-8,
// the first lines), a picture (which kind), or anything else (its type).
#pragma once

#include "fs.h"

#include <cstdint>
#include <optional>
#include <string>

enum class content_kind { text, picture, other };

struct content_look {
    content_kind kind = content_kind::other;
    // What a person calls it: "Text (UTF-8)", "PNG picture", "PDF document",
    // "Binary file".
    std::string type_name;
    std::uint64_t size = 0;
    // Text: the first lines, in UTF-8 with "\n" line ends.
    std::string text;
    int lines_shown = 0;
    // Text: the file goes on past what is shown.
    bool cut = false;
};

// How much of a file is read to decide, and to show of a text.
struct look_limits {
    size_t prefix_bytes = 256 * 1024;
    int text_lines = 500;
};

// Looks at the bytes `start` of a file of `size` bytes (start may be all of
// it or its first prefix_bytes).
content_look look_at_bytes(const std::string& start, std::uint64_t size, const look_limits& limits = {});
// Reads at most limits.prefix_bytes of `file` and looks at them. Raises
// fs::filesystem_error when the file cannot be read. Safe from any thread.
content_look look_at_file(const fs::path& file, const look_limits& limits = {});

// A whole text in UTF-8, its line ends as they are: from its byte-order
// mark (UTF-8, UTF-16), else UTF-8 when it is, else Latin-1.
std::string text_as_utf8(const std::string& bytes);

// Where two files first differ, counting bytes from 1 (one past the end of
// the shorter when it is the start of the other); none when they are the
// same. Raises fs::filesystem_error when either cannot be read.
std::optional<std::uint64_t> first_difference(const fs::path& a, const fs::path& b);

// Whether two files hold the same bytes, read a piece at a time; false when
// either cannot be read. Safe from any thread.
bool same_bytes(const fs::path& a, const fs::path& b);
