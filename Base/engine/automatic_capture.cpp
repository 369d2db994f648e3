// Automatic capture, one step at a time: what the watches told becomes
// pending saves, and each save that has gone quiet is captured as Refresh
// would capture those files (capture_files).
#include "automatic_capture.h"

#include "disk.h"
#include "messages.h"
#include "monitored_folders.h"
#include "notices.h"
#include "save_watch.h"
#include "version_engine.h"

#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

struct automatic_capture::state {
    state(core& list, clock now) : list(list), now(std::move(now)), folders(list.watched_files)
    {
        folders.set_listener(true);
    }
    ~state() { folders.set_listener(false); }

    bool step();
    void follow_records(std::int64_t at);
    void look_at(const std::vector<fs::path>& files, std::int64_t at);
    bool capture_quiet_files(std::int64_t at);

    core& list;
    clock now;
    // Shared with Refresh, which needs no look where they told nothing.
    monitored_folders& folders;
    save_watch pending;
    // Where each followed record is in list.files, as of the last follow.
    std::unordered_map<fs::path::string_type, size_t> index_by_path;
    std::uint64_t followed_membership = 0;
    bool followed_once = false;
    std::int64_t next_look = 0;
    std::int64_t next_place_check = 0;
};

automatic_capture::clock automatic_capture::steady_clock()
{
    return [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    };
}

automatic_capture::automatic_capture(core& list, clock now) : state_(std::make_unique<state>(list, std::move(now)))
{
}

automatic_capture::~automatic_capture() = default;

bool automatic_capture::step()
{
    try {
        return state_->step();
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not keep versions automatically: " + describe(error));
    } catch (const std::exception& error) {
        notices().error("Could not keep versions automatically: " + std::string(error.what()));
    } catch (...) {
        // Not ours to end the program's idle time over.
    }
    return false;
}

bool automatic_capture::state::step()
{
    std::int64_t at = now();
    if (!followed_once || list.membership_changes() != followed_membership)
        follow_records(at);

    std::vector<fs::path> named;
    if (!folders.take_changes(named)) {
        // Watched anew already, before this look, so that a change made
        // while it runs is told.
        look_at(folders.all_files(), at);
    }
    for (const fs::path& file : named)
        pending.note(file, at);

    if (at >= next_look) {
        std::vector<fs::path> to_look_at;
        folders.try_unwatched_again(&to_look_at);
        if (at >= next_place_check) {
            folders.check_places(&to_look_at);
            next_place_check = at + place_check_interval_ns;
        }
        look_at(to_look_at, at);
        next_look = at + look_interval_ns;
    }
    return pending.empty() ? false : capture_quiet_files(at);
}

void automatic_capture::state::follow_records(std::int64_t at)
{
    std::vector<fs::path> joined;
    folders.follow_if_moved(list.files, list.membership_changes());
    folders.take_joined(joined);
    // Refresh may have followed the records before capture began: a
    // change made before that was told to no one who captures.
    if (!followed_once)
        joined = folders.all_files();
    index_by_path.clear();
    for (size_t n = 0; n < list.files.size(); ++n)
        index_by_path[list.files[n].path.native()] = n;
    followed_membership = list.membership_changes();
    if (!followed_once) {
        next_look = at + look_interval_ns;
        next_place_check = at + place_check_interval_ns;
    }
    followed_once = true;
    look_at(joined, at);
}

// Looks at each file as Refresh does, by its write time against the
// record's; a file that changed is pending from `at`. So is one saved so
// near its shadow copy that only its bytes can tell (capture_files compares
// them). A file that is gone or cannot be looked at is left for Refresh to
// report: told here, it would be told again at every look.
void automatic_capture::state::look_at(const std::vector<fs::path>& files, std::int64_t at)
{
    if (files.empty())
        return;
    many_looks looks;
    for (const fs::path& file : files) {
        auto index = index_by_path.find(file.native());
        if (index == index_by_path.end())
            continue;
        const monitored_file& record = list.files.at(index->second);
        try {
            if (disk().last_write_time(file) != record.write_time || record.saved_near_copy)
                pending.note(file, at);
        } catch (const fs::filesystem_error&) {
        }
    }
}

bool automatic_capture::state::capture_quiet_files(std::int64_t at)
{
    std::vector<size_t> quiet;
    for (const fs::path& file : pending.take_quiet(at, quiet_time_ns)) {
        auto index = index_by_path.find(file.native());
        if (index != index_by_path.end() && index->second < list.files.size() &&
            list.files[index->second].path == file)
            quiet.push_back(index->second);
    }
    // All at once: a burst of saves costs one flush and one save of the
    // store, not one of each per file.
    return capture_files(list, quiet) > 0;
}
