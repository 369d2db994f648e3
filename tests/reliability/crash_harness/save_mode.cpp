/*
 * Checks after a kill that the store on disk holds one whole save, either the last one the child
 * reported or the one it was making. prepare() writes save 1 and unit_seconds() times further
 * ones. child_loop() then saves without end, and restart_and_check() starts the store as the
 * program does, reads its two files and compares them with what snapshot() gives for a save
 * number. verified_ and next_first_ carry the state from one check to the next child.
 */
#include "save_mode.h"

#include "catalogue.h"
#include "child_messages.h"
#include "harness_notices.h"
#include "program_paths.h"
#include "program_start.h"
#include "store_files.h"
#include "store_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <unistd.h>

namespace crash_harness {

namespace {

// Save mode: the child saves a different catalogue in every unit. Unit `seq`
// saves `seq % 10` records (an empty catalogue every tenth time), taken in turn
// from a list of awkward names, each with the count seq * 1000 + 37 * i: the
// counts tell which unit wrote a file, the names which unit's list it holds.
class save_mode final : public crash_mode {
public:
    void prepare(const world& w) override
    {
        for (const char* name : names) {
            fs::path file = w.user_folder / name;
            std::ofstream(file.string(), std::ios::binary) << "content of " << name;
            records_.emplace_back(file);
        }
        // A list of names depends only on seq % 10 and seq % 12, so it repeats every 60 saves and
        // 120 cover them all. With 13 names the period would be 130, and classify() would take the
        // whole file of save 121 for a torn one.
        for (std::int64_t seq = 0; seq < 120; ++seq)
            paths_variants_.insert(format_paths(snapshot(seq)));
        catalogue = std::make_shared<core>(home_folder);
        set_catalogue_to(1);
        if (!save_catalogue(catalogue->files)) {
            std::fprintf(stderr, "the first save failed\n");
            std::exit(2);
        }
        verified_ = 1;
        next_first_ = 2;
    }

    double unit_seconds() override
    {
        // The median, so that a slow first fsync does not stretch the kills
        // far past the saves.
        std::vector<double> times;
        // All 21 saves have the same number, next_first_, which moves on only after the loop.
        // Index 10 of the 21 times is their median.
        for (int i = 0; i < 21; ++i) {
            set_catalogue_to(next_first_);
            auto start = std::chrono::steady_clock::now();
            save_catalogue(catalogue->files);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + 10, times.end());
        verified_ = next_first_++;
        catalogue.reset();
        return times[10];
    }

    void child_setup() override { set_catalogue_to(next_first_); }

    [[noreturn]] void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& finished) override
    {
        for (std::int64_t seq = next_first_;; ++seq) {
            recorder.start_unit();
            set_catalogue_to(seq);
            if (!save_catalogue(catalogue->files)) {
                finished(child_failed);
                ::_exit(3);
            }
            // Names a new step before the report, so that a kill from here on is not put down to
            // the last disk call of the save.
            recorder.before("outside a save (report, next list)", {}, {});
            finished(seq);
        }
    }

