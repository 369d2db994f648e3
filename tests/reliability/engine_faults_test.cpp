// The fault table for Refresh: each case breaks the disk in one way while a
// Refresh captures a changed file or renumbers a folder whose versions were
// deleted in the middle, runs the real code on real files, and checks that
// the user is told which file failed and why, that the Refresh ends
// normally, and that every store file, version file and shadow copy is byte
// for byte what it was. Then the fault goes, and the next Refresh must do
// the work it could not do, with every version's content still there.
#include "disk.h"
#include "fault_mounts.h"
#include "hooked_disk.h"
#include "permissions.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "store_format.h"
#include "store_world.h"
#include "version_engine.h"
#include "version_names.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <numeric>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// `chattr +i` on one file until the end of the scope. `refused` tells that
// the file system or the process may not do it.
class scoped_immutable {
public:
    explicit scoped_immutable(const fs::path& file) : file_(file) { refused = !set(true); }
    ~scoped_immutable()
    {
        if (!refused)
            set(false);
    }
    scoped_immutable(const scoped_immutable&) = delete;
    scoped_immutable& operator=(const scoped_immutable&) = delete;

    bool refused;

private:
    bool set(bool on)
    {
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path file_;
};

// Makes the monitored file vanish just before the named call reaches it:
// after Refresh found that the file exists, before it is read.
class vanishing_file_disk : public hooked_disk {
public:
    vanishing_file_disk(std::string call, fs::path file) : call_(std::move(call)), file_(std::move(file)) {}
    void before(const char* call, const fs::path& path, const fs::path&) override
    {
        if (call_ == call && path == file_)
            fs::remove(file_);
    }

private:
    std::string call_;
    fs::path file_;
};

}  // namespace

class engine_faults : public store_world {
protected:
    // The records make_store() leaves: "R&D plan.txt" with 3 versions and
    // "Grüße an alle.odt" with 12 (and "notes" with none).
    monitored_file& plan() { return catalogue->files.at(0); }
    monitored_file& letters() { return catalogue->files.at(1); }

    // The plan changes: the next Refresh must keep its previous content as
    // version 4.
    void change_plan(const std::string& content = "plan, changed")
    {
        write_bytes(plan().path, content);
        set_write_time(plan().path, plan().write_time + 60);
        pending_capture = "content of R&D plan.txt";
    }

    // Version 5 of the letters is deleted: the next Refresh renames 6 to 12.
    void delete_a_letter() { fs::remove(version_file_path(letters(), 5)); }

    // Every file below the data and versions folders, shadow copies
    // included: a Refresh that fails must not even take a fresh one.
    file_contents everything() const
    {
        file_contents files;
        for (const fs::path& folder : {data_folder, versions_folder})
            for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
                if (fs::is_regular_file(it->path()))
                    files[it->path().string()] = read_bytes(it->path());
        return files;
    }

    // Refreshes with the fault in place; it must end normally.
    void refresh_under_the_fault()
    {
        before = everything();
        recorder.errors.clear();
        ASSERT_NO_THROW(refresh(*catalogue));
    }

    void expect_untouched() { EXPECT_EQ(differences(before, everything()), ""); }

    // The capture of the plan got as far as keeping its previous state as
    // version 4, counted and saved, and failed at its new shadow copy: that
    // version stays, and nothing else changed. The next Refresh takes the
    // shadow copy afresh.
    void expect_only_the_plans_previous_state_kept()
    {
        file_contents expected = before;
        std::string previous = expected.at(plan().shadow_copy.string());
        expected.erase(plan().shadow_copy.string());
        expected[version_file_path(plan(), 4).string()] = previous;
        expected[total_versions_db.string()] = format_counts(catalogue->files);
        EXPECT_EQ(plan().version_count, 4);
        EXPECT_EQ(differences(expected, everything()), "");
        plan_copy_to_retake = true;
        before = everything();
    }

