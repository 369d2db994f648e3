// The fault table: each case breaks the disk or the store files in one way,
// runs the real code on real files, and checks that the user is told which
// file failed and why, that nothing escapes as an exception, and that every
// store and version file is byte for byte what it was (or, for a save that
// had been committed, exactly the new save after the next start).
#include "fault_mounts.h"
#include "hooked_disk.h"
#include "permissions.h"
#include "program_paths.h"
#include "program_start.h"
#include "store_format.h"
#include "store_world.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

using store_faults = store_world;

}  // namespace

// ---------------------------------------------------------------------------
// Disk full, read-only, permission denied: real faults from the kernel.

TEST_F(store_faults, a_disk_that_fills_up_during_a_save_keeps_the_previous_store)
{
    SKIP_UNLESS_CAN_MOUNT();
    // tmpfs counts whole 4 KiB pages; the store takes three (homefolder.db and
    // the two catalogue files), so 12 KiB fills on the first pending file and
    // 16 KiB on the second.
    struct {
        size_t bytes;
        const char* full_on;
    } cases[] = {{12 * 1024, "file_path.db.new"}, {16 * 1024, "total_versions.db.new"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full_on);
        scoped_tmpfs small(data_folder, c.bytes);
        make_store();
        file_contents before = lasting();
        change_catalogue();
        recorder.errors.clear();

        EXPECT_FALSE(save_catalogue(catalogue->files));
        ASSERT_THAT(recorder.errors, SizeIs(1));
        EXPECT_TRUE(some_message_has(recorder.errors, {(data_folder / c.full_on).string(), "No space left on device"}))
            << recorder.errors[0];
        EXPECT_EQ(differences(before, lasting()), "");
        EXPECT_THAT(strays_in_data_folder(), IsEmpty());

        recorder.errors.clear();
        EXPECT_EQ(restart(), saved_list());
        EXPECT_THAT(recorder.errors, IsEmpty());
        catalogue.reset();
        monitored.clear();
    }
}

TEST_F(store_faults, a_read_only_data_folder_refuses_the_save_and_still_starts)
{
    SKIP_UNLESS_CAN_MOUNT();
    make_store();
    file_contents before = lasting();
    change_catalogue();
    recorder.errors.clear();
    {
        scoped_read_only frozen(data_folder);
        EXPECT_FALSE(save_catalogue(catalogue->files));
        ASSERT_THAT(recorder.errors, SizeIs(1));
        EXPECT_TRUE(some_message_has(recorder.errors, {data_folder.string(), "Read-only file system"}))
            << recorder.errors[0];

        // Nothing was left half done, so starting needs no write at all.
        recorder.errors.clear();
        EXPECT_EQ(restart(), saved_list());
        EXPECT_THAT(recorder.errors, IsEmpty()) << recorder.errors.front();
    }
    EXPECT_EQ(differences(before, lasting()), "");
}

TEST_F(store_faults, permission_denied_even_to_root_is_reported_and_changes_nothing)
{
    make_store();
    file_contents before = lasting();
    change_catalogue();
    recorder.errors.clear();
    {
        scoped_permissions_enforced as_a_user;

        fs::permissions(data_folder, fs::perms(0555));
        EXPECT_FALSE(save_catalogue(catalogue->files));
        fs::permissions(data_folder, fs::perms(0755));
        EXPECT_TRUE(some_message_has(recorder.errors, {data_folder.string(), "Permission denied"}));
        EXPECT_EQ(differences(before, lasting()), "");

        fs::permissions(file_path_db, fs::perms(0));
        recorder.errors.clear();
        EXPECT_THAT(restart(), IsEmpty());
        EXPECT_TRUE(some_message_has(recorder.errors, {file_path_db.string(), "Permission denied"}));
        fs::permissions(file_path_db, fs::perms(0644));

        // Paths readable, counts not: every record loads, its count taken
        // from its version folder, with a word about each.
        fs::permissions(total_versions_db, fs::perms(0));
        recorder.errors.clear();
        EXPECT_EQ(restart(), saved_list());
        EXPECT_TRUE(some_message_has(recorder.errors, {total_versions_db.string(), "Permission denied"}));
        EXPECT_THAT(recorder.errors, SizeIs(4));
        fs::permissions(total_versions_db, fs::perms(0644));
    }
    EXPECT_EQ(differences(before, lasting()), "");
}

// ---------------------------------------------------------------------------
// I/O errors on fsync and rename, injected at each point of a save.

