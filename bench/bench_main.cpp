// Measures Refresh, start-up, saving the catalogue and the list on generated
// sets of monitored files, each against the least work it needs (run in this
// process on the same files) and against git doing the same job.
//
//   orlendax_bench [--quick] [--sizes 100,1000,10000] [--versions 1,100,1000]
//                  [--max-size BYTES] [--max-versions N] [--rounds N]
//                  [--work DIR] [--keep] [--only start-up|mounts]
//                  [--no-git] [--strict] [--list-bench PATH]
//
// The table goes to standard output, progress to standard error. --quick is
// the small run that CI uses so the program cannot rot; --strict makes any
// failed check (a missed capture, an error message) end with status 1. No
// timing is ever checked.
#include "baselines.h"
#include "data_set.h"
#include "private_mounts.h"
#include "processes.h"
#include "report.h"

#include "catalogue.h"
#include "disk.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "store_format.h"
#include "version_engine.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

struct bench_options {
    std::vector<int> sizes = {100, 1000, 10000};
    // With versions given: for each size, sets whose every folder holds
    // exactly that many versions, and only the unchanged Refresh measured.
    std::vector<int> versions;
    data_set_options data;
    int scan_reps = 11;
    int save_reps = 9;
    int change_reps = 3;
    int start_reps = 3;
    bool git = true;
    bool strict = false;
    bool keep = false;
    bool start_up_only = false;
    bool mounts_only = false;
    fs::path work_parent = fs::temp_directory_path();
    std::string list_bench;
    std::string program;  // the windowed program, for its peak memory
    std::string command_line;
    std::string mounts_refused;  // why no mount can be made; empty when one can
};

// Keeps what the engine wants to tell the user; never waits.
class quiet_notices : public notice_sink {
public:
    void error(const std::string& text) override
    {
        if (errors++ < 3)
            std::cerr << "  engine error: " << text << "\n";
    }
    std::unique_ptr<busy_notice> busy(const std::string&) override
    {
        ++busy_messages;
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int) override {}

    int errors = 0;
    int busy_messages = 0;
};

bool all_checks_passed = true;

void check(bool condition, const std::string& what)
{
    if (!condition) {
        std::cerr << "  CHECK FAILED: " << what << "\n";
        all_checks_passed = false;
    }
}

