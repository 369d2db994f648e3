#include "disk.h"
#include "names.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "session.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <wx/string.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using history_test = version_test;

namespace {

std::int64_t saved_ns(const fs::path& file)
{
    return disk().stamp(file).modified_ns;
}

// What the history shows of each entry: its number (0 for none) and name.
std::vector<std::string> shown(const version_listing_result& listing)
{
    std::vector<std::string> rows;
    for (const version_entry& entry : listing.versions)
        rows.push_back(std::to_string(entry.number) + " " + entry.file.filename().string());
    return rows;
}

// Gives a reference into `listing`. Where a test passes list_versions() directly, that result dies
// at the end of the statement, so the entry must be used within the same call or copied, as
// `version_entry first = ...` does. A number not in the listing throws, which fails the test.
const version_entry& entry_numbered(const version_listing_result& listing, std::int32_t number)
{
    for (const version_entry& entry : listing.versions)
        if (entry.number == number)
            return entry;
    throw std::runtime_error("no version " + std::to_string(number));
}

}  // namespace

// Whatever the file's name, the versions the program named after it are
// read back with the numbers it gave them, so each can be opened.
TEST_F(history_test, every_name_the_program_wrote_is_read_back_as_its_number)
{
    const char* const names[] = {"main.c++",  "notes.v2 draft", "page.html~",   "plan.txt",  "archive.tar.gz",
                                 ".bashrc",   "Chart(2)",       "1) odd.txt",   "a (Version no.7) .b", "x.(1)",
                                 "100% done", "r\xc3\xa9sum\xc3\xa9.doc-\xc3\xa9"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        catalogue.reset();
        monitored_file& record = watch(name, 3);
        version_listing_result listing = list_versions(record);
        std::vector<std::pair<std::int32_t, std::string>> seen;
        for (const version_entry& entry : listing.versions)
            seen.emplace_back(entry.number, read_bytes(entry.file));
        const std::string own(name);
        EXPECT_THAT(seen, ElementsAre(std::make_pair(3, own + " v3"), std::make_pair(2, own + " v2"),
                                      std::make_pair(1, own + " v1")));
        EXPECT_EQ(read_bytes(copy_for_opening(record.path, entry_numbered(listing, 2))), own + " v2");
    }
}