    void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) override
    {
        for (const char* name : {"torn files", "pairs out of step", "lost saves", "saves from nowhere",
                                 "loads that differ from the save", "stray files after start-up",
                                 "start-up failures"})
            out.defect(name);
        long kill = out.kills;
        // A reported save must be on disk; the one after it may be there or not. If 41 was
        // reported last, the floor is 41, 42 is in progress and the next child starts at 43, since
        // the store may already hold 42. With no report, the save found by the last check is the
        // floor.
        std::int64_t floor = reported.empty() ? verified_ : reported.back();
        std::int64_t in_progress = reported.empty() ? next_first_ : reported.back() + 1;
        next_first_ = in_progress + 1;

        // Has to come before start-up, which may finish or remove the pending files that tell the
        // two cases apart.
        note_what_the_crash_left(out);

        // The log is a local object, so the previous sink has to be back in place before this
        // method returns. An exception from start-up must therefore not leave it, and the file
        // checks still run after one.
        notice_log notices_seen;
        notice_sink* previous = set_notice_sink(&notices_seen);
        bool started = true;
        try {
            start_store_as_the_program_does();
        } catch (const std::exception& error) {
            started = false;
            out.defect("start-up failures")++;
            out.problem(kill, std::string("start-up raised: ") + error.what());
        }

        bool paths_present = false;
        bool counts_present = false;
        std::string paths = read_bytes(file_path_db, paths_present);
        std::string counts = read_bytes(total_versions_db, counts_present);
        std::int64_t found = -1;
        std::string verdict = classify(paths, paths_present, counts, counts_present, floor, in_progress, found, out);
        if (!verdict.empty())
            out.problem(kill, verdict + " (reported up to " + std::to_string(floor) + ", in progress " +
                                  std::to_string(in_progress) + ")");

        if (started && found >= 0) {
            if (!catalogue_matches(found) || !notices_seen.errors.empty()) {
                out.defect("loads that differ from the save")++;
                out.problem(kill, "the loaded catalogue is not save " + std::to_string(found) +
                                      (notices_seen.errors.empty() ? "" : ": " + notices_seen.errors.front()));
            }
        }
        long strays = stray_files_in_data_folder();
        if (strays > 0) {
            out.defect("stray files after start-up")++;
            out.problem(kill, std::to_string(strays) + " stray file(s) in the data folder");
        }
        catalogue.reset();
        set_notice_sink(previous);

        if (found >= 0) {
            verified_ = found;
        } else {
            // Put a known store back so the next rounds still measure something.
            put_back_store(in_progress);
        }
    }

private:
    static constexpr const char* names[] = {
        "R&D plan.txt",       "Grüße & Co.odt",        "日本語 メモ.txt", "two  spaces .txt",
        "Ölfarben & Öl (2).doc", " leading space.txt", "a&b&c",           "naïve café.md",
        "Ω.txt",              "x",                     "quote \" mark.txt", "semi;colon & more.tar.gz",
    };
    static constexpr int name_count = sizeof names / sizeof names[0];

    // For seq 123 the list has 3 records, the names at index 3, 4 and 5 with the counts 123000,
    // 123037 and 123074. A list takes at most 9 of the 12 names, so none comes twice. Saves next
    // to each other differ in length, which shows up a pair of files from two saves.
    std::vector<monitored_file> snapshot(std::int64_t seq) const
    {
        std::vector<monitored_file> list;
        int size = static_cast<int>(seq % 10);
        for (int i = 0; i < size; ++i) {
            monitored_file record = records_.at(static_cast<size_t>((seq + i) % name_count));
            record.version_count = static_cast<std::int32_t>(seq * 1000 + 37 * i);
            list.push_back(record);
        }
        return list;
    }

    void set_catalogue_to(std::int64_t seq)
    {
        if (!catalogue)
            catalogue = std::make_shared<core>(home_folder);
        catalogue->files = snapshot(seq);
    }

    void note_what_the_crash_left(figures& out)
    {
        // The marker decides: once it exists the save counts as committed, whatever .new files lie
        // beside it.
        bool marker = fs::exists(data_folder / "catalogue.commit");
        bool pending = fs::exists(data_folder / "file_path.db.new") || fs::exists(data_folder / "total_versions.db.new");
        if (marker)
            out.note("restarts that finished a committed save")++;
        else if (pending)
            out.note("restarts that threw away an unfinished save")++;
    }