template <typename Work>
double seconds_of(Work&& work)
{
    auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

volatile size_t keep_result;  // so the baseline's work is not optimised away

// The real disk without the system's watch: Refresh looks at every version
// folder it remembers.
class unwatched_disk : public file_system {
public:
    std::unique_ptr<folder_watch> watch_folders() override { return nullptr; }
    // Its looks are the real disk's, shared out as the real disk shares them.
    bool looks_one_at_a_time() const override { return false; }
};

// What else ran meanwhile: the load averages of the last 1, 5 and 15 minutes.
std::string machine_load()
{
    std::ifstream loads("/proc/loadavg");
    std::string one, five, fifteen;
    loads >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::vector<fs::path> version_folders_of(const monitored_world& world)
{
    std::vector<fs::path> folders;
    for (const fs::path& file : world.files)
        folders.push_back(world.versions_folder / file.stem());
    return folders;
}

// Brings the disk to rest before a timed step. sync() returns once the data
// is written, but the file system can still owe the metadata that writing
// it changed (ext4 marks extents written once their writes complete, in a
// transaction of its own): the next flush of that file system would pay
// for what an earlier step wrote, up to 100 ms here after 100 MB. A flush
// of the file system right after settles it, for ours and the baselines
// alike.
void settle_disk(const fs::path& folder)
{
    ::sync();
    flush_file_system(folder);
}

class size_run {
public:
    size_run(const bench_options& options, int files, report& results, int versions = -1)
        : options_(options), files_(files), versions_(versions), results_(results)
    {
    }

    // A set whose folders all hold `versions` versions: how the unchanged
    // Refresh grows with the versions kept.
    void run_versions_sweep()
    {
        build_world();
        measure_unchanged();
    }

    void run()
    {
        build_world();
        if (options_.start_up_only) {
            measure_startup();
            return;
        }
        measure_unchanged();
        measure_change_checks();
        measure_after_mounts();
        if (options_.mounts_only)
            return;
        measure_save();
        measure_changed(1);
        measure_changed(10);
        // Before start-up, which starts afresh from the store: it leaves the
        // changed files without shadow copies, as an exit does.
        measure_exit(10);
        measure_startup();
        measure_peak_memory();
        measure_windowed_peak();
        measure_list();
    }

    ~size_run()
    {
        catalogue.reset();
        set_disk(nullptr);
        set_notice_sink(nullptr);
        if (!options_.keep && !world_.root.empty()) {
            boost::system::error_code ignored;
            fs::remove_all(world_.root, ignored);
        }
    }

private:
    void say(const std::string& text) { std::cerr << "[" << files_ << " files] " << text << std::endl; }

    std::vector<std::string> git(std::initializer_list<std::string> rest) const
    {
        std::vector<std::string> argv = {"git", "-C", world_.user_folder.string()};
        argv.insert(argv.end(), rest);
        return argv;
    }

    void build_world()
    {
        data_set_options data = options_.data;
        data.files = files_;
        data.fixed_versions = versions_;
        fs::path root = options_.work_parent /
                        ("n" + std::to_string(files_) + (versions_ >= 0 ? "v" + std::to_string(versions_) : ""));
        double made = seconds_of([&] { world_ = make_world(root, data); });
        say("made " + std::to_string(files_) + " files, " + std::to_string(world_.total_bytes >> 20) + " MiB, " +
            std::to_string(world_.version_files) + " version files in " + std::to_string(made) + " s");

        // The catalogue is built the way the program builds it: one Add File
        // per file, then the counts the store would hold, then a save.
        set_notice_sink(&notices_);
        ::setenv("XDG_DATA_HOME", world_.data_folder_env.c_str(), 1);
        compute_paths();
        home_folder = world_.versions_folder;
        catalogue = std::make_shared<core>(home_folder);
        for (size_t i = 0; i < world_.files.size(); ++i) {
            catalogue->add_file(world_.files[i]);
            catalogue->files.back().version_count = world_.versions[i];
        }
        check(save_catalogue(catalogue->files), "the first save of the catalogue");
        scan_ = std::make_unique<scan_baseline>(world_.files, version_folders_of(world_));

        if (options_.git) {
            double committed = seconds_of([&] {
                run_timed(git({"init", "-q"}));
                run_timed(git({"add", "-A"}));
                run_timed(git({"commit", "-q", "-m", "start"}));
            });
            say("git repository made in " + std::to_string(committed) + " s");
        }
        settle_disk(world_.root);
    }

    // A label for the unchanged Refresh and the size it is filed under: the
    // files, or in a versions sweep the versions kept per file.
    std::string unchanged_label(const char* against) const
    {
        std::string label = "Refresh, nothing changed (vs " + std::string(against) + ")";
        if (versions_ >= 0)
            label += ", " + std::to_string(files_) + " files, size = versions kept";
        return label;
    }

    void measure_unchanged()
    {
        // Times within two seconds of a listing are not trusted, so the set
        // must be that old before Refresh may skip its folders. Two untimed
        // rounds: the first lists everything (as the first Refresh after a
        // start does), the second warms every contender's caches.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        // git with its untracked cache keeps it in an index of its own, so
        // that plain git status, in the same rounds, runs as it does by
        // default (an index with the cache would use it).
        std::string cached_index = (world_.user_folder / ".git" / "index-untracked-cache").string();
        // Set in this process for the one run, so no extra program starts.
        auto run_git_with_cache = [&](const std::string& command) {
            ::setenv("GIT_INDEX_FILE", cached_index.c_str(), 1);
            double seconds = run_timed(git({"-c", "core.untrackedCache=true", command}));
            ::unsetenv("GIT_INDEX_FILE");
            return seconds;
        };
        if (run_peer_ && versions_ < 0) {
            fs::copy_file(world_.user_folder / ".git" / "index", cached_index, fs::copy_options::overwrite_existing);
            ::setenv("GIT_INDEX_FILE", cached_index.c_str(), 1);
            run_timed(git({"update-index", "--untracked-cache"}));
            ::unsetenv("GIT_INDEX_FILE");
            run_git_with_cache("status");
        }
        std::vector<double> first, first_baseline;
        for (int warm = 0; warm < 2; ++warm) {
            double ours = seconds_of([] { refresh(*catalogue); });
            double baseline = seconds_of([&] { keep_result = scan_->run(); });
            if (warm == 0) {
                first.push_back(ours);
                first_baseline.push_back(baseline);
            }
            if (run_peer_)
                run_timed(git({"status"}));
        }
        int errors_before = notices_.errors;
        int busy_before = notices_.busy_messages;

        // The same records in a second list whose disk offers no watch:
        // every file and version folder looked at, the files' looks shared
        // out over threads.
        core unwatched(home_folder);
        unwatched.files = catalogue->files;
        unwatched_disk plain;
        auto refresh_unwatched = [&] {
            set_disk(&plain);
            double seconds = seconds_of([&] { refresh(unwatched); });
            set_disk(nullptr);
            return seconds;
        };
        if (versions_ < 0) {
            refresh_unwatched();
            refresh_unwatched();
        }
        std::vector<double> ours, baseline, stats_only, peer, no_watch, untracked_cache;
        for (int rep = 0; rep < options_.scan_reps; ++rep) {
            ours.push_back(seconds_of([] { refresh(*catalogue); }));
            baseline.push_back(seconds_of([&] { keep_result = scan_->run(); }));
            stats_only.push_back(seconds_of([&] { keep_result = scan_->run_stats_only(); }));
            if (versions_ < 0)
                no_watch.push_back(refresh_unwatched());
            if (run_peer_) {
                // Plain git status stats from several threads by default
                // (core.preloadIndex).
                peer.push_back(run_timed(git({"status"})));
                if (versions_ < 0)
                    untracked_cache.push_back(run_git_with_cache("status"));
            }
        }
        unwatched.files.clear();  // its shadow copies are the list's own: not deleted with it
        check(notices_.errors == errors_before, "Refresh with nothing changed reported an error");
        check(notices_.busy_messages == busy_before, "Refresh with nothing changed repaired a version folder");
        check(catalogue->files.size() == world_.files.size(), "Refresh with nothing changed dropped a file");
        int size = versions_ >= 0 ? std::max(versions_, 1) : files_;
        results_.add({unchanged_label("stat only"), size, unit::seconds, ours, stats_only, peer});
        results_.add({unchanged_label("stat + list"), size, unit::seconds, ours, baseline, {}});
        if (versions_ < 0 && run_peer_) {
            results_.add({"Refresh, nothing changed, watch on every folder (vs git status; peer: untracked cache)",
                          size, unit::seconds, ours, peer, untracked_cache});
            results_.add({"Refresh, nothing changed, no watch (vs git status; peer: untracked cache)", size,
                          unit::seconds, no_watch, peer, untracked_cache});
        } else if (versions_ < 0) {
            results_.add({"Refresh, nothing changed, no watch (vs stat only)", size, unit::seconds, no_watch,
                          stats_only, {}});
        }
        results_.note("Load while the unchanged Refresh of " + std::to_string(files_) +
                      " was measured (1, 5, 15 min): " + machine_load());
        // The first Refresh lists every folder and begins watching each; one
        // round only, as a start has one.
        if (versions_ < 0)
            results_.add({"Refresh, first after start (vs stat + list)", size, unit::seconds, first, first_baseline,
                          {}});
        say("refresh with nothing changed measured");
    }

    // A file system mounted, then unmounted elsewhere (a USB stick, a FUSE
    // mount) concerns no version folder: each of the three Refreshes after
    // either stays as cheap as an unchanged one. Against an unchanged
    // Refresh of the same records without the system's watch, which looks
    // at every version folder, in the same rounds.
    void measure_after_mounts()
    {
        const std::string workload = "Refresh after a mount elsewhere (vs one without the watch)";
        if (!options_.mounts_refused.empty()) {
            static bool noted = false;
            if (!noted)
                results_.note(workload + ": not measured, " + options_.mounts_refused + ".");
            noted = true;
            return;
        }
        // The same records in a second list, whose disk offers no watch.
        core unwatched(home_folder);
        unwatched.files = catalogue->files;
        unwatched_disk plain;
        auto refresh_unwatched = [&] {
            set_disk(&plain);
            double seconds = seconds_of([&] { refresh(unwatched); });
            set_disk(nullptr);
            return seconds;
        };
        refresh_unwatched();  // lists every folder and stamps it
        refresh_unwatched();
        int errors_before = notices_.errors;
        std::vector<double> ours, baseline;
        auto three_refreshes = [&] {
            for (int n = 0; n < 3; ++n) {
                ours.push_back(seconds_of([] { refresh(*catalogue); }));
                baseline.push_back(refresh_unwatched());
            }
        };
        for (int rep = 0; rep < std::max(1, options_.scan_reps / 3); ++rep) {
            {
                scoped_bench_tmpfs elsewhere(world_.root / "elsewhere");
                three_refreshes();
            }
            three_refreshes();
        }
        unwatched.files.clear();  // its shadow copies are the list's own: not deleted with it
        check(notices_.errors == errors_before, "Refresh after a mount elsewhere reported an error");
        results_.add({workload, files_, unit::seconds, ours, baseline, {}});
        say("refresh after a mount elsewhere measured");
    }

    // A save with one count changed against the least a crash-safe save of
    // the same texts needs; and the save an unchanged Refresh makes, which
    // finds nothing new to write.
    void measure_save()
    {
        std::vector<double> changed, unchanged, baseline;
        std::int32_t& count = catalogue->files.at(0).version_count;
        for (int rep = 0; rep < options_.save_reps; ++rep) {
            count += rep % 2 == 0 ? 1 : -1;
            changed.push_back(seconds_of([] { save_catalogue(catalogue->files); }));
            unchanged.push_back(seconds_of([] { save_catalogue(catalogue->files); }));
            baseline.push_back(seconds_of([&] {
                save_two_files(world_.scratch, format_paths(catalogue->files), format_counts(catalogue->files));
            }));
        }
        if (options_.save_reps % 2 == 1)
            --count;
        save_catalogue(catalogue->files);
        clear_folder(world_.scratch);
        results_.add({"Save catalogue, a count changed", files_, unit::seconds, changed, baseline, {}});
        results_.add({"Save catalogue, nothing new", files_, unit::seconds, unchanged, baseline, {}});
    }

    // Gives the chosen files new content and a new time, and settles the
    // disk; returns their version counts from before.
    std::vector<std::int32_t> change_files(const std::vector<size_t>& chosen)
    {
        std::vector<std::int32_t> counts_before;
        for (size_t i : chosen)
            counts_before.push_back(catalogue->files.at(i).version_count);
        rewrite_files(world_, chosen, next_write_time_, static_cast<std::uint32_t>(next_write_time_));
        ++next_write_time_;
        settle_disk(world_.root);
        return counts_before;
    }

    // Whether any change is missed: a few files changed, then one Refresh,
    // with the watch on, with a queue that overflowed just before, and with
    // no watch at all (a second list on a disk without one). Each miss is a
    // failed check; the counts go into the notes.
    void measure_change_checks()
    {
        size_t count = std::max<size_t>(1, std::min<size_t>(100, world_.files.size() / 10));
        auto missed_after = [&](core& list, const std::vector<size_t>& chosen,
                                const std::vector<std::int32_t>& before) {
            size_t missed = 0;
            for (size_t k = 0; k < chosen.size(); ++k)
                missed += list.files.at(chosen[k]).version_count != before[k] + 1;
            return missed;
        };
        std::string summary = "Change checks, " + std::to_string(count) + " files changed before one Refresh:";
        int round = 0;
        for (const char* mode : {"watch on", "queue overflowed", "no watch"}) {
            std::vector<size_t> chosen = pick_files(world_.files.size(), count, options_.data.seed + 1000 + ++round);
            std::string what = mode;
            if (what == "queue overflowed")
                overflow_watch_queue(world_.files[chosen.front()].parent_path());
            std::vector<std::int32_t> before = change_files(chosen);
            size_t missed = 0;
            if (what == "no watch") {
                core unwatched(home_folder);
                unwatched.files = catalogue->files;
                unwatched_disk plain;
                set_disk(&plain);
                refresh(unwatched);
                set_disk(nullptr);
                missed = missed_after(unwatched, chosen, before);
                // The other list kept the versions: this one follows.
                catalogue->files = unwatched.files;
                unwatched.files.clear();
                refresh(*catalogue);
            } else {
                refresh(*catalogue);
                missed = missed_after(*catalogue, chosen, before);
            }
            check(missed == 0, std::string("Refresh missed changes, ") + mode);
            summary += std::string(" ") + mode + ": " + std::to_string(missed) + " missed;";
        }
        results_.note(summary);
        say("change checks done");
    }

    // Fills the inotify queue past its limit with names made and removed in
    // `folder`, a watched folder of monitored files.
    static void overflow_watch_queue(const fs::path& folder)
    {
        std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
        int events = 16384;
        limit >> events;
        fs::path scratch = folder / ".bench overflow";
        for (int n = 0; n <= events / 2 + 1; ++n) {
            std::ofstream(scratch.string()).put('x');
            fs::remove(scratch);
        }
    }

    void measure_changed(int percent)
    {
        size_t count = std::max<size_t>(1, world_.files.size() * static_cast<size_t>(percent) / 100);
        std::vector<size_t> chosen = pick_files(world_.files.size(), count, options_.data.seed + percent);
        std::vector<fs::path> changed;
        std::uint64_t bytes = 0;
        for (size_t i : chosen) {
            changed.push_back(world_.files[i]);
            bytes += world_.sizes[i];
        }

        std::vector<double> ours, written_back, after, scan_and_copy, copy, copy_synced, copy_one_flush, peer;
        for (int rep = 0; rep < options_.change_reps; ++rep) {
            // Fresh content every time, so git always has something to commit.
            std::vector<std::int32_t> counts_before = change_files(chosen);

            ours.push_back(seconds_of([] { refresh(*catalogue); }));
            size_t captured = 0;
            for (size_t k = 0; k < chosen.size(); ++k)
                captured += catalogue->files.at(chosen[k]).version_count == counts_before[k] + 1;
            check(captured == chosen.size(), "Refresh captured " + std::to_string(captured) + " of " +
                                                 std::to_string(chosen.size()) + " changed files");
            // The new shadow copies are left for the system to write in its
            // own time; this is what writing them at once would add.
            written_back.push_back(ours.back() + seconds_of([] { flush_file_system(home_folder); }));
            // What the captures alone cost: this Refresh less the same one
            // with nothing left to capture, run right after it.
            after.push_back(seconds_of([] { refresh(*catalogue); }));
            settle_disk(world_.root);

            double scan = seconds_of([&] { keep_result = scan_->run(); });
            double once = seconds_of([&] { copy_once(changed, world_.scratch, false); });
            clear_folder(world_.scratch);
            settle_disk(world_.root);
            copy_synced.push_back(seconds_of([&] { copy_once(changed, world_.scratch, true); }));
            clear_folder(world_.scratch);
            settle_disk(world_.root);
            copy_one_flush.push_back(seconds_of([&] {
                copy_once(changed, world_.scratch, false);
                flush_file_system(world_.scratch);
            }));
            clear_folder(world_.scratch);
            settle_disk(world_.root);
            scan_and_copy.push_back(scan + once);
            copy.push_back(once);

            if (options_.git) {
                // The repository follows every change, measured or not; it
                // starts from a synced disk, as ours did.
                settle_disk(world_.root);
                double committed = run_timed(git({"add", "-A"})) +
                                   run_timed(git({"commit", "-q", "-m", "change " + std::to_string(rep)}));
                if (run_peer_)
                    peer.push_back(committed);
            }
        }
        std::string share = std::to_string(percent) + "%";
        say("refresh with " + share + " changed measured (" + std::to_string(chosen.size()) + " files, " +
            std::to_string(bytes >> 10) + " KiB)");
        std::vector<double> captures;
        for (size_t round = 0; round < ours.size(); ++round)
            captures.push_back(ours[round] - after[round]);
        results_.add({"Refresh, " + share + " changed", files_, unit::seconds, ours, scan_and_copy, peer});
        results_.add({"Refresh, " + share + " changed (vs copy + one flush)", files_, unit::seconds, ours,
                      copy_one_flush, {}});
        results_.add({"Refresh, " + share + " changed, then written back (vs copy + one flush)", files_,
                      unit::seconds, written_back, copy_one_flush, {}});
        results_.add({"Captures alone, " + share + " (vs one copy)", files_, unit::seconds, captures, copy, {}});
        results_.add({"Captures alone, " + share + " (vs copy + fsync)", files_, unit::seconds, captures,
                      copy_synced, {}});
    }

    // What keeping the changed files' states at exit adds: the same look at
    // every file as the stat-only floor of an unchanged Refresh, then each
    // changed file's shadow copy flushed and renamed, and the counts saved.
    // Against that floor followed by one flush of the file system.
    void measure_exit(int percent)
    {
        size_t count = std::max<size_t>(1, world_.files.size() * static_cast<size_t>(percent) / 100);
        std::vector<size_t> chosen = pick_files(world_.files.size(), count, options_.data.seed + 7 * percent);
        std::vector<std::int32_t> counts_before = change_files(chosen);
        double floor = seconds_of([&] {
            keep_result = scan_->run_stats_only();
            flush_file_system(home_folder);
        });
        settle_disk(world_.root);
        double ours = seconds_of([] { keep_changes_at_exit(*catalogue); });
        size_t kept = 0;
        for (size_t k = 0; k < chosen.size(); ++k)
            kept += catalogue->files.at(chosen[k]).version_count == counts_before[k] + 1;
        check(kept == chosen.size(),
              "Exit kept " + std::to_string(kept) + " of " + std::to_string(chosen.size()) + " changed files");
        std::string share = std::to_string(percent) + "%";
        say("exit with " + share + " changed measured");
        results_.add({"Exit, " + share + " changed (vs stat-only floor + one flush)", files_, unit::seconds, {ours},
                      {floor}, {}});
    }

    // The `cp` program copying the same files: one process given every
    // folder of monitored files (they hold nothing else), so its start is
    // paid once, as the program's own start-up is not timed here at all.
    std::vector<std::string> cp_of_every_file() const
    {
        std::vector<std::string> argv = {"cp", "-r", "-t", world_.scratch.string()};
        for (fs::directory_iterator it(world_.user_folder), end; it != end; ++it)
            if (it->path().filename() != ".git")
                argv.push_back(it->path().string());
        return argv;
    }

    void measure_startup()
    {
        std::vector<double> ours, copy, copy_synced, with_cp, own_folders;
        for (int rep = 0; rep < options_.start_reps; ++rep) {
            catalogue.reset();  // deletes the shadow copies, as the exit does
            settle_disk(world_.root);
            int errors_before = notices_.errors;
            ours.push_back(seconds_of([] {
                catalogue = std::make_shared<core>(home_folder);
                load_catalogue(*catalogue);
            }));
            check(catalogue->files.size() == world_.files.size() && notices_.errors == errors_before,
                  "start-up did not load every file");
            settle_disk(world_.root);
            copy.push_back(seconds_of([&] { copy_once(world_.files, world_.scratch, false); }));
            clear_folder(world_.scratch);
            settle_disk(world_.root);
            copy_synced.push_back(seconds_of([&] { copy_once(world_.files, world_.scratch, true); }));
            clear_folder(world_.scratch);
            settle_disk(world_.root);
            with_cp.push_back(run_timed(cp_of_every_file()));
            clear_folder(world_.scratch);
            make_folder_per_file(world_.files.size(), world_.scratch);
            settle_disk(world_.root);
            own_folders.push_back(seconds_of([&] { copy_into_own_folders(world_.files, world_.scratch); }));
            clear_folder(world_.scratch);
            settle_disk(world_.root);
        }
        results_.add({"Start-up (vs cp -r)", files_, unit::seconds, ours, with_cp, {}});
        results_.add({"Start-up (vs one copy)", files_, unit::seconds, ours, copy, {}});
        results_.add({"Start-up (vs one copy, a folder per file)", files_, unit::seconds, ours, own_folders, {}});
        results_.add({"Start-up (vs copy + fsync)", files_, unit::seconds, ours, copy_synced, {}});
        say("start-up measured");
    }

    // In fresh processes: ours loads the catalogue and refreshes; the
    // baseline is the same program doing nothing; the peer is git status.
    void measure_peak_memory()
    {
        catalogue.reset();  // the child makes its own shadow copies
        std::string self = self_path();
        double ours = std::stod(run_for_output({self, "--engine-peak", world_.versions_folder.string()}));
        double idle = std::stod(run_for_output({self, "--idle-peak"}));
        std::vector<double> peer;
        if (options_.git) {
            std::vector<std::string> argv = git({"status"});
            argv.insert(argv.begin(), {self, "--peak-of"});
            peer.push_back(std::stod(run_for_output(argv)) / 1024);
        }
        results_.add({"Peak memory (start-up + refresh)", files_, unit::mebibytes, {ours / 1024}, {idle / 1024},
                      peer});
    }

    // The windowed program started on the set (start-up, main window, tray
    // icon), against the same program started on an empty list: the
    // difference is what the files cost, the rest the toolkit and the
    // program's own code.
    void measure_windowed_peak()
    {
        if (options_.program.empty())
            return;
        fs::path empty_data = world_.root / "empty-data";
        fs::path empty_versions = world_.root / "empty-place" / "Orlendax";
        fs::create_directories(empty_data / "Orlendax");
        fs::create_directories(empty_versions.parent_path());
        auto write_home = [](const fs::path& data, const fs::path& versions) {
            std::ofstream(fs::path(data / "Orlendax" / "homefolder.db").string()) << format_home_folder(versions);
        };
        write_home(world_.data_folder_env, world_.versions_folder);
        write_home(empty_data, empty_versions);
        catalogue.reset();  // the program makes its own shadow copies

        auto peak_with = [&](const fs::path& data) {
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            std::string kib = run_for_output({self_path(), "--windowed-peak", world_.root.string(), options_.program});
            ::setenv("XDG_DATA_HOME", world_.data_folder_env.c_str(), 1);
            return std::stod(kib) / 1024;
        };
        double ours = peak_with(world_.data_folder_env);
        double idle = peak_with(empty_data);
        results_.add({"Peak memory, windowed program (vs empty list)", files_, unit::mebibytes, {ours}, {idle}, {}});
        say("windowed program's peak memory measured");
    }

    void measure_list()
    {
        if (options_.list_bench.empty())
            return;
        std::istringstream out(run_for_output({options_.list_bench, "--rows", std::to_string(files_)}));
        double ours, baseline, peer;
        if (!(out >> ours >> baseline >> peer)) {
            check(false, "the list benchmark printed no result");
            return;
        }
        results_.add({"fill_list", files_, unit::seconds, {ours}, {baseline}, {peer}});
    }

    const bench_options& options_;
    int files_;
    int versions_;
    report& results_;
    monitored_world world_;
    std::unique_ptr<scan_baseline> scan_;
    quiet_notices notices_;
    bool run_peer_ = options_.git;
    // Half a day ago and on, a second apart: past the set's own times (a
    // day ago), and never in the future, which would make git re-read
    // every such file at every status.
    std::int64_t next_write_time_ = static_cast<std::int64_t>(::time(nullptr)) - 43200;
};

// Starts as the program does on an existing world, with `quiet` told of
// whatever the engine reports.
void start_on(const std::string& versions_folder, quiet_notices& quiet)
{
    set_notice_sink(&quiet);
    compute_paths();
    home_folder = versions_folder;
    catalogue = std::make_shared<core>(home_folder);
    load_catalogue(*catalogue);
}

// Child role: start-up and one Refresh of an existing world, then the peak.
int engine_peak(const std::string& versions_folder)
{
    quiet_notices quiet;
    start_on(versions_folder, quiet);
    refresh(*catalogue);
    long peak = own_peak_kib();
    catalogue.reset();
    set_notice_sink(nullptr);
    if (quiet.errors > 0)
        return 1;
    std::cout << peak << "\n";
    return 0;
}

// Child role for profiling: start-up of an existing world (kept with --keep),
// then `count` Refreshes, each timed; with `touch`, every tenth file gets a
// new modification time first, so the first timed Refresh captures 10%
// (after an untimed one that lists every folder, as the first after a start
// does). The disk is synced before the first, as in the measured rounds:
// the shadow copies the start made are not left for the captures' flush to
// write.
int refresh_loop(const std::string& versions_folder, int count, bool touch)
{
    quiet_notices quiet;
    start_on(versions_folder, quiet);
    // The start has just made every shadow copy: a folder changed that
    // recently is listed at every Refresh until its time is old enough to
    // trust, which no person pressing Refresh a while later meets.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    refresh(*catalogue);
    for (size_t i = 0; touch && i < catalogue->files.size(); i += 10) {
        const monitored_file& record = catalogue->files[i];
        struct timespec times[2] = {{record.write_time + 1000, 0}, {record.write_time + 1000, 0}};
        ::utimensat(AT_FDCWD, record.path.c_str(), times, 0);
    }
    settle_disk(versions_folder);
    for (int i = 0; i < count; ++i)
        std::cout << seconds_of([] { refresh(*catalogue); }) << "\n";
    catalogue.reset();
    set_disk(nullptr);
    set_notice_sink(nullptr);
    return quiet.errors > 0 ? 1 : 0;
}

std::vector<int> parse_sizes(const std::string& text)
{
    std::vector<int> sizes;
    std::istringstream in(text);
    std::string each;
    while (std::getline(in, each, ','))
        sizes.push_back(std::stoi(each));
    return sizes;
}

// The list benchmark sits beside this program when the window code is built;
// it needs a display.
std::string find_list_bench()
{
    fs::path beside = fs::path(self_path()).parent_path() / "orlendax_list_bench";
    if (!fs::exists(beside) || std::getenv("DISPLAY") == nullptr)
        return "";
    return beside.string();
}

// The windowed program, built beside the benchmark's folder; it needs a
// display.
std::string find_program()
{
    fs::path built = fs::path(self_path()).parent_path().parent_path() / "orlendax";
    if (!fs::exists(built) || std::getenv("DISPLAY") == nullptr)
        return "";
    return built.string();
}

bench_options parse_options(const std::vector<std::string>& args)
{
    bench_options options;
    options.list_bench = find_list_bench();
    options.program = find_program();
    options.command_line = "orlendax_bench";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        options.command_line += " " + arg;
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw std::runtime_error(arg + " needs a value");
            options.command_line += " " + args[i + 1];
            return args[++i];
        };
        if (arg == "--quick") {
            options.sizes = {20, 100};
            options.data.max_size = 64 << 10;
            options.data.max_versions = 5;
            options.scan_reps = options.save_reps = 3;
            options.change_reps = options.start_reps = 1;
            options.program.clear();  // windows under a display are not for CI
        } else if (arg == "--sizes") {
            options.sizes = parse_sizes(value());
        } else if (arg == "--versions") {
            options.versions = parse_sizes(value());
        } else if (arg == "--max-size") {
            options.data.max_size = std::stoull(value());
        } else if (arg == "--max-versions") {
            options.data.max_versions = std::stoi(value());
        } else if (arg == "--rounds") {
            options.scan_reps = options.save_reps = std::stoi(value());
            options.change_reps = options.start_reps = std::max(1, options.scan_reps / 3);
        } else if (arg == "--work") {
            options.work_parent = value();
        } else if (arg == "--program") {
            options.program = value();
        } else if (arg == "--list-bench") {
            options.list_bench = value();
        } else if (arg == "--only") {
            std::string only = value();
            if (only != "start-up" && only != "mounts")
                throw std::runtime_error("--only takes start-up or mounts");
            options.start_up_only = only == "start-up";
            options.mounts_only = only == "mounts";
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--no-git") {
            options.git = false;
        } else if (arg == "--strict") {
            options.strict = true;
        } else {
            throw std::runtime_error("unknown argument " + arg);
        }
    }
    return options;
}