TEST_F(history_test, every_copy_carries_the_write_time_of_its_source_and_refresh_still_sees_changes)
{
    monitored_file& record = watch("plan.txt", 0, "one");
    std::int64_t first_saved = saved_ns(record.path);
    EXPECT_EQ(saved_ns(record.shadow_copy), first_saved);

    change(record, "two");
    refresh(*catalogue);
    EXPECT_EQ(saved_ns(version_file_path(record, 1)), first_saved);
    EXPECT_EQ(saved_ns(record.shadow_copy), saved_ns(record.path));

    refresh(*catalogue);  // nothing changed since: nothing captured
    change(record, "three");
    refresh(*catalogue);
    EXPECT_THAT(versions_of(record), ElementsAre("one", "two"));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(history_test, the_listing_shows_what_the_folder_holds_newest_first_without_repairing)
{
    monitored_file& record = watch("plan.txt", 4, "now");
    fs::remove(version_file_path(record, 3));  // a gap, deleted by hand
    put(record.version_folder / "notes.txt", "a stray file");
    put(record.version_folder / (std::string(temp_prefix) + "1-1"), "a leftover temporary");

    version_listing_result listing = list_versions(record);

    // Numbered versions come in descending order, and the stray file follows them with number 0.
    // The leftover temporary is in the folder too, but must not be shown.
    EXPECT_THAT(shown(listing), ElementsAre("4 plan (Version no.4) .txt", "2 plan (Version no.2) .txt",
                                            "1 plan (Version no.1) .txt", "0 notes.txt"));
    EXPECT_TRUE(listing.problem.empty());
    EXPECT_EQ(entry_numbered(listing, 2).size, std::string("plan.txt v2").size());
    EXPECT_TRUE(entry_numbered(listing, 2).regular);
    ASSERT_TRUE(listing.current_exists);
    EXPECT_EQ(listing.current.size, 3u);
    EXPECT_EQ(listing.current.saved_ns, saved_ns(record.path));
    // Only looked at: the gap stays and the count is untouched.
    EXPECT_FALSE(fs::exists(version_file_path(record, 3)));
    EXPECT_EQ(record.version_count, 4);
}

TEST_F(history_test, a_missing_version_folder_shows_no_versions_and_says_why)
{
    monitored_file& record = watch("plan.txt", 2);
    fs::remove_all(record.version_folder);
    fs::remove(record.path);

    // With both the folder and the file gone the call still returns: the folder's absence is told
    // in `problem`, the file's in `current_exists`.
    version_listing_result listing = list_versions(record);

    EXPECT_THAT(listing.versions, IsEmpty());
    EXPECT_FALSE(listing.current_exists);
    EXPECT_THAT(listing.problem, HasSubstr("is missing"));
    EXPECT_THAT(listing.problem, HasSubstr(record.version_folder.string()));
}

TEST_F(history_test, restore_keeps_the_replaced_state_as_the_newest_version_and_can_be_undone)
{
    monitored_file& record = watch("plan.txt", 2, "now");

    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));

    EXPECT_EQ(read_bytes(record.path), "plan.txt v1");
    EXPECT_THAT(versions_of(record), ElementsAre("plan.txt v1", "plan.txt v2", "now"));
    EXPECT_EQ(read_bytes(total_versions_db), "3");
    EXPECT_EQ(read_bytes(record.shadow_copy), "plan.txt v1");
    EXPECT_EQ(record.write_time, disk().last_write_time(record.path));
    EXPECT_FALSE(record.shadow_copy_unproven);

    // Undo: the newest version is the state the Restore replaced.
    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 3));
    EXPECT_EQ(read_bytes(record.path), "now");
    EXPECT_THAT(versions_of(record), ElementsAre("plan.txt v1", "plan.txt v2", "now", "plan.txt v1"));

    // The file is as its last capture left it: Refresh captures nothing.
    refresh(*catalogue);
    EXPECT_EQ(record.version_count, 4);
    EXPECT_EQ(files_below(record.version_folder).size(), 5u);  // four versions and the shadow copy
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(history_test, restore_first_captures_a_change_made_since_the_last_capture)
{
    monitored_file& record = watch("plan.txt", 1, "captured");
    change(record, "edited since");

    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));

    EXPECT_EQ(read_bytes(record.path), "plan.txt v1");
    // Two captures happen in one Restore: "captured" comes from the hidden copy as version 2, then
    // "edited since" from the file as version 3. With version 1 that makes the total of 3.
    EXPECT_THAT(versions_of(record), ElementsAre("plan.txt v1", "captured", "edited since"));
    EXPECT_EQ(read_bytes(total_versions_db), "3");
}

TEST_F(history_test, restore_keeps_a_save_made_in_the_same_clock_tick_as_the_last_capture)
{
    if (!catalogue)
        start_catalogue();
    // Saved just now, copied at once, then saved again in the same tick:
    // same time to the nanosecond, same length, other bytes.
    fs::path file = make_file("plan.txt", "captured");
    catalogue->add_file(file);
    monitored_file& record = catalogue->files.back();
    // Boost gives write times in whole seconds, so the standard library is used here to put back
    // the exact time.
    auto first_save = std::filesystem::last_write_time(file.native());
    write_bytes(file, "CAPTURED");
    std::filesystem::last_write_time(file.native(), first_save);
    // Version 1 is written by hand and counted by hand, so that there is something to restore
    // without a capture, which would renew the hidden copy.
    write_bytes(version_file_path(record, 1), "older");
    record.version_count = 1;

    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));

    EXPECT_EQ(read_bytes(record.path), "older");
    // Time and length (8 bytes) equal those of the hidden copy, so only a comparison of bytes can
    // tell that "CAPTURED" was not yet kept; without it the Restore would overwrite the only copy.
    EXPECT_EQ(versions_of(record).back(), "CAPTURED");
}

