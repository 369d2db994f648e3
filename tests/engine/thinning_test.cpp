// Thinning on disk: the versions the rules let go are removed, the rest
// renumbered in their order, labels followed by state, and every removal
// lasts before the first rename.
#include "program_paths.h"
#include "repair.h"
#include "store_files.h"
#include "thinning.h"
#include "version_labels.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Both are in seconds. The moment is fixed instead of read from the clock, and it goes to the
// thinning as well as into the write times, so the versions' ages do not depend on when the tests
// run.
constexpr std::int64_t hour = 3600;
constexpr std::int64_t now = 1'700'000'000;

// Records the steps a thinning makes, in order.
class step_log_disk : public file_system {
public:
    // A name that holds the failing text throws before anything is logged or touched, so the log
    // has only removals that were passed on to the disk.
    bool remove(const fs::path& path) override
    {
        // A search for an empty text succeeds at position 0 of any name, so without the second
        // condition every removal would fail when none is meant to.
        if (path.filename().string().find(failing) != std::string::npos && !failing.empty())
            throw fs::filesystem_error("remove", path, boost::system::error_code(EIO, boost::system::generic_category()));
        // The two words keep versions apart from other files: a count of "remove" compares whole
        // entries and so passes over "remove another".
        steps.push_back(is_version(path) ? "remove" : "remove another");
        return file_system::remove(path);
    }
    void rename_no_replace(const fs::path& from, const fs::path& to) override
    {
        steps.push_back("rename");
        file_system::rename_no_replace(from, to);
    }
    void sync_folder(const fs::path& folder) override
    {
        steps.push_back("flush");
        file_system::sync_folder(folder);
    }
    static bool is_version(const fs::path& path)
    {
        return path.filename().string().find("(Version no.") != std::string::npos;
    }
    std::vector<std::string> steps;
    // Part of the name of a file whose removal is to fail; empty lets each removal through.
    std::string failing;
};

class thinning_test : public version_test {
protected:
    // The disk in use, the labels and the rules in force outlive a test, so they are reset here
    // before the fixture's own clean-up. A step_log_disk is local to a test body and is already
    // gone by now, so it must not stay in use.
    void TearDown() override
    {
        set_disk(nullptr);
        program_labels() = version_labels();
        set_retention_in_force({});
        version_test::TearDown();
    }

    // A file with versions saved at the given times, distinct content each.
    monitored_file& saved_at(const std::string& name, const std::vector<std::int64_t>& times)
    {
        monitored_file& record = watch(name, static_cast<int>(times.size()));
        // Versions are numbered from 1 and the times from index 0, hence times[k - 1].
        for (size_t k = 1; k <= times.size(); ++k)
            set_write_time(version_file_path(record, static_cast<int>(k)), times[k - 1]);
        return record;
    }

    static retention_choice at_most(std::int32_t versions)
    {
        retention_choice choice;
        choice.most_versions_per_file = versions;
        return choice;
    }
};

// Oldest first, as versions are numbered, and ending one hour before now: a count of 3 gives 3, 2
// and 1 hours back.
std::vector<std::int64_t> every_hour_back(int count)
{
    std::vector<std::int64_t> times;
    for (int n = count; n > 0; --n)
        times.push_back(now - n * hour);
    return times;
}

}  // namespace