// Git the way a person has it, minus anything from this machine's own
// configuration, and with automatic packing off so no commit pays for a
// repack of the whole history.
void configure_git()
{
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_COUNT", "1", 1);
    ::setenv("GIT_CONFIG_KEY_0", "gc.auto", 1);
    ::setenv("GIT_CONFIG_VALUE_0", "0", 1);
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        ::setenv(name, "bench", 1);
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        ::setenv(name, "bench@localhost", 1);
}

void print_machine(std::ostream& out, const bench_options& options)
{
    struct utsname system;
    ::uname(&system);
    char date[32];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    out << "Run " << date << " on " << system.release << ", " << ::sysconf(_SC_NPROCESSORS_ONLN)
        << " CPUs; work folder " << options.work_parent.string() << "\n";
    out << "Command: " << options.command_line << "\n";
    out << "Median [min-max] of " << options.scan_reps << " (nothing changed), " << options.save_reps
        << " (save), " << options.change_reps << " (changes), " << options.start_reps
        << " (start-up) interleaved rounds; ratios taken within each round.\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--peak-of")
        return print_peak_of_child(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() >= 3 && args[0] == "--windowed-peak")
        return print_peak_of_windowed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));

    wxInitializer toolkit;
    if (!args.empty() && args[0] == "--idle-peak") {
        std::cout << own_peak_kib() << "\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "--engine-peak")
        return engine_peak(args[1]);
    if (args.size() >= 3 && args[0] == "--refresh-loop")
    {
        auto given = [&](const char* word) { return std::find(args.begin() + 3, args.end(), word) != args.end(); };
        return refresh_loop(args[1], std::stoi(args[2]), given("touch"));
    }

    bench_options options;
    try {
        options = parse_options(args);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 2;
    }
    configure_git();
    // Before any folder is watched: a watch keeps the mount table of the
    // namespace it began in.
    options.mounts_refused = enter_private_mount_namespace();
    options.work_parent = options.work_parent / fs::unique_path("orlendax-bench-%%%%-%%%%");

    report results;
    int status = 0;
    try {
        fs::create_directories(options.work_parent);
        for (int files : options.sizes) {
            if (options.versions.empty()) {
                size_run run(options, files, results);
                run.run();
            }
            for (int versions : options.versions) {
                size_run run(options, files, results, versions);
                run.run_versions_sweep();
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        status = 1;
    }
    if (!options.keep) {
        boost::system::error_code ignored;
        fs::remove_all(options.work_parent, ignored);
    }

    print_machine(std::cout, options);
    results.print_table(std::cout);
    if (options.versions.empty())
        std::cout << "\nGrowth from " << options.sizes.front() << " to " << options.sizes.back()
                  << " files (k: cost ~ files^k)\n\n";
    else
        std::cout << "\nGrowth from " << options.versions.front() << " to " << options.versions.back()
                  << " versions kept per file (k: cost ~ versions^k)\n\n";
    results.print_growth(std::cout);
    std::cout << "\nNotes\n\n";
    results.print_notes(std::cout);
    if (!all_checks_passed) {
        std::cerr << "some checks failed\n";
        if (options.strict)
            status = 1;
    }
    return status;
}