// A copy that keeps its source's times (cp -p, rsync -t, an archive's
// extraction) can put other bytes of the same length over the file long
// after its capture, with the very time the shadow copy carries.
TEST_F(history_test, restore_keeps_a_state_copied_over_the_file_with_the_captures_time_and_size)
{
    monitored_file& record = watch("plan.txt", 1, "captured");
    ASSERT_FALSE(record.saved_near_copy);
    // What such a copy leaves: other bytes, and the time of the captured
    // state (a copy of it made elsewhere, edited, given its time back).
    write_bytes(record.path, "CAPTURED");
    std::filesystem::last_write_time(record.path.native(),
                                     std::filesystem::last_write_time(record.shadow_copy.native()));
    ASSERT_EQ(disk().stamp(record.path).modified_ns, disk().stamp(record.shadow_copy).modified_ns);

    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));

    EXPECT_EQ(read_bytes(record.path), "plan.txt v1");
    EXPECT_THAT(versions_of(record), ElementsAre("plan.txt v1", "captured", "CAPTURED"));
}

namespace {

// A disk whose clock runs ahead, as if every file had been written well
// before the Restore, and which counts the byte comparisons asked of it.
struct later_disk : file_system {
    std::int64_t clock_ns() override { return file_system::clock_ns() + 60'000'000'000; }
    bool same_content(const fs::path& a, const fs::path& b) override
    {
        ++comparisons;
        return file_system::same_content(a, b);
    }
    int comparisons = 0;
};

}  // namespace

// Where status times prove a file unchanged since its last capture, its
// bytes are read only to be copied; a copy that keeps times (cp -p) still
// changes the file's status time, so its bytes are kept as a version.
TEST_F(history_test, restore_trusts_status_times_and_still_keeps_a_copy_that_kept_the_times)
{
    for (bool copied_over : {false, true}) {
        SCOPED_TRACE(copied_over ? "copied over with its times" : "unchanged");
        catalogue.reset();
        monitored_file& record = watch(copied_over ? "copied.txt" : "plan.txt", 1, "captured");
        record.saved_near_copy = false;  // captured long after its save
        // The hidden copy's status is later than the file's by more than a
        // tick of the clock that stamps files.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::permissions(record.shadow_copy, fs::status(record.shadow_copy).permissions());
        if (copied_over) {
            auto captured = std::filesystem::last_write_time(record.shadow_copy.native());
            write_bytes(record.path, "CAPTURED");
            std::filesystem::last_write_time(record.path.native(), captured);
        }
        later_disk later;

        set_disk(&later);
        restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));
        set_disk(nullptr);

        std::string first = record.path.filename().string() + " v1";
        EXPECT_EQ(read_bytes(record.path), first);
        std::vector<std::string> kept = {first, "captured"};
        if (copied_over)
            kept.push_back("CAPTURED");
        EXPECT_EQ(versions_of(record), kept);
        // Where times are coarse or cached, only the bytes can tell, once.
        if (!copied_over) {
            EXPECT_EQ(later.comparisons, disk().keeps_exact_times(record.path) ? 0 : 1);
        }
    }
}

TEST_F(history_test, restore_puts_a_missing_file_back_and_keeps_its_last_state)
{
    monitored_file& record = watch("docs/plan.txt", 1, "last seen");
    fs::remove(record.path);

    restore_version(*catalogue, 0, entry_numbered(list_versions(record), 1));

    EXPECT_EQ(read_bytes(record.path), "docs/plan.txt v1");
    // The file is gone, so "last seen" can only have come from the hidden copy.
    EXPECT_THAT(versions_of(record), ElementsAre("docs/plan.txt v1", "last seen"));
    EXPECT_EQ(read_bytes(record.shadow_copy), "docs/plan.txt v1");
}