    void expect_message(const std::vector<std::string>& parts)
    {
        EXPECT_TRUE(some_message_has(recorder.errors, parts))
            << "no message names \"" << parts.front() << "\" with \"" << parts.back() << "\"; the first is: "
            << (recorder.errors.empty() ? "(none)" : recorder.errors.front());
    }

    // With the fault gone, the next Refresh does what the faulty one could
    // not: every version file there was is there once more, with the
    // pending capture, and every folder is numbered 1 to its count.
    void expect_next_refresh_finishes(bool plan_gone = false)
    {
        std::multiset<std::string> expected = contents_of_versions(before);
        if (!plan_gone && !pending_capture.empty() && expected.count(pending_capture) == 0)
            expected.insert(pending_capture);
        recorder.errors.clear();
        ASSERT_NO_THROW(refresh(*catalogue));
        if (plan_gone) {
            ASSERT_THAT(recorder.errors, SizeIs(1));
            EXPECT_THAT(recorder.errors[0], ::testing::HasSubstr(" is missing!"));
            ASSERT_THAT(catalogue->files, SizeIs(2));
        } else if (plan_copy_to_retake) {
            ASSERT_THAT(recorder.errors, SizeIs(1));
            expect_message({"hidden copy of \"" + plan().path.string()});
        } else {
            EXPECT_THAT(recorder.errors, IsEmpty());
        }
        file_contents now = everything();
        EXPECT_EQ(contents_of_versions(now), expected);
        for (const monitored_file& record : catalogue->files) {
            SCOPED_TRACE(record.path.string());
            std::vector<std::int32_t> numbers;
            for (const auto& [path, bytes] : now) {
                std::int32_t number = 0;
                if (fs::path(path).parent_path() == record.version_folder && read_version_number(path, number))
                    numbers.push_back(number);
            }
            std::sort(numbers.begin(), numbers.end());
            std::vector<std::int32_t> one_to_count(static_cast<size_t>(record.version_count));
            std::iota(one_to_count.begin(), one_to_count.end(), 1);
            EXPECT_EQ(numbers, one_to_count);
            EXPECT_EQ(now[record.shadow_copy.string()], read_bytes(record.path));
        }
        EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty());
        EXPECT_EQ(read_bytes(total_versions_db), format_counts(catalogue->files));
    }

    // The contents of the version files (not the shadow copies or
    // temporaries) among `files`.
    std::multiset<std::string> contents_of_versions(const file_contents& files) const
    {
        std::multiset<std::string> contents;
        for (const auto& [path, bytes] : files) {
            fs::path file(path);
            if (file.parent_path().parent_path() == versions_folder && file.extension() != ".~" &&
                !is_temp_name(file))
                contents.insert(bytes);
        }
        return contents;
    }

    file_contents before;
    std::string pending_capture;
    bool plan_copy_to_retake = false;
};

// ---------------------------------------------------------------------------
// Faults the kernel makes: a full disk, a read-only mount, permissions
// enforced on root, immutable files.

TEST_F(engine_faults, a_disk_that_fills_up_during_a_capture)
{
    SKIP_UNLESS_CAN_MOUNT();
    // 18 small files take 18 pages of 4 KiB; a copy of 256 KiB cannot fit.
    scoped_tmpfs small(versions_folder, 192 * 1024);
    make_store();
    change_plan(std::string(256 * 1024, 'x'));

    refresh_under_the_fault();

    ASSERT_THAT(recorder.errors, SizeIs(1));
    expect_message({plan().path.string(), "No space left on device", "kept as version 4"});
    expect_only_the_plans_previous_state_kept();

    // The program ends as Exit does and starts again: the version it kept
    // is there and counted.
    const fs::path version_4 = version_file_path(plan(), 4);
    const fs::path plan_file = plan().path;
    ASSERT_TRUE(save_catalogue(catalogue->files));
    apply_exit_rule(catalogue->files);
    catalogue.reset();
    EXPECT_EQ(read_bytes(version_4), "content of R&D plan.txt");
    write_bytes(plan_file, "plan, small again");
    recorder.errors.clear();
    start_catalogue();
    load_catalogue(*catalogue);
    EXPECT_EQ(plan().version_count, 4);
    EXPECT_THAT(recorder.errors, IsEmpty());
    before = everything();
    plan_copy_to_retake = false;  // the start took it
    expect_next_refresh_finishes();
}

