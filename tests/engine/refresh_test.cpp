#include "disk.h"
#include "fault_mounts.h"
#include "messages.h"
#include "program_paths.h"
#include "repair.h"
#include "safe_steps.h"
#include "version_engine.h"
#include "version_names.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <set>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using refresh_test = version_test;

namespace {

std::string missing_message(const fs::path& file)
{
    return file.string() + " is missing!\n To correct the error: The file has been removed from the monitored list "
                           "but the version files would still exist in the Orlendax folder";
}

}  // namespace

TEST_F(refresh_test, an_empty_catalogue_is_saved_and_says_nothing)
{
    start_catalogue();
    refresh(*catalogue);

    EXPECT_EQ(read_bytes(file_path_db), "");
    EXPECT_TRUE(fs::exists(total_versions_db));
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

TEST_F(refresh_test, a_changed_file_keeps_its_previous_state_as_the_next_version)
{
    monitored_file& record = watch("plan.txt", 0, "one");
    refresh(*catalogue);
    EXPECT_EQ(record.version_count, 0);  // unchanged: nothing captured

    change(record, "two");
    std::int32_t seen = disk().last_write_time(record.path);
    refresh(*catalogue);
    EXPECT_EQ(record.version_count, 1);
    EXPECT_EQ(record.write_time, seen);
    EXPECT_EQ(read_bytes(record.shadow_copy), "two");

    change(record, "three");
    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("one", "two"));
    EXPECT_EQ(read_bytes(record.shadow_copy), "three");
    EXPECT_EQ(files_below(record.version_folder).size(), 3u);  // no temporary left
    EXPECT_EQ(read_bytes(file_path_db), record.path.string());
    EXPECT_EQ(read_bytes(total_versions_db), "2");
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

namespace {

// The calls of a Refresh that copy, flush or rename, in order, named by the
// last part of their first path ("<temp>" for temporaries).
class call_log : public file_system {
public:
    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        note("copy", from);
        return file_system::copy_new_file(from, to);
    }
    void start_sync_file(const fs::path& path) override
    {
        note("start", path);
        file_system::start_sync_file(path);
    }
    void sync_file(const fs::path& path) override
    {
        note("file flush", path);
        file_system::sync_file(path);
    }
    void rename_no_replace(const fs::path& from, const fs::path& to) override
    {
        note("rename", from);
        file_system::rename_no_replace(from, to);
    }
    void sync_folder(const fs::path& folder) override
    {
        note("folder flush", folder);
        file_system::sync_folder(folder);
    }

    // Where the first or last call of a kind ("copy") or the first call
    // itself ("copy a.txt") is; past the end when there is none.
    long first(const std::string& call) const
    {
        auto found = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return is(c, call); });
        return found - calls.begin();
    }
    long last(const std::string& kind) const
    {
        auto found = std::find_if(calls.rbegin(), calls.rend(), [&](const std::string& c) { return is(c, kind); });
        return found == calls.rend() ? static_cast<long>(calls.size()) : calls.rend() - found - 1;
    }
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

    std::vector<std::string> calls;

private:
    static bool is(const std::string& made, const std::string& call)
    {
        return made == call || made.rfind(call + " ", 0) == 0;
    }
    void note(const std::string& kind, const fs::path& path)
    {
        calls.push_back(kind + " " + (is_temp_name(path) ? "<temp>" : path.filename().string()));
    }
};

}  // namespace

