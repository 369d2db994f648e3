// Which monitored files are in the middle of being saved: each changed file
// with the instant of the last change told of it. A save is many changes
// (a temporary written and renamed, or the file truncated and written
// again); it is over once its file has been quiet for a while.
#pragma once

#include "fs.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class save_watch {
public:
    // A change named `file` at `now`: it is pending from then on, and a
    // later change moves the instant.
    void note(const fs::path& file, std::int64_t now);
    // The files quiet for `quiet_ns` or more at `now`, in the order their
    // last changes came; they are pending no more.
    std::vector<fs::path> take_quiet(std::int64_t now, std::int64_t quiet_ns);
    bool empty() const { return last_change_.empty(); }

private:
    struct pending {
        fs::path file;
        std::int64_t since;
    };
    std::unordered_map<fs::path::string_type, pending> last_change_;
};