TEST_F(thinning_test, what_stays_is_renumbered_in_order_and_the_counts_saved)
{
    // Ten days of hourly saves: the last day whole, one an hour before.
    saved_at("plan.txt", every_hour_back(240));
    saved_at("other.txt", every_hour_back(3));
    // Taken once both are in: a record added later moves the others.
    monitored_file& record = catalogue->files.at(0);
    monitored_file& other = catalogue->files.at(1);
    retention_choice choice;
    choice.thin_out = true;
    choice.none_older_than_days = 5;

    std::vector<file_versions> facts{{"plan", {}}};
    // Mirrors the times saved_at gave the files: version 1 is 240 hours back, version 240 one
    // hour. The rules are asked directly for the numbers that stay, and the files on disk are then
    // held against that answer.
    for (int k = 1; k <= 240; ++k)
        facts[0].versions.push_back({k, now - (241 - k) * hour, 10, false, static_cast<std::uint64_t>(k)});
    std::vector<std::int32_t> expected = versions_that_stay(facts, choice, now)[0];
    // Makes sure the rules let something go; otherwise a thinning that did nothing would pass.
    ASSERT_LT(expected.size(), 240u);

    EXPECT_EQ(thin_versions(*catalogue, {0}, choice, now), 240 - expected.size());
    std::vector<std::string> expected_contents;
    // The contents still carry the number a version had at first, so they show which versions
    // survived and in what order, whatever their new numbers.
    for (std::int32_t k : expected)
        expected_contents.push_back("plan.txt v" + std::to_string(k));
    EXPECT_EQ(versions_of(record), expected_contents);
    // The number after the last must be free, or the renumbering left a file behind.
    EXPECT_FALSE(fs::exists(version_file_path(record, record.version_count + 1)));
    EXPECT_TRUE(fs::exists(record.shadow_copy));
    EXPECT_EQ(other.version_count, 3);  // not asked for, and no total limit

    // A second core loaded from the home folder knows only what was saved, so this shows that the
    // new count reached the disk.
    core reloaded(home_folder);
    load_catalogue(reloaded);
    EXPECT_EQ(reloaded.files.at(0).version_count, static_cast<std::int32_t>(expected.size()));
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// Of six versions four go, and the two that stay move to numbers 1 and 2, which the removals have
// just freed. The log is split at the first rename: the four removals must lie before it and none
// after it.
TEST_F(thinning_test, every_removal_lasts_before_the_first_rename)
{
    saved_at("plan.txt", every_hour_back(6));
    step_log_disk steps;
    set_disk(&steps);
    thin_versions(*catalogue, {0}, at_most(2), now);
    set_disk(nullptr);
    auto first_rename = std::find(steps.steps.begin(), steps.steps.end(), "rename");
    // Stops the test when nothing was renamed, since the searches below use this place as the end
    // of one range and the start of the other.
    ASSERT_NE(first_rename, steps.steps.end());
    EXPECT_EQ(std::count(steps.steps.begin(), first_rename, "remove"), 4);
    // The inner search finds the first removal and the outer one a flush after it; ending at
    // first_rename would mean there was none in between.
    EXPECT_NE(std::find(std::find(steps.steps.begin(), first_rename, "remove"), first_rename, "flush"), first_rename);
    EXPECT_EQ(std::find(first_rename, steps.steps.end(), "remove"), steps.steps.end());
}

// The limit of two wants versions 1 to 4 gone. When 3 fails, 4 stays as well although it was due,
// and the four left are still read back in order. The failure arrives as one reported error, not
// as an exception out of thin_versions.
TEST_F(thinning_test, a_removal_that_fails_is_told_and_loses_nothing_that_stays)
{
    monitored_file& record = saved_at("plan.txt", every_hour_back(6));
    step_log_disk steps;
    // The closing parenthesis ends the number, so a version such as no.30 would not match.
    steps.failing = "no.3)";
    set_disk(&steps);
    thin_versions(*catalogue, {0}, at_most(2), now);
    set_disk(nullptr);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr("thin out"));
    // 1 and 2 went; 3 could not, and the removals after it wait.
    EXPECT_EQ(versions_of(record), contents("plan.txt", {3, 4, 5, 6}));
}