// Every shadow copy about to become a version flushed together, then the
// renames, then each changed folder flushed once (a folder renumbered and
// captured into too), all before the save commits; the new shadow copies
// only after the save, each through a temporary and unflushed. A Refresh
// that changes nothing flushes no version file or folder.
TEST_F(refresh_test, captures_are_flushed_together_and_each_changed_folder_once_before_the_save)
{
    watch("a.txt", 1);
    watch("b.txt", 3);
    watch("c.txt", 0);
    monitored_file& a = catalogue->files[0];
    monitored_file& b = catalogue->files[1];
    fs::remove(version_file_path(b, 2));
    change(a, "a new");
    change(b, "b new");

    call_log log;
    file_system* real = set_disk(&log);
    refresh(*catalogue);
    set_disk(real);

    EXPECT_LT(log.last("start"), log.first("file flush"));
    EXPECT_LT(std::max(log.first("file flush a.~"), log.first("file flush b.~")), log.first("rename a.~"));
    EXPECT_LT(std::max(log.last("rename a.~"), log.last("rename b.~")), log.first("folder flush"));
    EXPECT_LT(log.last("folder flush"), log.first("copy a.txt"));
    EXPECT_LT(log.last("folder flush"), log.first("copy b.txt"));
    EXPECT_EQ(log.count("file flush a.~"), 1);
    EXPECT_EQ(log.count("file flush b.~"), 1);
    EXPECT_EQ(log.count("rename <temp>"), 2) << "each new shadow copy is renamed into place whole";
    EXPECT_LT(log.last("folder flush"), log.first("rename <temp>"));
    EXPECT_EQ(log.count("file flush <temp>"), 0);
    EXPECT_EQ(log.count("folder flush a"), 1);
    EXPECT_EQ(log.count("folder flush b"), 1);
    EXPECT_EQ(log.count("folder flush c"), 0);
    EXPECT_LT(log.first("folder flush b"), log.first("folder flush Orlendax"));
    EXPECT_THAT(versions_of(b), ElementsAre("b.txt v1", "b.txt v3", "now"));
    EXPECT_THAT(recorder.errors, IsEmpty());

    call_log unchanged;
    set_disk(&unchanged);
    refresh(*catalogue);
    set_disk(real);
    for (const std::string& call : unchanged.calls)
        EXPECT_EQ(call, "folder flush Orlendax");
}

TEST_F(refresh_test, a_change_is_a_different_write_time_and_nothing_else)
{
    const struct {
        const char* how;
        std::string content;
        std::int64_t time_shift;  // from the time seen at the last capture
        bool captured;
    } cases[] = {
        {"touched", "same", +5, true},
        {"content changed, time put back", "different", 0, false},
        {"time moved backwards", "older copy", -3600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        monitored_file& record = watch(std::string(c.how) + ".txt", 0, "same");
        std::int64_t seen = record.write_time;
        write_bytes(record.path, c.content);
        set_write_time(record.path, seen + c.time_shift);

        refresh(*catalogue);

        EXPECT_EQ(record.version_count, c.captured ? 1 : 0);
        if (c.captured) {
            EXPECT_EQ(version_content(record, 1), "same");
            EXPECT_EQ(read_bytes(record.shadow_copy), c.content);
            EXPECT_EQ(record.write_time, seen + c.time_shift);
        }
    }
}

TEST_F(refresh_test, changed_files_are_numbered_by_their_own_counts)
{
    watch("report.final.doc", 3, "report now");
    watch("Makefile", 0, "make now");
    change(catalogue->files[0], "report later");
    change(catalogue->files[1], "make later");

    refresh(*catalogue);

    EXPECT_THAT(versions_of(catalogue->files[0]),
                ElementsAre("report.final.doc v1", "report.final.doc v2", "report.final.doc v3", "report now"));
    EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("make now"));
    EXPECT_TRUE(fs::exists(versions_folder / "Makefile" / "Makefile (Version no.1) "));
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"4", "1"}));
}

