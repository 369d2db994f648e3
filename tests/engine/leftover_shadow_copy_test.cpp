// The states a run leaves in its shadow copies when it ends without its
// exit (a crash, a kill, a power cut) or when its exit could not keep them:
// the next start keeps each as a version, once, and never a copy of what is
// kept already.
#include "capture.h"
#include "disk.h"
#include "fixture.h"
#include "program_paths.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_names.h"

#include <gmock/gmock.h>

#include <boost/system/error_code.hpp>

#include <functional>
#include <iterator>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr std::int64_t captured_at = 1'600'000'000;
constexpr std::int64_t edited_at = captured_at + 100;

// The real disk, noting where copies are written and how often the counts
// are saved, and failing the flush of every shadow copy when asked.
class watching_disk : public file_system {
public:
    bool fail_shadow_copy_flushes = false;
    std::vector<fs::path> copy_targets;
    int counts_written = 0;

    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        copy_targets.push_back(to);
        return file_system::copy_new_file(from, to);
    }
    void sync_file(const fs::path& path) override
    {
        if (fail_shadow_copy_flushes && path.extension() == ".~")
            throw fs::filesystem_error("fsync", path, boost::system::error_code(EIO, boost::system::system_category()));
        file_system::sync_file(path);
    }
    void write_file_unflushed(const fs::path& path, const std::string& bytes) override
    {
        if (path.filename() == "total_versions.db.new")
            ++counts_written;
        file_system::write_file_unflushed(path, bytes);
    }
};

class leftover_test : public engine_test {
public:
    // A member, so that it outlives the catalogue, whose end still uses it.
    watching_disk watching;

    // Monitored files, each with `versions` versions "<name> v<k>" and its
    // content "<name> as captured" at captured_at, saved; then the run ends
    // without its exit, leaving no shadow copy (the test puts the leftovers).
    void run_that_ended(const std::vector<std::string>& names, int versions)
    {
        start_catalogue();
        for (const std::string& name : names) {
            fs::path file = make_file(name, name + " as captured");
            set_write_time(file, captured_at);
            catalogue->add_file(file);
            monitored_file& record = catalogue->files.back();
            for (int k = 1; k <= versions; ++k)
                write_bytes(version_file_path(record, k), name + " v" + std::to_string(k));
            record.version_count = versions;
        }
        save_catalogue(catalogue->files);
        catalogue.reset();
    }
    fs::path folder_of(const std::string& name) { return versions_folder / fs::path(name).stem(); }
    fs::path shadow_copy_of(const std::string& name)
    {
        return folder_of(name) / (fs::path(name).stem().string() + ".~");
    }
    fs::path version_of(const std::string& name, int number)
    {
        return folder_of(name) / version_file_name(user_folder / name, number);
    }
    void leave_shadow_copy(const std::string& name, const std::string& content, std::int64_t time)
    {
        write_bytes(shadow_copy_of(name), content);
        set_write_time(shadow_copy_of(name), time);
    }
    void edit(const std::string& name, const std::string& content)
    {
        write_bytes(user_folder / name, content);
        set_write_time(user_folder / name, edited_at);
    }
    void start()
    {
        start_catalogue();
        load_catalogue(*catalogue);
    }
};

}  // namespace

TEST_F(leftover_test, a_leftover_holding_a_state_of_its_own_becomes_the_next_version_counted_once_for_all)
{
    run_that_ended({"plan.txt", "notes.txt", "same.txt"}, 1);
    for (const char* name : {"plan.txt", "notes.txt"}) {
        leave_shadow_copy(name, std::string(name) + " as captured", captured_at);
        edit(name, std::string(name) + " edited");
    }
    set_disk(&watching);

    start();

    for (const char* name : {"plan.txt", "notes.txt"}) {
        EXPECT_EQ(read_bytes(version_of(name, 2)), std::string(name) + " as captured") << name;
        EXPECT_EQ(read_bytes(shadow_copy_of(name)), std::string(name) + " edited") << name;
    }
    EXPECT_FALSE(fs::exists(version_of("same.txt", 2)));
    EXPECT_EQ(catalogue->files[0].version_count, 2);
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"2", "2", "1"}));
    EXPECT_EQ(watching.counts_written, 1) << "one save for the whole start";
    EXPECT_THAT(recorder.errors, IsEmpty());

    // The shadow copy taken now is the file's: no change left to keep.
    refresh(*catalogue);
    EXPECT_FALSE(fs::exists(version_of("plan.txt", 3)));
}