TEST_F(thinning_test, labels_protect_and_follow_their_version_and_go_with_it)
{
    fs::create_directories(data_folder);
    monitored_file& record = saved_at("plan.txt", every_hour_back(5));
    // A label belongs to a version's write time and size, not to its number. That is why it still
    // finds its version after a rename, which changes neither.
    auto state_of = [&](int k) {
        file_stamp stamp = disk().stamp(version_file_path(record, k));
        return version_state{stamp.modified_ns, stamp.size};
    };
    program_labels().set(record.version_folder, state_of(2), "sent to the printer");
    // Taken while the file is still there, since its stamp is read from the disk.
    version_state third = state_of(3);
    program_labels().set(record.version_folder, third, "draft");
    fs::remove(version_file_path(record, 3));  // by hand: its label goes at the next look
    repair_versions(record);
    // The repair closed the gap: 1, 2, 4 and 5 are now 1 to 4, so the labelled version is still
    // number 2.
    ASSERT_EQ(record.version_count, 4);

    // The limit is one, yet two stay: the newest and the labelled one. The latter moves from
    // number 2 to 1, and its label is looked up there.
    thin_versions(*catalogue, {0}, at_most(1), now);
    EXPECT_EQ(versions_of(record), contents("plan.txt", {2, 5}));
    EXPECT_EQ(program_labels().label_of(record.version_folder, state_of(1)), "sent to the printer");
    EXPECT_EQ(program_labels().label_of(record.version_folder, third), "");
    // Saved as the store is, and read back after a restart.
    version_labels read;
    EXPECT_EQ(read.read(read_bytes(labels_file())), 0u);
    EXPECT_EQ(read.label_of(record.version_folder, state_of(1)), "sent to the printer");
    EXPECT_EQ(read.text(), program_labels().text());
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(thinning_test, identical_neighbours_keep_the_newest)
{
    monitored_file& record = saved_at("plan.txt", every_hour_back(5));
    for (int k : {2, 3})
        write_bytes(version_file_path(record, k), "same bytes");
    write_bytes(version_file_path(record, 4), "other bytes");  // same size, other content
    // Writing the contents changed the write times, so the hourly ones are set again: version 1 is
    // 5 hours back, version 5 one hour.
    for (int k = 1; k <= 5; ++k)
        set_write_time(version_file_path(record, k), now - (6 - k) * hour);
    // Five versions are far below the limit of 100, so the one that goes does so only because 2
    // and 3 hold the same bytes.
    thin_versions(*catalogue, {0}, at_most(100), now);
    EXPECT_EQ(record.version_count, 4);
    EXPECT_THAT(versions_of(record), ElementsAre("plan.txt v1", "same bytes", "other bytes", "plan.txt v5"));
}

// The six versions take 3 x 12 + 3 x 11 = 69 bytes. By age across both files, early v1 goes first
// (57 left), then early v2 (45), then late v1 (34), which is within 36.
TEST_F(thinning_test, the_total_limit_takes_the_oldest_across_files)
{
    saved_at("early.txt", {now - 10 * hour, now - 9 * hour, now - 2 * hour});
    saved_at("late.txt", {now - 8 * hour, now - 7 * hour, now - 1 * hour});
    monitored_file& early = catalogue->files.at(0);
    monitored_file& late = catalogue->files.at(1);
    retention_choice choice;
    choice.most_bytes_total = 36;  // versions of 12 and 11 bytes: three go
    // Only late.txt is asked for, yet early.txt loses versions too: the total limit weighs the
    // files together.
    thin_versions(*catalogue, {1}, choice, now);
    EXPECT_EQ(versions_of(early), contents("early.txt", {3}));
    EXPECT_EQ(versions_of(late), contents("late.txt", {2, 3}));
}

// A limit of one would take versions from both folders if they were in order. The result of 0 and
// the unchanged listings show that neither a removal nor a rename was begun.
TEST_F(thinning_test, a_folder_out_of_order_or_holding_other_files_is_left_alone)
{
    saved_at("gap.txt", every_hour_back(5));
    saved_at("own.txt", every_hour_back(4));
    monitored_file& gap = catalogue->files.at(0);
    monitored_file& own = catalogue->files.at(1);
    fs::remove(version_file_path(gap, 2));  // the repair's to close first
    put(own.version_folder / "my notes.txt", "the person's own");
    own.version_count = 5;  // as the repair counts every file
    auto gap_before = files_below(gap.version_folder);
    auto own_before = files_below(own.version_folder);
    EXPECT_EQ(thin_versions(*catalogue, {0, 1}, at_most(1), now), 0u);
    EXPECT_EQ(files_below(gap.version_folder), gap_before);
    EXPECT_EQ(files_below(own.version_folder), own_before);
}

// The capture is not handed any rules; it uses those in force. It adds a fifth version to the
// four, and the limit of three then takes the two oldest.
TEST_F(thinning_test, a_capture_thins_the_file_it_captured_by_the_rules_in_force)
{
    monitored_file& record = saved_at("plan.txt", every_hour_back(4));
    set_retention_in_force(at_most(3));
    change(record, "saved again");
    EXPECT_EQ(capture_files(*catalogue, {0}), 1u);
    EXPECT_EQ(record.version_count, 3);
    EXPECT_EQ(versions_of(record).back(), "now");  // the state before the save
}

// The Settings window's figure before the rules are taken: what a thinning
// now would remove, counted and weighed, with nothing touched.
TEST_F(thinning_test, what_a_thinning_would_remove_is_told_without_removing_it)
{
    saved_at("early.txt", {now - 10 * hour, now - 9 * hour, now - 2 * hour});
    saved_at("late.txt", {now - 8 * hour, now - 7 * hour, now - 1 * hour});
    monitored_file& early = catalogue->files.at(0);
    retention_choice choice;
    choice.most_bytes_total = 36;  // versions of 12 and 11 bytes: three go

    // Rules left at their defaults set no limit, so nothing would go.
    EXPECT_EQ(what_thinning_would_remove(*catalogue, {}, now).versions, 0u);
    thinning_outcome told = what_thinning_would_remove(*catalogue, choice, now);
    EXPECT_EQ(told.versions, 3u);
    EXPECT_EQ(told.bytes, 12u + 12u + 11u);  // early v1, v2 and late v1
    EXPECT_EQ(versions_of(early), contents("early.txt", {1, 2, 3}));

    // The real thinning must remove as many as was told. After it 34 bytes are left, under the
    // limit of 36, so asking again gives 0.
    EXPECT_EQ(thin_all_versions(*catalogue, choice, now), told.versions);
    EXPECT_EQ(what_thinning_would_remove(*catalogue, choice, now).versions, 0u);
}