TEST_F(refresh_test, missing_files_are_reported_in_order_and_dropped)
{
    watch("a.txt", 1);
    watch("b.txt", 2);
    watch("100% done.txt", 0);
    watch("d.txt", 0, "d before");
    fs::path b = catalogue->files[1].path;
    fs::path c = catalogue->files[2].path;
    fs::path b_folder = catalogue->files[1].version_folder;
    fs::remove(b);
    fs::remove(c);
    change(catalogue->files[3], "d after");

    refresh(*catalogue);

    EXPECT_THAT(recorder.errors, ElementsAre(missing_message(b), missing_message(c)));
    ASSERT_EQ(catalogue->files.size(), 2u);
    EXPECT_EQ(catalogue->files[0].path, user_folder / "a.txt");
    EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("d before"));
    EXPECT_EQ(read_bytes(file_path_db), stored_lines({(user_folder / "a.txt").string(), (user_folder / "d.txt").string()}));
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"1", "1"}));
    EXPECT_EQ(files_below(b_folder).size(), 3u);  // the versions stay on disk
}

// The gone records leave the list together after the walk; what each one's
// removal tells (its last state that could not be kept) still comes right
// after its own line, and the captures behind them find their own records.
TEST_F(refresh_test, gone_files_leave_together_with_every_message_in_list_order)
{
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    for (const std::string& name : names)
        watch(name, 1, name + " before");
    std::vector<fs::path> paths;
    for (const monitored_file& record : catalogue->files)
        paths.push_back(record.path);
    fs::path b_shadow = catalogue->files[1].shadow_copy;
    for (int gone : {1, 2, 4})
        fs::remove(paths[gone]);
    change(catalogue->files[3], "d after");
    change(catalogue->files[5], "f after");
    faulty_disk failing([&](const std::string& op, const fs::path& from, const fs::path&) {
        return op == "rename_no_replace" && from == b_shadow ? EIO : 0;
    });
    set_disk(&failing);
    std::uint64_t joins_and_leaves = catalogue->membership_changes();

    refresh(*catalogue);
    set_disk(nullptr);

    ASSERT_EQ(recorder.errors.size(), 4u);
    EXPECT_EQ(recorder.errors[0], missing_message(paths[1]));
    EXPECT_THAT(recorder.errors[1], HasSubstr("Could not keep the last captured state of " + quoted(paths[1])));
    EXPECT_EQ(recorder.errors[2], missing_message(paths[2]));
    EXPECT_EQ(recorder.errors[3], missing_message(paths[4]));
    ASSERT_EQ(catalogue->files.size(), 3u);
    EXPECT_EQ(catalogue->files[0].path, paths[0]);
    EXPECT_EQ(catalogue->files[1].path, paths[3]);
    EXPECT_EQ(catalogue->files[2].path, paths[5]);
    EXPECT_EQ(catalogue->membership_changes(), joins_and_leaves + 3);
    EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("d.txt v1", "d.txt before"));
    EXPECT_THAT(versions_of(catalogue->files[2]), ElementsAre("f.txt v1", "f.txt before"));
    EXPECT_EQ(read_bytes(file_path_db), stored_lines({paths[0].string(), paths[3].string(), paths[5].string()}));
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"1", "2", "2"}));
    // A gone file's last state becomes its next version; one that could not
    // stays in its shadow copy.
    EXPECT_EQ(read_bytes(b_shadow), "b.txt before");
    EXPECT_EQ(read_bytes(versions_folder / "c" / "c (Version no.2) .txt"), "c.txt before");
}

TEST_F(refresh_test, a_taken_version_name_is_kept_and_the_next_free_number_used)
{
    // Version 3 deleted and a file numbered 4 put there by hand: the count
    // still fits, so nothing is renumbered before the capture.
    monitored_file& record = watch("budget.xlsx", 3, "current");
    fs::remove(version_file_path(record, 3));
    put(version_file_path(record, 4), "by hand");
    change(record, "newer");

    refresh(*catalogue);

    EXPECT_THAT(recorder.busy_texts, IsEmpty());
    EXPECT_EQ(record.version_count, 5);
    EXPECT_EQ(version_content(record, 4), "by hand");
    EXPECT_EQ(version_content(record, 5), "current");
    EXPECT_EQ(read_bytes(record.shadow_copy), "newer");
}