TEST_F(history_test, a_failed_step_leaves_the_file_as_it_was_and_loses_no_state)
{
    for (const char* operation : {"copy_new_file", "ready_to_replace", "sync_file", "rename_replace"}) {
        SCOPED_TRACE(operation);
        catalogue.reset();
        std::string name = std::string(operation) + ".txt";
        monitored_file& record = watch(name, 1, "now");
        version_entry first = entry_numbered(list_versions(record), 1);
        std::string failing = operation;
        // Only one step fails: once disarmed, the disk lets everything through, so the clean-up
        // after the failure can do its work.
        bool armed = true;
        // Fails the first such step that concerns the file's own folder, so
        // the versions are kept before it fails.
        auto in_files_folder = [&](const fs::path& path) { return path.parent_path() == record.path.parent_path(); };
        faulty_disk faults([&](const std::string& operation, const fs::path& from, const fs::path& to) {
            // Returning 0 lets the step go ahead; any other value is the error it fails with.
            if (!armed || operation != failing || !(in_files_folder(from) || in_files_folder(to)))
                return 0;
            armed = false;
            return ENOSPC;
        });
        set_disk(&faults);
        // The record just made is the last in the list, whatever records earlier rounds left
        // before it.
        EXPECT_THROW(restore_version(*catalogue, catalogue->files.size() - 1, first), fs::filesystem_error);
        set_disk(nullptr);

        // Shows that the chosen step was really reached, so the exception does not stem from
        // something else.
        EXPECT_FALSE(armed);
        EXPECT_EQ(read_bytes(record.path), "now");
        // The capture made before the failure stays: "now" is both the file's content and version
        // 2.
        EXPECT_THAT(versions_of(record), ElementsAre(name + " v1", "now"));
        // The record has a shadow copy of the file as it still is; no temporary is left.
        EXPECT_EQ(read_bytes(record.shadow_copy), "now");
        EXPECT_FALSE(record.shadow_copy_unproven);
        for (const auto& [path, content] : files_below(user_folder))
            EXPECT_FALSE(is_temp_name(path)) << path;
    }
}

TEST_F(history_test, restore_never_replaces_a_folder_or_reads_what_is_not_a_version_file)
{
    monitored_file& record = watch("plan.txt", 1, "now");
    version_entry first = entry_numbered(list_versions(record), 1);
    fs::remove(record.path);
    fs::create_directory(record.path);
    EXPECT_THROW(restore_version(*catalogue, 0, first), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(record.path));
    // The refusal comes before any capture, so the count is still 1.
    EXPECT_EQ(record.version_count, 1);

    // Removing a folder this way works only while it is empty, so this would also throw had the
    // Restore put anything inside.
    fs::remove(record.path);
    write_bytes(record.path, "now");
    // Still numbered 1, but its path names version 7, which does not exist: the Restore must fail
    // on the path before it touches the file.
    version_entry gone = first;
    gone.file = version_file_path(record, 7);
    EXPECT_THROW(restore_version(*catalogue, 0, gone), fs::filesystem_error);
    EXPECT_EQ(read_bytes(record.path), "now");
}

TEST_F(history_test, opened_copies_are_read_only_named_after_the_version_and_removed_together)
{
    monitored_file& record = watch("plan.txt", 2);
    version_listing_result listing = list_versions(record);

    fs::path copy = copy_for_opening(record.path, entry_numbered(listing, 2));
    // The version number goes before the extension, so the copy keeps its file type; a name
    // without one, like Makefile below, gets it at the end.
    EXPECT_EQ(copy, opened_copies_folder() / "plan (version 2).txt");
    EXPECT_EQ(read_bytes(copy), "plan.txt v2");
    // None of the three write bits may be set. Opening the version again must therefore cope with
    // a read-only copy already in place.
    EXPECT_EQ(fs::status(copy).permissions() & (fs::owner_write | fs::group_write | fs::others_write), fs::no_perms);
    // Opened again: the same name, with the version's bytes.
    EXPECT_EQ(copy_for_opening(record.path, entry_numbered(listing, 2)), copy);
    fs::path other = copy_for_opening(record.path, entry_numbered(listing, 1));

    remove_opened_copies();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(copy_name_for(user_folder / "Makefile", 3), fs::path("Makefile (version 3)"));
}

// A disk whose folders take names that differ in case alone for one.
class case_blind_disk : public file_system {
public:
    bool names_ignore_case(const fs::path&) override { return true; }
};

