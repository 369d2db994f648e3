// What a state of a file holds, found from its first bytes alone, so that
// a look at a file of any size costs the same: text (decoded to UTF-8,
// the first lines), a picture (which kind), or anything else (its type).
#pragma once

#include "fs.h"

#include <cstdint>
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

// Whether two files hold the same bytes, read a piece at a time; false when
// either cannot be read. Safe from any thread.
bool same_bytes(const fs::path& a, const fs::path& b);