// After a failed capture the record, its folder and its shadow copy are as
// they were, and the failure names the file, the step and the reason.
// Pruning the versions of several files costs one busy message and one
// wait, with the message up until every folder is renumbered.
TEST_F(refresh_test, all_repairs_of_a_refresh_share_one_busy_message_and_wait)
{
    notice_sequence sink;

    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        watch(name, 3);
    for (size_t n : {0, 1, 3}) {
        fs::remove(version_file_path(catalogue->files[n], 1));
        sink.renamed.push_back(version_file_path(catalogue->files[n], 2));
    }
    set_notice_sink(&sink);
    refresh(*catalogue);
    refresh(*catalogue);  // nothing left to repair: nothing shown
    set_notice_sink(&recorder);

    EXPECT_THAT(sink.log, ElementsAre(std::string("busy ") + repair_busy_text, "wait 4 renamed", "closed"));
    for (size_t n : {0, 1, 3})
        EXPECT_EQ(versions_of(catalogue->files[n]), contents(catalogue->files[n].path.filename().string(), {2, 3}));
    EXPECT_EQ(catalogue->files[2].version_count, 3);
}

class capture_failure_test : public version_test {
protected:
    void expect_untouched(const monitored_file& record, std::int32_t write_time,
                          const std::map<std::string, std::string>& files_before)
    {
        EXPECT_EQ(record.version_count, 2);
        EXPECT_EQ(record.write_time, write_time);
        EXPECT_EQ(files_below(record.version_folder), files_before);
    }
};

TEST_F(capture_failure_test, a_step_failing_before_the_version_is_made_changes_nothing_and_the_walk_goes_on)
{
    const struct {
        const char* operation;
        const char* step;
        int error;
        std::function<bool(const monitored_file&, const fs::path& from)> applies;
    } cases[] = {
        {"rename_no_replace", "keeping the previous state as a version", EIO,
         [](const monitored_file& r, const fs::path& from) { return from == r.shadow_copy; }},
        {"sync_file", "flushing", EIO, [](const monitored_file& r, const fs::path& from) { return from == r.shadow_copy; }},
        {"last_write_time", "reading the modification time", EACCES,
         [](const monitored_file& r, const fs::path& from) { return from == r.path; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        set_disk(nullptr);
        catalogue.reset();
        fs::remove_all(versions_folder);
        recorder.errors.clear();
        watch("victim.txt", 2, "victim before");
        watch("bystander.txt", 0, "bystander before");
        change(catalogue->files[0], "victim after");
        change(catalogue->files[1], "bystander after");
        const monitored_file victim = catalogue->files[0];
        auto before = files_below(victim.version_folder);
        faulty_disk failing([&](const std::string& op, const fs::path& from, const fs::path&) {
            return op == c.operation && c.applies(victim, from) ? c.error : 0;
        });
        set_disk(&failing);

        refresh(*catalogue);

        expect_untouched(catalogue->files[0], victim.write_time, before);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr(victim.path.string()));
        EXPECT_THAT(recorder.errors[0], HasSubstr(c.step));
        EXPECT_THAT(recorder.errors[0],
                    HasSubstr(boost::system::error_code(c.error, boost::system::generic_category()).message()));
        EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("bystander before"));
        EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"2", "1"}));

        set_disk(nullptr);  // the trouble is gone: the next Refresh captures
        refresh(*catalogue);
        EXPECT_EQ(version_content(catalogue->files[0], 3), "victim before");
    }
}

