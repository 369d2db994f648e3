/*
 * Moves fixed-size numbers through a file descriptor in the machine's own byte order, retrying
 * calls that a signal interrupts.
 */
#include "child_messages.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace crash_harness {

void send(int fd, std::int64_t value)
{
    ssize_t written;
    do
        written = ::write(fd, &value, sizeof value);
    while (written < 0 && errno == EINTR);
}

bool receive(int fd, std::int64_t& value)
{
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        ssize_t n = ::read(fd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file; bytes of a cut-off number may already have overwritten part of
        // `value`.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace crash_harness