// Save a Copy never lands on what the program keeps or watches: a monitored
// file (whichever way its path is spelt, or through a second name of its
// own), the versions folder, the data folder and its store files. Links and
// names that differ in case alone are the Linux file's own test.
TEST_F(history_test, a_copy_is_never_saved_over_a_monitored_file_or_the_programs_own_folders)
{
    watch("plan.txt", 1);
    watch("other.txt", 0, "other now");
    const monitored_file& plan = catalogue->files[0];
    fs::create_directories(data_folder);
    write_bytes(file_path_db, "stored");
    fs::create_directories(root / "elsewhere");
    fs::create_hard_link(user_folder / "other.txt", root / "elsewhere" / "second name.txt");
    fs::path plan_folder = plan.version_folder;
    const version_entry first = entry_numbered(list_versions(plan), 1);

    enum class answer { allowed, restore_instead, monitored, versions_folder, data_folder };
    struct target_case {
        fs::path target;
        answer expected;
        bool case_blind;
    };
    const target_case cases[] = {
        {root / "elsewhere" / "plan copy.txt", answer::allowed, false},
        {root / "elsewhere" / "other.txt", answer::allowed, false},
        {user_folder / "other.txt.bak", answer::allowed, false},
        {user_folder / "plan.txt", answer::restore_instead, false},
        {user_folder / "." / "plan.txt", answer::restore_instead, false},
        {user_folder / "other.txt", answer::monitored, false},
        {user_folder / "." / "other.txt", answer::monitored, false},
        {fs::path(user_folder.string() + "//other.txt"), answer::monitored, false},
        {user_folder / "gone" / ".." / "other.txt", answer::monitored, false},
        {root / "elsewhere" / "second name.txt", answer::monitored, false},
        {user_folder / "OTHER.TXT", answer::monitored, true},
        {plan_folder / "..txt", answer::versions_folder, false},
        {plan_folder / "...", answer::versions_folder, false},
        {plan_folder / "plan (Version no.1) .txt", answer::versions_folder, false},
        {versions_folder / "fresh.txt", answer::versions_folder, false},
        {versions_folder / "." / "plan" / "new.txt", answer::versions_folder, false},
        {homefolder_db, answer::data_folder, false},
        {file_path_db, answer::data_folder, false},
        {data_folder / "." / "total_versions.db", answer::data_folder, false},
        {data_folder / "draft.txt", answer::data_folder, false},
        {data_folder / "sub" / ".." / "draft.txt", answer::data_folder, false},
        {fs::path(data_folder.string() + "//notes.txt"), answer::data_folder, false},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.target.string());
        case_blind_disk case_blind;
        if (c.case_blind)
            set_disk(&case_blind);
        std::string refused = why_not_a_copy_target(*catalogue, plan, first, c.target);
        set_disk(nullptr);
        switch (c.expected) {
        case answer::allowed:
            EXPECT_EQ(refused, "");
            break;
        case answer::restore_instead:
            EXPECT_THAT(refused, HasSubstr("use Restore"));
            break;
        case answer::monitored:
            EXPECT_THAT(refused, HasSubstr("Orlendax monitors that file"));
            EXPECT_THAT(refused, HasSubstr((user_folder / "other.txt").string()));
            break;
        case answer::versions_folder:
            EXPECT_THAT(refused, HasSubstr("inside the Orlendax folder"));
            break;
        case answer::data_folder:
            EXPECT_THAT(refused, HasSubstr("inside the data folder of Orlendax"));
            break;
        }
    }
}

TEST_F(history_test, a_saved_copy_replaces_the_chosen_file_whole)
{
    monitored_file& record = watch("plan.txt", 1);
    // At 13 bytes the old content is longer than the 11 of "plan.txt v1", so writing over it
    // without shortening the file would leave two old bytes at the end.
    fs::path target = make_file("elsewhere/plan (version 1).txt", "older content");

    save_copy_of_version(entry_numbered(list_versions(record), 1), target);

    EXPECT_EQ(read_bytes(target), "plan.txt v1");
    EXPECT_EQ(files_below(target.parent_path()).size(), 1u);  // no temporary left
}

