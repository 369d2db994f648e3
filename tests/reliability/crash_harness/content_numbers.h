// Every content a file ever holds in the refresh, exit and restore modes is
// a numbered text, so the harness can tell which content each version file
// holds, and whether it is whole.
#pragma once

#include <cstdint>
#include <string>

namespace crash_harness {

// Content number `id`: a head that names it and one to eight lines that name
// it again, so no torn or mixed-up copy passes for a content.
std::string content_text(std::int64_t id);

// The number of a whole content; false for anything else.
bool content_number(const std::string& text, std::int64_t& id);

}  // namespace crash_harness