// What a leftover may be besides a state of its own: the start replaces
// it with a fresh copy and keeps no version of it.
TEST_F(leftover_test, a_leftover_that_holds_no_state_of_its_own_is_replaced_and_never_kept)
{
    struct leftover_case {
        const char* what;
        std::function<void(leftover_test&)> leave;
    };
    const fs::path outside = root / "outside.txt";
    const leftover_case cases[] = {
        {"the file's bytes, at another time",
         [](leftover_test& t) {
             t.edit("plan.txt", "plan.txt edited");
             t.leave_shadow_copy("plan.txt", "plan.txt edited", captured_at);
         }},
        {"the newest version's bytes",
         [](leftover_test& t) {
             t.edit("plan.txt", "plan.txt edited");
             t.leave_shadow_copy("plan.txt", "plan.txt v2", captured_at);
         }},
        // A copy whose content a power cut took before it was flushed
        // carries the very time of the file it was copied from.
        {"cut short, with the file's time",
         [](leftover_test& t) {
             t.edit("plan.txt", "plan.txt edited");
             t.leave_shadow_copy("plan.txt", "plan.t", edited_at);
         }},
#ifndef _WIN32
        {"a link to a file elsewhere",
         [outside](leftover_test& t) {
             t.edit("plan.txt", "plan.txt edited");
             write_bytes(outside, "not ours");
             fs::create_symlink(outside, t.shadow_copy_of("plan.txt"));
         }},
#endif
        // A temporary of the shadow copy may be torn: it is no state.
        {"a temporary of a copy that was under way",
         [](leftover_test& t) {
             t.edit("plan.txt", "plan.txt edited");
             write_bytes(t.folder_of("plan.txt") / (std::string(temp_prefix) + "4242-0"), "plan.txt ed");
         }},
    };
    for (const leftover_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_that_ended({"plan.txt"}, 2);
        c.leave(*this);
        std::string counts_before = read_bytes(total_versions_db);

        start();

        EXPECT_FALSE(fs::exists(version_of("plan.txt", 3)));
        EXPECT_EQ(catalogue->files[0].version_count, 2);
        EXPECT_EQ(read_bytes(total_versions_db), counts_before);
        EXPECT_FALSE(fs::is_symlink(shadow_copy_of("plan.txt")));
        EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt edited");
        if (fs::exists(outside)) {
            EXPECT_EQ(read_bytes(outside), "not ours");
        }
        EXPECT_THAT(recorder.errors, IsEmpty());

        catalogue.reset();
        fs::remove_all(versions_folder);
        fs::remove_all(user_folder);
        fs::create_directories(user_folder);
        boost::system::error_code ignored;
        fs::remove(outside, ignored);
    }
}

// A start, a capture and a Restore write every shadow copy under a
// temporary first: a crash in the middle of one leaves no torn file under
// the shadow copy's name for the next start to take for a state.
TEST_F(leftover_test, shadow_copies_are_never_written_straight_under_their_name)
{
    run_that_ended({"plan.txt"}, 1);
    set_disk(&watching);
    start();
    edit("plan.txt", "plan.txt edited");
    refresh(*catalogue);
    ASSERT_EQ(catalogue->files[0].version_count, 2);
    version_entry oldest{version_of("plan.txt", 1), 1};
    restore_version(*catalogue, 0, oldest);

    EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt v1");
    EXPECT_FALSE(watching.copy_targets.empty());
    for (const fs::path& target : watching.copy_targets)
        EXPECT_NE(target.extension(), ".~") << target;
}

TEST_F(leftover_test, a_keep_that_fails_at_exit_leaves_the_shadow_copy_says_so_and_the_next_start_keeps_it)
{
    run_that_ended({"plan.txt", "same.txt"}, 1);
    start();
    edit("plan.txt", "plan.txt edited");
    watching.fail_shadow_copy_flushes = true;
    set_disk(&watching);

    keep_changes_at_exit(*catalogue);
    catalogue.reset();
    set_disk(nullptr);

    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0],
                AllOf(HasSubstr("plan.txt"), HasSubstr("It stays in the hidden copy"),
                      HasSubstr(shadow_copy_of("plan.txt").string()), Not(HasSubstr("Its versions are as they were"))));
    EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt as captured");
    EXPECT_FALSE(fs::exists(shadow_copy_of("same.txt"))) << "an unchanged file's copy goes as before";
    EXPECT_FALSE(fs::exists(version_of("plan.txt", 2)));

    recorder.errors.clear();
    start();
    EXPECT_EQ(read_bytes(version_of("plan.txt", 2)), "plan.txt as captured");
    EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt edited");
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"2", "1"}));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// Keeping the leftover fails too (its flush): it stays the shadow copy, and
// the first Refresh keeps it.
TEST_F(leftover_test, a_leftover_the_start_cannot_keep_stays_for_the_next_refresh)
{
    run_that_ended({"plan.txt"}, 1);
    leave_shadow_copy("plan.txt", "plan.txt as captured", captured_at);
    edit("plan.txt", "plan.txt edited");
    watching.fail_shadow_copy_flushes = true;
    set_disk(&watching);
    start();
    set_disk(nullptr);

    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr("It stays in the hidden copy"));
    EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt as captured");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_of("plan.txt")), fs::directory_iterator()), 2)
        << "no temporary left";

    refresh(*catalogue);
    EXPECT_EQ(read_bytes(version_of("plan.txt", 2)), "plan.txt as captured");
    EXPECT_EQ(read_bytes(shadow_copy_of("plan.txt")), "plan.txt edited");
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"2"}));
}

// A version deleted by hand since the last Refresh: the kept leftover is
// numbered after the folder is put in order, so no gap hides behind a count
// that matches the folder.
TEST_F(leftover_test, a_leftover_is_numbered_after_versions_deleted_by_hand_are_put_in_order)
{
    run_that_ended({"plan.txt"}, 3);
    fs::remove(version_of("plan.txt", 2));
    leave_shadow_copy("plan.txt", "plan.txt as captured", captured_at);
    edit("plan.txt", "plan.txt edited");

    start();

    EXPECT_EQ(read_bytes(version_of("plan.txt", 1)), "plan.txt v1");
    EXPECT_EQ(read_bytes(version_of("plan.txt", 2)), "plan.txt v3");
    EXPECT_EQ(read_bytes(version_of("plan.txt", 3)), "plan.txt as captured");
    EXPECT_FALSE(fs::exists(version_of("plan.txt", 4)));
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"3"}));
}