// The new shadow copy cannot be taken once the previous state is a version,
// counted and saved: the version stays, and the next Refresh takes a fresh
// shadow copy.
TEST_F(capture_failure_test, a_failed_new_shadow_copy_keeps_the_version)
{
    watch("victim.txt", 2, "victim before");
    watch("bystander.txt", 0, "bystander before");
    monitored_file& record = catalogue->files[0];
    change(record, "victim after");
    change(catalogue->files[1], "bystander after");
    faulty_disk failing([&](const std::string& op, const fs::path& from, const fs::path&) {
        return op == "copy_new_file" && from == record.path ? EIO : 0;
    });
    set_disk(&failing);
    refresh(*catalogue);
    EXPECT_EQ(record.version_count, 3);
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"3", "1"}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr("kept as version 3"));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Input/output error"));
    EXPECT_FALSE(fs::exists(record.shadow_copy));
    EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("bystander before"));

    set_disk(nullptr);
    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("victim.txt v1", "victim.txt v2", "victim before"));
    EXPECT_EQ(read_bytes(record.shadow_copy), "victim after");
    EXPECT_EQ(files_below(record.version_folder).size(), 4u);
    EXPECT_EQ(record.version_count, 3);
}

TEST_F(capture_failure_test, a_full_disk_at_the_new_shadow_copy_keeps_the_version_past_exit)
{
    SKIP_UNLESS_CAN_MOUNT();
    scoped_tmpfs small_disk(versions_folder, 64 * 1024);
    const std::string before(8 * 1024, 'b');
    watch("big.txt", 0, before);
    watch("small.txt", 0, "small before");
    for (int k = 1; k <= 2; ++k)
        put(version_file_path(catalogue->files[0], k), "big.txt v" + std::to_string(k));
    catalogue->files[0].version_count = 2;
    change(catalogue->files[0], std::string(200 * 1024, 'a'));
    change(catalogue->files[1], "small after");

    refresh(*catalogue);

    const monitored_file big = catalogue->files[0];
    EXPECT_EQ(version_content(big, 3), before);
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"3", "1"}));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr(big.path.string()));
    EXPECT_THAT(recorder.errors[0], HasSubstr("No space left on device"));
    EXPECT_THAT(recorder.errors[0], HasSubstr("kept as version 3"));
    EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("small before"));

    // Exit deletes the shadow copies, never the version.
    apply_exit_rule(catalogue->files);
    catalogue.reset();
    EXPECT_EQ(version_content(big, 3), before);
}

// A file saved again within the second its shadow copy was taken in keeps
// its time: its bytes tell, until the copy is older than the clock's step.
TEST_F(refresh_test, a_second_save_within_the_second_of_the_copy_is_captured)
{
    struct clock_disk : file_system {
        std::int64_t clock_ns() override { return now != 0 ? now : file_system::clock_ns(); }
        bool same_content(const fs::path& a, const fs::path& b) override
        {
            ++compared;
            return file_system::same_content(a, b);
        }
        std::int64_t now = 0;
        int compared = 0;
    } disk_in_use;
    set_disk(&disk_in_use);
    start_catalogue();
    fs::path file = make_file("plan.txt", "first save");
    catalogue->add_file(file);  // at once, as a quick Add File after a save
    monitored_file& record = catalogue->files.back();
    auto saved = std::filesystem::last_write_time(file.native());
    write_bytes(file, "again, same");  // not one more byte, not one more second
    write_bytes(file, "other save");
    std::filesystem::last_write_time(file.native(), saved);

    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("first save"));
    EXPECT_EQ(disk_in_use.compared, 1);

    refresh(*catalogue);  // nothing since; the new copy is as near its save
    EXPECT_EQ(record.version_count, 1);
    EXPECT_EQ(disk_in_use.compared, 2);

    disk_in_use.now = (std::int64_t(record.write_time) + 10) * 1'000'000'000;
    refresh(*catalogue);  // compared once more, then known to be settled
    refresh(*catalogue);
    EXPECT_EQ(disk_in_use.compared, 3);
    EXPECT_EQ(record.version_count, 1);
    EXPECT_THAT(recorder.errors, IsEmpty());
    catalogue.reset();
    set_disk(nullptr);
}