namespace {

struct io_error_case {
    const char* name;
    const char* call;
    const char* file;
    failing_disk::timing when;
    bool committed;  // the save had been committed when the error came
    int occurrence = 1;  // which of the calls the rule picks fails
};

void PrintTo(const io_error_case& c, std::ostream* out)
{
    *out << c.name;
}

class io_error_during_a_save : public store_world, public ::testing::WithParamInterface<io_error_case> {};

const io_error_case io_error_cases[] = {
    {"writing_the_pending_paths", "write_file_unflushed", "file_path.db.new", failing_disk::timing::after_the_call, false},
    {"fsync_of_the_pending_paths", "sync_file", "file_path.db.new", failing_disk::timing::after_the_call, false},
    {"fsync_of_the_pending_counts", "sync_file", "total_versions.db.new", failing_disk::timing::after_the_call, false},
    {"creating_the_commit_marker", "create_empty_file", "catalogue.commit", failing_disk::timing::after_the_call, true},
    {"fsync_of_the_folder_before_the_marker", "sync_folder", "Orlendax", failing_disk::timing::before_the_call, false},
    {"fsync_of_the_folder_before_the_renames", "sync_folder", "Orlendax", failing_disk::timing::before_the_call, true, 2},
    {"rename_of_the_paths", "rename_replace", "file_path.db", failing_disk::timing::before_the_call, true},
    {"rename_of_the_counts", "rename_replace", "total_versions.db", failing_disk::timing::before_the_call, true},
    {"removing_the_commit_marker", "remove", "catalogue.commit", failing_disk::timing::before_the_call, true},
};

// Fails only the n-th call the rule picks: the folder is fsynced four times
// in a save, before the marker, before the renames, after them and after the
// marker is gone.
failing_disk::rule nth_of(failing_disk::rule rule, int n)
{
    auto seen = std::make_shared<int>(0);
    return [rule, n, seen](const std::string& call, const fs::path& path, const fs::path& to) {
        return rule(call, path, to) && ++*seen == n;
    };
}

}  // namespace

TEST_P(io_error_during_a_save, is_reported_and_the_next_start_finds_one_whole_save)
{
    const io_error_case& c = GetParam();
    make_store();
    file_contents before = lasting();
    change_catalogue();
    stored_list changed = list_of(*catalogue);
    recorder.errors.clear();
    {
        failing_disk sick(nth_of(call_on_file(c.call, c.file), c.occurrence), EIO, c.when);
        scoped_disk in_use(sick);
        EXPECT_FALSE(save_catalogue(catalogue->files));
        EXPECT_EQ(sick.failures, 1);
    }
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_TRUE(some_message_has(recorder.errors, {data_folder.string(), c.file, "Input/output error"}))
        << recorder.errors[0];
    if (!c.committed) {
        EXPECT_EQ(differences(before, lasting()), "");
        EXPECT_THAT(strays_in_data_folder(), IsEmpty());
    }

    recorder.errors.clear();
    EXPECT_EQ(restart(), c.committed ? changed : saved_list());
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_THAT(strays_in_data_folder(), IsEmpty());
    if (c.committed) {
        EXPECT_EQ(read_bytes(file_path_db), format_paths(catalogue->files));
        EXPECT_EQ(read_bytes(total_versions_db), format_counts(catalogue->files));
    }
}

// The same error again at the next start: the save cannot be finished, and
// the start must still load one whole save, never paths of one and counts of
// the other.
TEST_P(io_error_during_a_save, that_persists_at_the_next_start_still_loads_one_whole_save)
{
    const io_error_case& c = GetParam();
    make_store();
    change_catalogue();
    stored_list changed = list_of(*catalogue);
    failing_disk sick(call_on_file(c.call, c.file), EIO, c.when);
    scoped_disk in_use(sick);
    EXPECT_FALSE(save_catalogue(catalogue->files));

    recorder.errors.clear();
    stored_list loaded;
    ASSERT_NO_THROW(loaded = restart());
    EXPECT_TRUE(loaded == saved_list() || loaded == changed) << "the pair was loaded out of step";
}