TEST_F(engine_faults, a_read_only_versions_folder)
{
    SKIP_UNLESS_CAN_MOUNT();
    make_store();
    change_plan();
    delete_a_letter();
    {
        scoped_read_only frozen(versions_folder);
        refresh_under_the_fault();
    }
    ASSERT_THAT(recorder.errors, SizeIs(2));
    expect_message({plan().path.string(), "Read-only file system"});
    expect_message({letters().path.string(), "renumbering", "Read-only file system"});
    expect_untouched();

    expect_next_refresh_finishes();
}

TEST_F(engine_faults, permission_denied_to_root)
{
    make_store();
    change_plan();
    delete_a_letter();
    {
        scoped_permissions_enforced as_a_user;
        fs::permissions(plan().path, fs::perms(0));               // the capture cannot read the file
        fs::permissions(letters().version_folder, fs::perms(0555));  // the repair cannot rename
        refresh_under_the_fault();
        fs::permissions(plan().path, fs::perms(0644));
        fs::permissions(letters().version_folder, fs::perms(0755));
    }
    ASSERT_THAT(recorder.errors, SizeIs(2));
    expect_message({plan().path.string(), "copying", "Permission denied", "kept as version 4"});
    expect_message({letters().path.string(), "renumbering", "Permission denied"});
    expect_only_the_plans_previous_state_kept();

    expect_next_refresh_finishes();
}

TEST_F(engine_faults, immutable_files)
{
    make_store();
    change_plan();
    delete_a_letter();
    fs::path letter_6 = version_file_path(letters(), 6);
    {
        scoped_immutable frozen_copy(plan().shadow_copy);  // the capture cannot keep it as a version
        scoped_immutable frozen_version(letter_6);         // the repair cannot give it number 5
        if (frozen_copy.refused || frozen_version.refused)
            GTEST_SKIP() << "the file system refuses the immutable flag here";
        refresh_under_the_fault();
    }
    ASSERT_THAT(recorder.errors, SizeIs(2));
    expect_message({plan().path.string(), plan().shadow_copy.string(), "Operation not permitted"});
    expect_message({letters().path.string(), letter_6.string(), "Operation not permitted"});
    expect_untouched();

    expect_next_refresh_finishes();
}

// ---------------------------------------------------------------------------
// The monitored file vanishes after Refresh saw it exist, before its copy.

TEST_F(engine_faults, a_file_that_vanishes_before_its_copy_is_reported_and_then_dropped_as_missing)
{
    make_store();
    change_plan();
    {
        vanishing_file_disk vanishing("copy_new_file", plan().path);
        scoped_disk in_use(vanishing);
        refresh_under_the_fault();
    }
    ASSERT_THAT(recorder.errors, SizeIs(1));
    expect_message({plan().path.string(), "copying", "No such file or directory", "kept as version 4"});
    ASSERT_THAT(catalogue->files, SizeIs(3));
    expect_only_the_plans_previous_state_kept();

    // The next Refresh finds it missing, reports it and drops it; its
    // versions stay where they are.
    expect_next_refresh_finishes(true);
}

// ---------------------------------------------------------------------------
// I/O errors on fsync and rename, at each such step of a capture and of a
// repair.