// A save made while a Refresh flushes is in the new shadow copy: it is not
// taken for a change at the next Refresh, so it is never kept twice.
TEST_F(refresh_test, a_save_during_the_capture_is_in_the_new_shadow_copy_and_counted_once)
{
    monitored_file& record = watch("plan.txt", 0, "S1");
    change(record, "S2");
    struct saving_during_flush : file_system {
        std::function<void()> save;
        void sync_file(const fs::path& path) override
        {
            if (save)
                std::exchange(save, nullptr)();
            file_system::sync_file(path);
        }
    } saving;
    saving.save = [&] { change(record, "S3"); };
    set_disk(&saving);
    refresh(*catalogue);
    set_disk(nullptr);
    EXPECT_EQ(read_bytes(record.shadow_copy), "S3");
    EXPECT_EQ(record.write_time, disk().last_write_time(record.path));

    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("S1"));
    change(record, "S4");
    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("S1", "S3"));
}

TEST_F(capture_failure_test, a_read_only_version_folder_leaves_the_record_as_it_was)
{
    SKIP_UNLESS_CAN_MOUNT();
    watch("locked.txt", 2, "locked before");
    const monitored_file locked = catalogue->files[0];
    auto files_before = files_below(locked.version_folder);
    {
        scoped_read_only read_only(locked.version_folder);
        change(catalogue->files[0], "locked after");

        refresh(*catalogue);

        expect_untouched(catalogue->files[0], locked.write_time, files_before);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr(locked.path.string()));
        EXPECT_THAT(recorder.errors[0], HasSubstr("Read-only file system"));
    }
    refresh(*catalogue);
    EXPECT_EQ(version_content(catalogue->files[0], 3), "locked before");
}