TEST_F(history_test, only_the_copies_the_program_opened_are_removed)
{
    monitored_file& record = watch("plan.txt", 2);
    version_listing_result listing = list_versions(record);
    fs::path copy = copy_for_opening(record.path, entry_numbered(listing, 2));
    fs::path taken_over = copy_for_opening(record.path, entry_numbered(listing, 1));
    // An editor's Save As starts in the folder of the file it opened.
    fs::path folder = opened_copies_folder();
    write_bytes(folder / "plan draft.txt", "saved here by a person");
    fs::create_directories(folder / "drafts");
    write_bytes(folder / "drafts" / "plan (version 2).txt", "in a sub-folder");
    fs::remove(taken_over);
    write_bytes(taken_over, "a person's file under a copy's name");

    remove_opened_copies();

    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(read_bytes(folder / "plan draft.txt"), "saved here by a person");
    EXPECT_EQ(read_bytes(folder / "drafts" / "plan (version 2).txt"), "in a sub-folder");
    EXPECT_EQ(read_bytes(taken_over), "a person's file under a copy's name");
    // Where people keep no work of their own: the program's cache, not its data.
    EXPECT_EQ(folder.parent_path(), user_cache_folder());
    EXPECT_NE(folder.parent_path(), data_folder);
}

TEST_F(history_test, temporaries_a_restore_left_beside_the_file_go_at_the_next_start)
{
    monitored_file& record = watch("docs/plan.txt", 1);
    fs::path beside = record.path.parent_path();
    write_bytes(beside / ".orlendax-temp-77-1", "a whole version, left by a kill");
    write_bytes(beside / ".orlendax-temp-77-2-0123456789abcdef", "another");
    write_bytes(record.version_folder / ".orlendax-temp-77-3-00ff", "in the version folder");
    write_bytes(beside / ".orlendax-temp-notes.txt", "the person's own");

    remove_leftover_temporaries(*catalogue);

    EXPECT_FALSE(fs::exists(beside / ".orlendax-temp-77-1"));
    EXPECT_FALSE(fs::exists(beside / ".orlendax-temp-77-2-0123456789abcdef"));
    EXPECT_FALSE(fs::exists(record.version_folder / ".orlendax-temp-77-3-00ff"));
    EXPECT_EQ(read_bytes(beside / ".orlendax-temp-notes.txt"), "the person's own");
    EXPECT_EQ(read_bytes(record.path), "now");
    EXPECT_EQ(files_below(beside).size(), 2u);
}

TEST_F(history_test, a_temporary_name_cannot_be_one_an_earlier_process_of_the_same_id_made)
{
    // Such a process named its temporaries by the id and a counter alone,
    // from 0: this one's names carry a token drawn for the run besides.
    std::string name = temp_path_beside(user_folder / "plan.txt").filename().string();
    std::string own = temp_prefix + std::to_string(process_id()) + "-";
    ASSERT_EQ(name.compare(0, own.size(), own), 0) << name;
    std::string rest = name.substr(own.size());
    size_t dash = rest.find('-');
    ASSERT_NE(dash, std::string::npos) << name;
    EXPECT_EQ(rest.size() - dash - 1, 16u) << name;
    EXPECT_TRUE(is_temp_name(name));
}

namespace {

// Moves the folder of opened copies to a depth that leaves `room` units
// (as paths count them) for a copy's name within the longest path the
// desktop can open; undone when it goes.
class opened_copies_deep_down {
public:
    opened_copies_deep_down(const fs::path& root, std::size_t room)
    {
        const std::size_t below_base = (fs::path("Cache") / "opened versions" / "x").native().size();
        const std::size_t base_length = longest_path_to_open() - room - below_base;
        fs::path base = root / "deep";
        while (base.native().size() < base_length) {
            std::size_t left = base_length - base.native().size();  // a separator and a name each time
            std::size_t segment = std::min<std::size_t>(200, left - 1);
            if (left - (segment + 1) == 1)
                --segment;  // never a last step too short for a name
            base /= fs::path::string_type(segment, 'd');
        }
        set_user_data_folder(base);
    }
    ~opened_copies_deep_down() { set_user_data_folder(previous_); }
    opened_copies_deep_down(const opened_copies_deep_down&) = delete;
    opened_copies_deep_down& operator=(const opened_copies_deep_down&) = delete;

private:
    const fs::path previous_ = user_data_folder();
};

}  // namespace