namespace {

enum class setup { change_the_plan, delete_a_letter, delete_the_plans_shadow_copy };

struct io_case {
    const char* name;
    setup made;
    const char* call;
    failing_disk::timing when;
    // Which call of that kind fails, given the records.
    bool (*picks)(const monitored_file& plan, const monitored_file& letters, const fs::path& from, const fs::path& to);
    const char* step;  // in the message
    // The failure comes after the plan's previous state became version 4.
    bool keeps_version_4 = false;
};

void PrintTo(const io_case& c, std::ostream* out)
{
    *out << c.name;
}

class io_error_during_refresh : public engine_faults, public ::testing::WithParamInterface<io_case> {};

const io_case io_cases[] = {
    // A capture: the new shadow copy, taken from the file once the old one
    // is version 4 (failing at its end: version 4 stays), the fsync of
    // the shadow copy before it becomes version 4, keeping it as version 4.
    {"end_of_the_copy_of_a_changed_file", setup::change_the_plan, "copy_new_file",
     failing_disk::timing::after_the_call,
     [](const monitored_file& plan, const monitored_file&, const fs::path& from, const fs::path&) {
         return from == plan.path;
     },
     "copying", true},
    {"fsync_of_the_shadow_copy_before_it_becomes_version_4", setup::change_the_plan, "sync_file",
     failing_disk::timing::after_the_call,
     [](const monitored_file& plan, const monitored_file&, const fs::path& from, const fs::path&) {
         return from == plan.shadow_copy;
     },
     "flushing"},
    {"rename_of_the_shadow_copy_to_version_4", setup::change_the_plan, "rename_no_replace",
     failing_disk::timing::before_the_call,
     [](const monitored_file& plan, const monitored_file&, const fs::path& from, const fs::path&) {
         return from == plan.shadow_copy;
     },
     "keeping the previous state as a version"},
    // A repair: the first renaming (6 to 5), and taking a fresh shadow copy
    // when it was lost (the copy failing at its end, then its rename into place).
    {"rename_while_renumbering", setup::delete_a_letter, "rename_no_replace", failing_disk::timing::before_the_call,
     [](const monitored_file&, const monitored_file& letters, const fs::path& from, const fs::path&) {
         return from == version_file_path(letters, 6);
     },
     "renumbering"},
    {"end_of_the_copy_for_a_fresh_shadow_copy", setup::delete_the_plans_shadow_copy, "copy_new_file",
     failing_disk::timing::after_the_call,
     [](const monitored_file& plan, const monitored_file&, const fs::path& from, const fs::path&) {
         return from == plan.path;
     },
     "copying"},
    {"rename_of_a_fresh_shadow_copy_into_place", setup::delete_the_plans_shadow_copy, "rename_no_replace",
     failing_disk::timing::before_the_call,
     [](const monitored_file& plan, const monitored_file&, const fs::path&, const fs::path& to) {
         return to == plan.shadow_copy;
     },
     "copying"},
};

}  // namespace

TEST_P(io_error_during_refresh, is_reported_and_loses_nothing)
{
    const io_case& c = GetParam();
    make_store();
    const monitored_file plan_record = plan();
    const monitored_file letters_record = letters();
    const monitored_file& victim = c.made == setup::delete_a_letter ? letters_record : plan_record;
    switch (c.made) {
    case setup::change_the_plan:
        change_plan();
        break;
    case setup::delete_a_letter:
        delete_a_letter();
        break;
    case setup::delete_the_plans_shadow_copy:
        fs::remove(plan().shadow_copy);
        break;
    }
    std::string call = c.call;
    failing_disk sick(
        [&](const std::string& made, const fs::path& from, const fs::path& to) {
            return made == call && c.picks(plan_record, letters_record, from, to);
        },
        EIO, c.when);
    {
        scoped_disk in_use(sick);
        refresh_under_the_fault();
    }
    EXPECT_EQ(sick.failures, 1);
    ASSERT_THAT(recorder.errors, SizeIs(1));
    expect_message({victim.path.string(), c.step, "Input/output error"});
    if (c.keeps_version_4)
        expect_only_the_plans_previous_state_kept();
    else
        expect_untouched();
    EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty());

    if (c.made == setup::delete_the_plans_shadow_copy) {
        // The fresh copy the next Refresh takes is news worth a message.
        recorder.errors.clear();
        ASSERT_NO_THROW(refresh(*catalogue));
        ASSERT_THAT(recorder.errors, SizeIs(1));
        expect_message({plan().path.string(), "hidden copy"});
        before = everything();
    }
    expect_next_refresh_finishes();
}

