// What the refresh child tells the harness besides the end of each unit:
// each content it is about to delete by hand, each shadow copy's content a
// capture is about to keep as a version, and each of those the Refresh then
// reported kept. The kind goes in the high bits of the message.
#pragma once

#include <cstdint>

namespace crash_harness {

enum class refresh_news : std::int64_t { unit_done = 1, deleting = 2, replacing = 3, kept = 4 };

inline std::int64_t encode(refresh_news kind, std::int64_t value)
{
    return (static_cast<std::int64_t>(kind) << 48) | value;
}

inline refresh_news kind_of(std::int64_t message)
{
    return static_cast<refresh_news>(message >> 48);
}

inline std::int64_t value_of(std::int64_t message)
{
    return message & ((std::int64_t(1) << 48) - 1);
}

}  // namespace crash_harness