INSTANTIATE_TEST_SUITE_P(store_faults, io_error_during_a_save, ::testing::ValuesIn(io_error_cases),
                         [](const ::testing::TestParamInfo<io_error_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Damaged store files: what loads, what is said, and that loading rewrites
// nothing.

namespace {

struct damage_case {
    const char* name;
    // Builds the two files from the three monitored paths A, B, C.
    std::string (*paths)(const std::vector<std::string>& abc);
    const char* counts;  // nullptr: total_versions.db is missing
    // Loaded records as (index of the line in file_path.db, count).
    std::vector<std::pair<int, std::int32_t>> loads;
    // Each message expected, as parts it must hold; there are no others.
    std::vector<std::vector<std::string>> messages;
};

void PrintTo(const damage_case& c, std::ostream* out)
{
    *out << c.name;
}

class damaged_store : public store_world, public ::testing::WithParamInterface<damage_case> {};

std::string abc_lines(const std::vector<std::string>& abc)
{
    return abc[0] + "\n" + abc[1] + "\n" + abc[2];
}

// The counts that make_store() gives A, B and C, read from their folders.
const std::int32_t folder_a = 3;
const std::int32_t folder_b = 12;
const std::int32_t folder_c = 0;

const damage_case damage_cases[] = {
    {"a_count_line_left_empty", abc_lines, "3\n\n0", {{0, 3}, {1, folder_b}, {2, 0}},
     {{"total_versions.db", "line 2", "\"\"", "12"}}},
    {"a_count_line_with_junk", abc_lines, "3\n12x\n0", {{0, 3}, {1, folder_b}, {2, 0}},
     {{"total_versions.db", "line 2", "\"12x\""}}},
    {"a_count_out_of_range", abc_lines, "3\n99999999999\n0", {{0, 3}, {1, folder_b}, {2, 0}},
     {{"total_versions.db", "line 2", "\"99999999999\""}}},
    {"a_count_cut_to_its_sign", abc_lines, "3\n12\n-", {{0, 3}, {1, 12}, {2, folder_c}},
     {{"total_versions.db", "line 3", "\"-\""}}},
    {"file_path_db_cut_inside_its_last_line",
     [](const std::vector<std::string>& abc) { return abc[0] + "\n" + abc[1] + "\n" + abc[2].substr(0, abc[2].size() - 2); },
     "3\n12\n0", {{0, 3}, {1, 12}, {2, 0}},
     {{"Could not monitor", "user/not\"", "No such file or directory", "stays in the monitored list"}}},
    // A line that names no file may be a drive not plugged in: it stays.
    {"a_line_of_binary_junk",
     [](const std::vector<std::string>& abc) {
         std::string folder = abc[0].substr(0, abc[0].find_last_of("/\\") + 1);
         return abc[0] + "\n" + folder + "\xff\xfe\x01\x7f junk\n" + abc[1] + "\n" + abc[2];
     },
     "3\n5\n12\n0", {{0, 3}, {1, 5}, {2, 12}, {3, 0}},
     {{"Could not monitor", "\xff\xfe\x01\x7f junk", "No such file or directory", "stays in the monitored list"}}},
    // One that could name no file at all is left out.
    {"a_nul_byte_after_a_real_path",
     [](const std::vector<std::string>& abc) { return abc[0] + "\n" + abc[1] + std::string(1, '\0') + "junk\n" + abc[2]; },
     "3\n12\n0", {{0, 3}, {2, 0}},
     {{"left out of the monitored list for this run", "Grüße an alle.odt", "NUL byte"}}},
    {"total_versions_db_missing", abc_lines, nullptr, {{0, folder_a}, {1, folder_b}, {2, folder_c}},
     {{"Could not read the version counts", "total_versions.db", "No such file or directory"},
      {"total_versions.db", "line 1", "no line"},
      {"total_versions.db", "line 2", "no line"},
      {"total_versions.db", "line 3", "no line"}}},
    {"total_versions_db_shorter", abc_lines, "3\n12", {{0, 3}, {1, 12}, {2, folder_c}},
     {{"total_versions.db", "line 3", "no line"}}},
    // Extra counts belong to no file: they are ignored, and nothing is lost.
    {"total_versions_db_longer", abc_lines, "3\n12\n0\n44\n45", {{0, 3}, {1, 12}, {2, 0}}, {}},
};

}  // namespace

TEST_P(damaged_store, loads_what_it_can_and_says_what_it_could_not)
{
    const damage_case& c = GetParam();
    make_store();
    std::vector<std::string> abc;
    for (const fs::path& file : monitored)
        abc.push_back(file.string());
    write_bytes(file_path_db, c.paths(abc));
    if (c.counts != nullptr)
        write_bytes(total_versions_db, c.counts);
    else
        fs::remove(total_versions_db);
    file_contents before = lasting();
    recorder.errors.clear();

    stored_list loaded;
    ASSERT_NO_THROW(loaded = restart());
    std::vector<std::string> lines = split_lines(c.paths(abc));
    stored_list expected;
    for (const auto& [line, count] : c.loads)
        expected.emplace_back(lines.at(static_cast<size_t>(line)), count);
    EXPECT_EQ(loaded, expected);
    EXPECT_THAT(recorder.errors, SizeIs(c.messages.size()));
    for (const auto& parts : c.messages)
        EXPECT_TRUE(some_message_has(recorder.errors, parts))
            << "no message holds \"" << parts.front() << "\"; first: "
            << (recorder.errors.empty() ? "(none)" : recorder.errors.front());
    EXPECT_EQ(differences(before, lasting()), "") << "loading wrote to the store or the versions";
}

INSTANTIATE_TEST_SUITE_P(store_faults, damaged_store, ::testing::ValuesIn(damage_cases),
                         [](const ::testing::TestParamInfo<damage_case>& info) { return info.param.name; });