// A change below a sub-folder leaves the version folder's own times alone;
// the next Refresh sees it all the same, after Refreshes that skipped it.
TEST_F(refresh_test, changes_deep_in_a_version_folder_are_seen)
{
    const struct {
        const char* what;
        const char* relative;  // below the version folder
        bool remove;
        std::int32_t count_after;
    } cases[] = {
        {"a version deleted in a sub-folder", "sub/plan (Version no.4) .txt", true, 3},
        {"a file put in an empty sub-sub-folder", "sub/empty/new.txt", false, 5},
    };
    ticking_disk clock;
    set_disk(&clock);
    int case_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitored_file& record = watch("plan" + std::to_string(++case_number) + ".txt", 3);
        fs::path folder = record.version_folder;
        put(folder / "sub" / "plan (Version no.4) .txt", "plan v4");
        fs::create_directories(folder / "sub" / "empty");
        record.version_count = 4;
        clock.saw_changes_below(folder);
        refresh(*catalogue);  // in the tick of the changes: not to be trusted
        clock.now += 10'000'000'000;
        refresh(*catalogue);  // remembered as in order
        clock.now += 10'000'000'000;
        int listings_before = clock.listings;
        refresh(*catalogue);  // skipped
        EXPECT_EQ(clock.listings, listings_before);

        if (c.remove)
            fs::remove(folder / c.relative);
        else
            put(folder / c.relative, "by hand");
        clock.saw_changes_below(folder);
        refresh(*catalogue);
        EXPECT_EQ(catalogue->files.back().version_count, c.count_after);
    }
    set_disk(nullptr);
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// The user deletes and adds files in version folders at random between
// Refreshes, sometimes in the same tick as the last listing; afterwards
// every version's content is there exactly once, numbered 1 to the count
// without a gap, and each Refresh found exactly what listing every folder
// finds.
TEST_F(refresh_test, random_disturbance_never_loses_or_overwrites_a_version)
{
    // What each Refresh left: per round, every version file with its content.
    using trace = std::vector<std::map<std::string, std::string>>;
    auto disturb_and_refresh = [&](ticking_disk& clock, trace& rounds) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 random(seed);
            auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

            std::string name = "data" + std::to_string(seed) + ".txt";
            watch(name, 25, "state 0");
            const fs::path shadow = catalogue->files.back().shadow_copy;
            std::multiset<std::string> expected;
            for (int k = 1; k <= 25; ++k)
                expected.insert(name + " v" + std::to_string(k));
            std::string shadow_content = "state 0";

            for (int round = 1; round <= 12; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                monitored_file& record = catalogue->files.back();
                // Half the rounds disturb the folders in the tick of the last listing.
                if (pick(0, 1) == 1)
                    clock.now += 10'000'000'000;
                auto present = files_below(record.version_folder);
                present.erase(shadow.string());

                // Some rounds leave the folder alone: those are the ones a
                // Refresh may skip.
                bool disturb = pick(0, 2) != 0;
                int deletions = disturb ? pick(0, std::min<int>(4, static_cast<int>(present.size()))) : 0;
                int additions = disturb ? pick(0, 4) : 0;
                if (disturb && additions == deletions)
                    ++additions;  // a count that fits is not repaired, by design
                delete_versions_and_add_strays(record, present, expected, deletions, additions,
                                               stray_names{2, 40, "copy of data"}, pick,
                                               [&](const fs::path& file, int n) {
                                                   std::string content = "seed " + std::to_string(seed) +
                                                                         " round " + std::to_string(round) +
                                                                         " added " + std::to_string(n);
                                                   write_bytes(file, content);
                                                   return content;
                                               });
                // A change shows in the folders' times in the tick it is made.
                clock.saw_changes_below(record.version_folder);
                if (pick(0, 2) == 0) {
                    expected.insert(shadow_content);
                    shadow_content = "state " + std::to_string(round);
                    change(record, shadow_content);
                }

                refresh(*catalogue);

                ASSERT_THAT(recorder.errors, IsEmpty());
                auto after = files_below(record.version_folder);
                rounds.push_back(after);
                ASSERT_EQ(after[shadow.string()], shadow_content);
                after.erase(shadow.string());
                std::multiset<std::string> found;
                std::vector<std::int32_t> numbers;
                for (const auto& [path, content] : after) {
                    found.insert(content);
                    std::int32_t number = 0;
                    ASSERT_TRUE(read_version_number(path, number)) << path;
                    numbers.push_back(number);
                }
                ASSERT_EQ(found, expected);
                std::sort(numbers.begin(), numbers.end());
                std::vector<std::int32_t> one_to_count(static_cast<size_t>(record.version_count));
                std::iota(one_to_count.begin(), one_to_count.end(), 1);
                ASSERT_EQ(numbers, one_to_count);
            }
        }
    };
    auto start_afresh = [&] {
        catalogue.reset();
        fs::remove_all(versions_folder);
        fs::create_directories(versions_folder);
        start_catalogue();
    };

    ticking_disk listing_every_time;
    listing_every_time.exact_times = false;
    set_disk(&listing_every_time);
    start_afresh();
    trace listed;
    disturb_and_refresh(listing_every_time, listed);

    ticking_disk skipping_unchanged;
    set_disk(&skipping_unchanged);
    start_afresh();
    trace skipped;
    disturb_and_refresh(skipping_unchanged, skipped);

    // Where the system tells of changes, folders it told nothing of are
    // not even looked at.
    ticking_disk told_of_changes;
    told_of_changes.watching = true;
    set_disk(&told_of_changes);
    start_afresh();
    trace told;
    disturb_and_refresh(told_of_changes, told);
    set_disk(nullptr);

    EXPECT_EQ(skipped, listed);
    EXPECT_EQ(told, listed);
    // The six records saw 6 * 7 / 2 * 12 = 252 folder walks between them.
    EXPECT_EQ(listing_every_time.listings, 252);
    EXPECT_LT(skipping_unchanged.listings, 150);
    EXPECT_LT(told_of_changes.listings, 150);
}