INSTANTIATE_TEST_SUITE_P(engine_faults, io_error_during_refresh, ::testing::ValuesIn(io_cases),
                         [](const ::testing::TestParamInfo<io_case>& info) { return info.param.name; });

// Many captures are flushed in one go. The copy whose content cannot be
// written is told and left as it was, and every other file is captured:
// when the flush in one go fails (then each copy is flushed on its own),
// and when a shadow copy about to become a version could not be written
// back before.
namespace {

struct batch_fault {
    const char* name;
    bool (*fails)(const std::string& call, const fs::path& path, const monitored_file& plan);
    int failures;
};

const batch_fault batch_faults[] = {
    {"the_flush_in_one_go_then_the_flush_of_one_copy",
     [](const std::string& call, const fs::path& path, const monitored_file& plan) {
         return call == "whole_flush" ||
                (call == "sync_file" && path == plan.shadow_copy);
     },
     3},  // both flushes in one go (of the shadow copies, then of the new names), and the plan's
    {"writing_back_a_shadow_copy_before_it_becomes_a_version",
     [](const std::string& call, const fs::path& path, const monitored_file& plan) {
         return call == "write_back_file" && path == plan.shadow_copy;
     },
     1},
};

class batch_fault_during_refresh : public engine_faults, public ::testing::WithParamInterface<batch_fault> {};

}  // namespace

TEST_P(batch_fault_during_refresh, fails_only_the_copy_that_cannot_be_written)
{
    if (!disk().begin_whole_flush(root))
        GTEST_SKIP() << "this system flushes every file on its own";
    make_store();
    for (int n = 0; n < 8; ++n)
        catalogue->add_file(make_file("more/file " + std::to_string(n) + ".txt", "first"));
    const monitored_file plan_record = plan();
    change_plan();
    for (size_t n = 2; n < catalogue->files.size(); ++n) {
        write_bytes(catalogue->files[n].path, "second");
        set_write_time(catalogue->files[n].path, catalogue->files[n].write_time + 60);
    }
    std::vector<std::int32_t> counts;
    for (const monitored_file& record : catalogue->files)
        counts.push_back(record.version_count);

    const batch_fault& fault = GetParam();
    failing_disk sick([&](const std::string& call, const fs::path& path,
                          const fs::path&) { return fault.fails(call, path, plan_record); },
                      EIO, failing_disk::timing::after_the_call);
    {
        scoped_disk in_use(sick);
        ASSERT_NO_THROW(refresh(*catalogue));
    }

    EXPECT_EQ(sick.failures, fault.failures);
    ASSERT_THAT(recorder.errors, SizeIs(1));
    expect_message({plan_record.path.string(), "flushing", "Input/output error"});
    EXPECT_EQ(plan().version_count, counts[0]);
    EXPECT_EQ(letters().version_count, counts[1]);  // unchanged: nothing to capture
    for (size_t n = 2; n < catalogue->files.size(); ++n)
        EXPECT_EQ(catalogue->files[n].version_count, counts[n] + 1) << catalogue->files[n].path;
    EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty());
    before = everything();
    expect_next_refresh_finishes();
}

INSTANTIATE_TEST_SUITE_P(engine_faults, batch_fault_during_refresh, ::testing::ValuesIn(batch_faults),
                         [](const ::testing::TestParamInfo<batch_fault>& info) { return info.param.name; });

// The save of a Refresh commits only once the Refresh's new names and both
// pending files are on disk: with few captures each file and folder is
// flushed; with many, the whole flush the captures begin covers them all, so
// that a capturing Refresh makes two whole flushes and the three folder
// flushes of the commit, and no other.
namespace {

class call_order : public hooked_disk {
public:
    void before(const char* call, const fs::path& path, const fs::path&) override
    {
        calls.push_back(std::string(call) + " " + path.filename().string());
    }
    long first(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) - calls.begin(); }
    long last_starting(const std::string& call) const
    {
        for (long n = static_cast<long>(calls.size()) - 1; n >= 0; --n)
            if (calls[n].rfind(call, 0) == 0)
                return n;
        return -1;
    }
    long count_starting(const std::string& call) const
    {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; });
    }

    std::vector<std::string> calls;
};

}  // namespace

