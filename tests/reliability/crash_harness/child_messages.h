// Messages from the child, one 8-byte number per write (atomic on a pipe).
#pragma once

#include <cstdint>

namespace crash_harness {

constexpr std::int64_t child_ready = -1;
constexpr std::int64_t child_failed = -2;

void send(int fd, std::int64_t value);
// False at the end of the pipe.
bool receive(int fd, std::int64_t& value);

}  // namespace crash_harness
