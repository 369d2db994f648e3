// Keeping versions as the person saves: the folders the monitored files lie
// in are watched, and a file that changed and then stayed quiet for a moment
// is captured as Refresh captures it. Nothing here runs on its own: the
// program calls step() often while it is idle, and not while a dialog or a
// command is under way, so a change made meanwhile is captured just after.
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <functional>
#include <memory>

class automatic_capture {
public:
    // The time now in nanoseconds, on a clock that never runs back; tests
    // give one they move by hand, so nothing waits.
    using clock = std::function<std::int64_t()>;
    static clock steady_clock();

    // How long a changed file must stay quiet before it is captured: an
    // editor's save (a temporary written, flushed and renamed; or the file
    // truncated and written) is one change, not several.
    static constexpr std::int64_t quiet_time_ns = 1'000'000'000;
    // How often the files of folders the system cannot watch (network
    // shares, FUSE without events, the watch budget exhausted) are looked
    // at by their write time.
    static constexpr std::int64_t look_interval_ns = 3'000'000'000;
    // How often each watched folder's path is checked to lead to the folder
    // watched: no watch tells of a folder above it renamed and another put
    // in its place. That is rare, and a look at a thousand paths every few
    // seconds would cost more than everything else the capture does while
    // nothing changes.
    static constexpr std::int64_t place_check_interval_ns = 30'000'000'000;

    explicit automatic_capture(core& list, clock now = steady_clock());
    ~automatic_capture();
    automatic_capture(const automatic_capture&) = delete;
    automatic_capture& operator=(const automatic_capture&) = delete;

    // Takes in what the system told since the last call, follows the list's
    // records (new ones watched, removed ones no longer), and captures each
    // file that changed and has been quiet for quiet_time_ns. A file that is
    // gone is left for Refresh to report. A queue that overflowed or a watch
    // that was lost means every file is looked at once and the watches are
    // renewed. Returns true when a version was kept, so that the windows
    // showing the list follow. Never raises: a failure is told through
    // notices() as Refresh tells it.
    bool step();

private:
    struct state;
    std::unique_ptr<state> state_;
};