    // Names the store's state; returns a description of any defect (empty
    // when the store holds save `floor` or `in_progress`, whose number goes to
    // `found`).
    std::string classify(const std::string& paths, bool paths_present, const std::string& counts,
                         bool counts_present, std::int64_t floor, std::int64_t in_progress, std::int64_t& found,
                         figures& out)
    {
        // An empty catalogue leaves two empty files; a missing file is never right here.
        bool paths_torn = !paths_present || paths_variants_.count(paths) == 0;
        std::int64_t counts_seq = -1;
        bool counts_torn = !counts_present;
        if (counts_present && !counts.empty()) {
            std::int32_t first = 0;
            counts_torn = !parse_count(split_lines(counts).front(), first) || first < 0;
            if (!counts_torn) {
                // The first count is seq * 1000 with nothing added, so 123000 gives 123. A damaged
                // 123037 gives 123 too, but then the comparison of the whole file with that save's
                // text fails.
                counts_seq = first / 1000;
                counts_torn = counts != format_counts(snapshot(counts_seq));
            }
        }
        out.defect("torn files") += (paths_torn ? 1 : 0) + (counts_torn ? 1 : 0);
        if (paths_torn || counts_torn)
            return std::string("torn:") + (paths_torn ? " file_path.db" : "") + (counts_torn ? " total_versions.db" : "");

        std::int64_t seq = counts_seq;
        // With no number in the file, the save in progress is tried first, then the floor: 49 and
        // 50 give 50, 50 and 51 give 50, while 47 and 48 give -1, as neither was empty.
        if (counts.empty()) {
            // Both saves that may be there could be empty ones.
            seq = in_progress % 10 == 0 ? in_progress : floor % 10 == 0 ? floor : -1;
            if (!paths.empty()) {
                out.defect("pairs out of step")++;
                return "out of step: an empty total_versions.db beside a full file_path.db";
            }
            if (seq < 0) {
                out.defect("lost saves")++;
                return "lost: an empty catalogue, which neither save " + std::to_string(floor) + " nor " +
                       std::to_string(in_progress) + " was";
            }
        } else if (paths != format_paths(snapshot(seq))) {
            out.defect("pairs out of step")++;
            return "out of step: total_versions.db is save " + std::to_string(seq) + ", file_path.db is not";
        }
        // With 41 reported and 42 in progress, 40 means that a reported save is gone, and 43 is a
        // number no child had reached.
        if (seq < floor) {
            out.defect("lost saves")++;
            return "lost: the store holds save " + std::to_string(seq);
        }
        if (seq > in_progress) {
            out.defect("saves from nowhere")++;
            return "the store holds save " + std::to_string(seq) + ", which was never started";
        }
        // This is no defect: the kill came after the save was on disk but before its report
        // counted.
        if (seq == in_progress && in_progress != floor)
            out.note("restarts that found the save in progress complete")++;
        // Set only here, so after a defect above it is still -1 and restart_and_check() rebuilds
        // the store.
        found = seq;
        return "";
    }

    bool catalogue_matches(std::int64_t seq) const
    {
        std::vector<monitored_file> expected = snapshot(seq);
        // The sizes must agree first, or the index below could run past the end of the loaded
        // list.
        if (catalogue->files.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (catalogue->files[i].path != expected[i].path ||
                catalogue->files[i].version_count != expected[i].version_count)
                return false;
        }
        return true;
    }

    long stray_files_in_data_folder() const
    {
        long strays = 0;
        for (fs::directory_iterator it(data_folder), end; it != end; ++it) {
            fs::path name = it->path().filename();
            if (name != "homefolder.db" && name != "file_path.db" && name != "total_versions.db")
                ++strays;
        }
        return strays;
    }

    // Clears the data folder but for homefolder.db, so that no damaged or pending file plays a
    // part in the new save. The caller's number is below next_first_, so the next child still
    // counts upwards.
    void put_back_store(std::int64_t seq)
    {
        for (fs::directory_iterator it(data_folder), end; it != end; ++it)
            if (it->path().filename() != "homefolder.db")
                fs::remove(it->path());
        set_catalogue_to(seq);
        save_catalogue(catalogue->files);
        catalogue.reset();
        verified_ = seq;
    }

    std::vector<monitored_file> records_;
    std::set<std::string> paths_variants_;
    std::int64_t verified_ = 0;    // the save the store held after the last check
    std::int64_t next_first_ = 0;  // where the next child starts counting
};

// Before C++17 the range-for in prepare() needs this definition, since it binds a reference to the
// array.
constexpr const char* save_mode::names[];

}  // namespace

std::unique_ptr<crash_mode> make_save_mode()
{
    return std::make_unique<save_mode>();
}

}  // namespace crash_harness