// The desktop cannot hand a longer path to an application (on Windows
// MAX_PATH - 1): the copy's stem gives way, between characters, and the
// version's number and the extension stay. (The room left is at least what
// the temporary the copy is first written under takes: Linux's limit is
// the system's own.)
TEST_F(history_test, an_opened_copy_deep_down_is_named_to_fit_a_path_the_desktop_can_open)
{
    const std::string tail = " (version 2).txt";
    const std::string long_stem = "the quarterly report on the state of the northern and southern regions";
    std::string umlauts;
    for (int n = 0; n < 60; ++n)
        umlauts += "\xc3\xa4";  // one character, two bytes in UTF-8, one UTF-16 unit
    struct fit_case {
        std::string stem;      // the monitored file's, UTF-8; its extension is .txt
        std::size_t room;      // for the copy's name
        std::string expected;  // the copy's stem; empty: any cut of the stem that fits
    };
    const fit_case cases[] = {
        {"plan", 80, "plan"},  // room enough: as ever
        {long_stem, 16 + 50, long_stem.substr(0, 50)},
        {long_stem + " too", 16 + 64, long_stem.substr(0, 64)},
        {umlauts, 16 + 51, ""},  // 25 whole characters on Linux, 51 on Windows
    };
    for (const fit_case& one : cases) {
        SCOPED_TRACE(one.stem.substr(0, 20) + "… in " + std::to_string(one.room));
        monitored_file& record = watch(one.stem + ".txt", 2);
        version_listing_result listing = list_versions(record);
        opened_copies_deep_down deep(root, one.room);
        ASSERT_EQ((opened_copies_folder() / "x").native().size() - 1, longest_path_to_open() - one.room);
        fs::path copy = copy_for_opening(record.path, entry_numbered(listing, 2));
        EXPECT_LE(copy.native().size(), longest_path_to_open());
        const std::string name = store_text(copy.filename());
        ASSERT_GT(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        const std::string stem = name.substr(0, name.size() - tail.size());
        if (!one.expected.empty()) {
            EXPECT_EQ(stem, one.expected);
        } else {
            EXPECT_EQ(one.stem.compare(0, stem.size(), stem), 0) << stem;
            EXPECT_FALSE(wxString::FromUTF8(stem.c_str()).empty()) << "not whole characters: " << stem;
            EXPECT_GE(copy.native().size() + 1, longest_path_to_open());  // as long as whole characters allow
        }
        EXPECT_EQ(read_bytes(copy), one.stem + ".txt v2");
        remove_opened_copies();
    }
}

TEST_F(history_test, an_opened_copy_with_no_room_for_its_name_says_the_name_is_too_long)
{
    monitored_file& record = watch("plan.txt", 2);
    version_listing_result listing = list_versions(record);
    opened_copies_deep_down deep(root, fs::path(" (version 2).txt").native().size());
    try {
        copy_for_opening(record.path, entry_numbered(listing, 2));
        ADD_FAILURE() << "a copy was made";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::filename_too_long);
        EXPECT_EQ(error.path1().filename(), fs::path("plan (version 2).txt"));
    }
}

TEST_F(history_test, a_cut_copy_name_never_ends_inside_a_character)
{
    const std::string a_umlaut = "\xc3\xa4", page = "\xf0\x9f\x93\x84";
    const std::string stem = a_umlaut + page + a_umlaut + page;
    const fs::path::string_type whole = path_from_store_text(stem).native();
    // Every cut is the start of the stem, whole characters only, and as
    // long as it can be.
    for (std::size_t units = 0; units <= whole.size() + 1; ++units) {
        const fs::path::string_type cut = cut_between_characters(whole, units);
        SCOPED_TRACE(units);
        EXPECT_LE(cut.size(), units);
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0);
        const std::string text = store_text(fs::path(cut));
        EXPECT_TRUE(text.empty() || !wxString::FromUTF8(text.c_str()).empty()) << "not whole characters: " << text;
        EXPECT_EQ(stem.compare(0, text.size(), text), 0);
        // A character is at most four units: no more is dropped.
        EXPECT_GT(cut.size() + 4, std::min(units, whole.size()));
    }
}
