// Refresh mode: the child deletes versions in the middle of their folders by
// hand (so the next Refresh renumbers), changes monitored files, and
// refreshes, unit after unit. The exit and restore modes are this mode with
// another end to each unit: an Exit of many changed files, or a Restore and
// a Refresh. In all three, every state a file held before an edit must be
// found after the restart, as a version or the file.
//
// The child's work is in refresh_mode.cpp, the restart and its check in
// refresh_check.cpp.
#pragma once

#include "catalogue.h"
#include "crash_mode.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace crash_harness {

class refresh_mode final : public crash_mode {
public:
    // What ends each unit: mostly a Refresh (an Exit every fifth unit), an
    // Exit of many changed files, or a Restore and a Refresh.
    enum class unit_end { refresh, exit, restore };

    // Whether each Refresh thins the versions it keeps: by the program's
    // own thinning (at most thin_limit versions of each file), or, as a
    // check of the checker, by a thinning that renames the versions that
    // stay over those that go, lowest first, before the others are gone.
    enum class thinning { none, by_the_rules, renumbering_first };
    static constexpr std::int32_t thin_limit = 6;

    refresh_mode(unit_end end, bool forget_leftovers, thinning thin = thinning::none);

    void prepare(const world& w) override;
    double unit_seconds() override;
    // The child goes on with the catalogue the harness left after its last
    // restart, as the program goes on after it started.
    void child_setup() override {}
    [[noreturn]] void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& tell) override;
    void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) override;

private:
    static constexpr int many_files = 32;
    static constexpr const char* names[4] = {"R&D plan.txt", "Grüße an alle.odt", "notes", "Chart(2) v1.2.tar.gz"};

    static std::string file_name(int i) { return i < 4 ? names[i] : "file " + std::to_string(i) + ".txt"; }

    struct change {
        size_t file;
        std::int64_t before;
        std::int64_t after;
    };
    struct restored {
        size_t file;
        std::int64_t replaced;  // what the file held before
        std::int64_t content;   // the version's, which it holds now
    };

    // Content `id` belongs to file id % slots_ and is written by unit id / slots_.
    std::int64_t content_of(std::int64_t seq, size_t file) const
    {
        return seq * slots_ + static_cast<std::int64_t>(file);
    }
    static std::int32_t write_time_of(std::int64_t id) { return static_cast<std::int32_t>(1'500'000'000 + id); }

    // The child's work (refresh_mode.cpp).
    static void write_content(const fs::path& file, std::int64_t id);
    std::vector<std::string> run_unit(std::int64_t seq, recording_disk* recorder,
                                      const std::function<void(std::int64_t)>& tell);
    std::optional<restored> restore_a_version(std::int64_t seq, const std::vector<change>& changes,
                                              std::mt19937_64& random, const std::function<void(std::int64_t)>& tell);
    static void exit_and_start_again();
    static void thin_renumbering_first();
    std::string part_name(const fs::path& path) const;

    // The restart's check (refresh_check.cpp).
    void note_what_the_crash_left(figures& out) const;
    void examine(const std::set<std::int64_t>& required, const std::set<std::int64_t>& allowed, figures& out);
    bool thinned_out(std::int64_t id, const std::set<std::int64_t>& were_versions) const;
    void examine_folder(const monitored_file& record, size_t index, std::map<std::int64_t, int>& found, figures& out);

    unit_end end_;
    bool forget_leftovers_;
    thinning thin_;
    int file_count_;
    int slots_;
    fs::path user_folder_;
    std::vector<fs::path> monitored_;
    std::vector<std::int64_t> file_ids_;  // what each monitored file (and its shadow copy) holds
    std::set<std::int64_t> versions_;     // the contents of every version file after the last check
    std::int64_t next_seq_ = 1;           // the next unit's number
};

}  // namespace crash_harness