TEST_F(engine_faults, a_refresh_commits_its_save_only_after_its_new_names_and_the_pending_files_last)
{
    bool whole_flush_here = disk().begin_whole_flush(root) != nullptr;
    make_store();
    for (int n = 0; n < 9; ++n)
        catalogue->add_file(make_file("more/file " + std::to_string(n) + ".txt", "first"));
    for (size_t changed : {size_t{2}, size_t{9}}) {
        SCOPED_TRACE(std::to_string(changed) + " captures");
        std::vector<std::string> folders;
        for (size_t n = 3; n < 3 + changed; ++n) {
            monitored_file& record = catalogue->files[n];
            write_bytes(record.path, "changed " + std::to_string(changed));
            set_write_time(record.path, record.write_time + 60);
            folders.push_back("sync_folder " + record.version_folder.filename().string());
        }
        call_order log;
        {
            scoped_disk in_use(log);
            refresh(*catalogue);
        }
        ASSERT_THAT(recorder.errors, IsEmpty());
        long commit = log.first("create_empty_file catalogue.commit");
        ASSERT_LT(commit, static_cast<long>(log.calls.size()));
        long written = std::max(log.first("write_file_unflushed file_path.db.new"),
                                log.first("write_file_unflushed total_versions.db.new"));
        // The captures' renames; the new shadow copies are renamed into
        // place from their temporaries only after the save.
        long last_capture_rename = -1;
        for (long n = 0; n < static_cast<long>(log.calls.size()); ++n)
            if (log.calls[n].rfind("rename_no_replace ", 0) == 0 && log.calls[n].find(temp_prefix) == std::string::npos)
                last_capture_rename = n;
        EXPECT_LT(last_capture_rename, written);
        if (changed >= paths_worth_a_whole_flush && whole_flush_here) {
            long whole = log.last_starting("whole_flush");
            EXPECT_LT(written, whole);
            EXPECT_LT(whole, commit);
            EXPECT_EQ(log.count_starting("whole_flush"), 2);
            EXPECT_EQ(log.count_starting("sync_file"), 0);
            EXPECT_EQ(log.count_starting("sync_folder"), 3);
            continue;
        }
        for (const std::string& flush :
             {std::string("sync_file file_path.db.new"), std::string("sync_file total_versions.db.new"),
              std::string("sync_folder Orlendax")}) {
            EXPECT_LT(written, log.first(flush)) << flush;
            EXPECT_LT(log.first(flush), commit) << flush;
        }
        for (const std::string& folder : folders)
            EXPECT_LT(log.first(folder), commit) << folder;
    }
}

// A save that fails before its first flush still makes the Refresh's new
// names last: the versions the Refresh made are there after a power cut,
// counted by the next save.
TEST_F(engine_faults, a_save_that_fails_early_still_flushes_the_folders_the_refresh_changed)
{
    class failing_and_logging : public failing_disk {
    public:
        using failing_disk::failing_disk;
        void before(const char* call, const fs::path& path, const fs::path& to) override
        {
            if (std::string(call) == "sync_folder")
                flushed.push_back(path);
            failing_disk::before(call, path, to);
        }
        std::vector<fs::path> flushed;
    };
    make_store();
    change_plan();
    failing_and_logging sick(call_on_file("write_file_unflushed", "file_path.db.new"), EIO);
    {
        scoped_disk in_use(sick);
        ASSERT_NO_THROW(refresh(*catalogue));
    }
    EXPECT_EQ(sick.failures, 1);
    ASSERT_THAT(recorder.errors, SizeIs(1));
    expect_message({"file_path.db.new", "Input/output error"});
    EXPECT_THAT(sick.flushed, ::testing::Contains(plan().version_folder));
    EXPECT_THAT(strays_in_data_folder(), IsEmpty());
}
