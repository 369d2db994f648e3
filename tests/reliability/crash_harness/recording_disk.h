// The child's disk: the real one, naming each call on the step board before
// it is made, and, when asked, doing a save or a capture the unsafe way.
#pragma once

#include "hooked_disk.h"
#include "step_board.h"

#include <functional>
#include <string>

namespace crash_harness {

// A path as a save's steps name it: by its file name.
std::string short_name(const fs::path& path);

// The real disk, telling the recorder each call before it is made. Calls are
// numbered from the start of one unit of work (`start_unit`), so three folder
// fsyncs in one save show as three different steps.
class recording_disk final : public hooked_disk {
public:
    explicit recording_disk(step_recorder& recorder) : recorder_(recorder) {}

    void start_unit() { ordinal_ = 0; }

    // A save makes the same calls in the same order every time, so its steps
    // are numbered and named by file. A Refresh makes as many calls as it
    // has files to rename and capture: its mode turns the numbers off and
    // names the files by their part (version, shadow copy, temporary...).
    bool numbered = true;
    std::function<std::string(const fs::path&)> path_name = short_name;

    void before(const char* call, const fs::path& path, const fs::path& to) override;

    // --break-captures: the shadow copy is copied into the new version file
    // a few bytes at a time and then deleted, as a program that copies where
    // it should rename would do. A kill in the middle leaves a torn version.
    bool copy_captures = false;

    // --scramble-renumbering: a version moved down by a renumbering then
    // trades places with the version just below it (one atomic exchange),
    // as a renumbering that lost track of the order would. Every number
    // from 1 to the count is still there, once; only the order is wrong.
    bool scramble_renumbering = false;

    void rename_no_replace(const fs::path& from, const fs::path& to) override;

    // --break-saves: the pending files are written straight over the real
    // ones and never renamed, as a program that rewrites its files in place
    // would do. The harness must then find torn files: a check of the checker.
    bool in_place = false;

    void write_file(const fs::path& path, const std::string& bytes) override;
    void write_file_unflushed(const fs::path& path, const std::string& bytes) override;
    // There is no pending file to flush: its bytes went over the real one.
    void sync_file(const fs::path& path) override;
    void rename_replace(const fs::path& from, const fs::path& to) override;

private:
    step_recorder& recorder_;
    int ordinal_ = 0;
};

}  // namespace crash_harness
