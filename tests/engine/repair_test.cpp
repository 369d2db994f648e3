/*
 * Checks that a record's version_count is brought back into line with the files really in its
 * version folder, and what refresh makes again when that folder or the shadow copy is gone. A test
 * sets up a record with watch, disturbs the files behind its back, runs repair_versions or
 * refresh, and compares count, names and contents. Version k starts with its file's name and "vk"
 * as content, so a content tells the number a version had at first, while its place in versions_of
 * tells the number it has now. The fixture's recorder gathers the errors, busy texts and waits; a
 * test that sets its own disk or notice sink puts the usual one back, since both are locals.
 */
#include "disk.h"
#include "fault_mounts.h"
#include "messages.h"
#include "program_paths.h"
#include "repair.h"
#include "version_history.h"
#include "version_engine.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using repair_test = version_test;

namespace {

// The number is taken as text, not as an int, so that a form such as "03" can be asked for: for
// budget.xlsx it gives "budget (Version no.03) .xlsx". The space before the extension belongs to
// the name.
std::string rename_number(const monitored_file& record, const std::string& text)
{
    return (record.version_folder / (record.path.stem().string() + " (Version no." + text + ") " +
                                     record.path.extension().string()))
        .string();
}

}  // namespace

TEST_F(repair_test, counts_that_fit_change_nothing_and_show_nothing)
{
    monitored_file& record = watch("budget.xlsx", 3);
    put(record.version_folder / "sub" / ".orlendax-temp-9-9", "temporary");  // never counted
    // Taken with the temporary already in place, so the comparison below also shows that one in a
    // sub-folder is left lying. Were it counted, the folder would hold 4 files against a count of
    // 3 and a repair would start.
    auto before = files_below(record.version_folder);

    repair_versions(record);

    EXPECT_EQ(record.version_count, 3);
    EXPECT_EQ(files_below(record.version_folder), before);
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
    EXPECT_THAT(recorder.waits, IsEmpty());
}

TEST_F(repair_test, deletions_are_closed_up_in_number_order)
{
    const struct {
        int versions;
        std::vector<int> deleted;
        std::vector<int> left;
    } cases[] = {
        {12, {5}, {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},  // the worked example
        {5, {5}, {1, 2, 3, 4}},                             // newest gone: nothing to rename
        {3, {1, 2, 3}, {}},                                 // only the shadow copy left
        {15, {2, 10, 11}, {1, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}},  // 10 follows 9, not 1
        {6, {1, 2}, {3, 4, 5, 6}},                          // neighbours at the start
    };
    int case_number = 0;
    // In the fourth case 1, 3 to 9 and 12 to 15 are left, 12 files. 3 to 9 move down to 2 to 8,
    // and 12 to 15 become 9 to 12. Sorted as text, 12 would come straight after 1 and the history
    // would be out of order.
    for (const auto& c : cases) {
        std::string name = "budget" + std::to_string(++case_number) + ".xlsx";
        SCOPED_TRACE(name);
        monitored_file& record = watch(name, c.versions);
        for (int k : c.deleted)
            fs::remove(version_file_path(record, k));

        repair_versions(record);

        ASSERT_EQ(record.version_count, static_cast<std::int32_t>(c.left.size()));
        std::vector<std::string> expected;
        // Only names change, so the contents keep the old numbers: with 5 of 12 deleted, the file
        // now numbered 5 still reads "v6".
        for (int k : c.left)
            expected.push_back(name + " v" + std::to_string(k));
        EXPECT_THAT(versions_of(record), ElementsAreArray(expected));
        // The one file more is the shadow copy, which lies in the same folder but is not a
        // version.
        EXPECT_EQ(files_below(record.version_folder).size(), c.left.size() + 1);
        EXPECT_EQ(read_bytes(record.shadow_copy), "now");
    }
    // The recorder is not emptied between cases, so this asks for one notice and one wait from
    // each repair, also from those where the count alone changes and no file needs a new name.
    EXPECT_EQ(recorder.busy_texts, std::vector<std::string>(std::size(cases), repair_busy_text));
    EXPECT_EQ(recorder.waits, std::vector<int>(std::size(cases), 4));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(repair_test, busy_notice_stays_up_through_the_renames_and_the_wait)
{
    notice_sequence sink;

    monitored_file& record = watch("plan.txt", 3);
    fs::remove(version_file_path(record, 1));
    // This name is free now and is filled again only when version 2 is renamed to number 1. Its
    // being there at the wait shows that the renaming came first.
    sink.renamed.push_back(version_file_path(record, 1));
    set_notice_sink(&sink);

    repair_versions(record);

    EXPECT_THAT(sink.log, ElementsAre(std::string("busy ") + repair_busy_text, "wait 4 renamed", "closed"));
    EXPECT_THAT(versions_of(record), ElementsAreArray(contents("plan.txt", {2, 3})));
    // The sink is a local of this test, so the fixture's recorder must be back in place before it
    // goes out of scope.
    set_notice_sink(&recorder);
}

TEST_F(repair_test, files_without_a_number_count_and_keep_their_names)
{
    monitored_file& record = watch("budget.xlsx", 3);
    put(record.version_folder / "notes.txt", "by hand");
    put(record.version_folder / "sub" / ".hidden", "hidden, in a sub-folder");
    put(record.version_folder / "archive (Version no.1) .tar-gz", "odd extension");
    put(record.version_folder / "budget (Version no.99999999999) .xlsx", "too large");
    fs::remove(version_file_path(record, 2));
    auto untouched = files_below(record.version_folder);
    // Version 3 is the one file that should move, into the gap at 2, so its old path is left out
    // of the comparison.
    untouched.erase(version_file_path(record, 3).string());

    repair_versions(record);

    // The files without a usable number raise the count but get no place in the numbering. Numbers
    // 3 to 6 therefore have no file under their version name, though the count reaches 6.
    EXPECT_EQ(record.version_count, 6);  // 2 versions and 4 foreign files
    EXPECT_THAT(versions_of(record), ElementsAre("budget.xlsx v1", "budget.xlsx v3", "<no version 3>",
                                                 "<no version 4>", "<no version 5>", "<no version 6>"));
    auto after = files_below(record.version_folder);
    // A lost file fails here too: after[path] then gives an empty string, which none of these
    // files holds.
    for (const auto& [path, content] : untouched)
        EXPECT_EQ(after[path], content) << path;
    EXPECT_EQ(after.size(), 7u);
}

TEST_F(repair_test, shared_numbers_and_leading_zeros_keep_every_file)
{
    monitored_file& record = watch("budget.xlsx", 4);
    put(rename_number(record, "03"), "zero three");
    fs::path sub_two = record.version_folder / "sub" / "budget (Version no.2) .xlsx";
    put(sub_two, "sub two");

    // Here numbers go up, not down: 03 becomes 4, 3 becomes 5 and 4 becomes 6. Version 4 has to
    // leave its name before 03 can take it, so renaming from the lowest number up would run into a
    // taken name.
    repair_versions(record);

    // Order by number, then by path: 1, 2, sub/2, 03, 3, 4.
    EXPECT_EQ(record.version_count, 6);
    EXPECT_THAT(versions_of(record), ElementsAre("budget.xlsx v1", "budget.xlsx v2", "<no version 3>",
                                                 "zero three", "budget.xlsx v3", "budget.xlsx v4"));
    // A file in a sub-folder is numbered along with the rest but stays in its sub-folder, which is
    // why versions_of finds no version 3 above.
    EXPECT_EQ(read_bytes(record.version_folder / "sub" / "budget (Version no.3) .xlsx"), "sub two");
    EXPECT_EQ(files_below(record.version_folder).size(), 7u);
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(repair_test, names_that_are_not_utf8_keep_their_bytes)
{
    // An old Latin-1 name: the listing must give back the very bytes, or
    // the renaming finds no file and the folder can never be repaired.
    monitored_file& record = watch("caf\xe9.txt", 4);
    fs::remove(version_file_path(record, 1));
    fs::remove(version_file_path(record, 2));
    put(record.version_folder / "sub \xff" / "notes \xfe.txt", "by hand");

    repair_versions(record);

    // Versions 3 and 4 become 1 and 2, and the foreign file makes the third.
    EXPECT_EQ(record.version_count, 3);
    EXPECT_THAT(versions_of(record), ElementsAre("caf\xe9.txt v3", "caf\xe9.txt v4", "<no version 3>"));
    EXPECT_EQ(read_bytes(record.version_folder / "sub \xff" / "notes \xfe.txt"), "by hand");
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(repair_test, a_taken_new_name_is_never_replaced)
{
    monitored_file& record = watch("budget.xlsx", 6);
    fs::remove(version_file_path(record, 4));
    fs::create_directory(version_file_path(record, 4));  // folders are not listed, but hold the name

    // Five files are left: 1, 2, 3, 5 and 6. 5 should become 4 but the folder holds that name, so
    // it stays; 6 should become 5, which is now still taken, so it stays as well. That makes two
    // errors from one obstacle, and the count is still the number of files, 5.
    repair_versions(record);

    EXPECT_EQ(record.version_count, 5);
    EXPECT_THAT(versions_of(record),
                ElementsAre("budget.xlsx v1", "budget.xlsx v2", "budget.xlsx v3", "<no version 4>", "budget.xlsx v5"));
    EXPECT_EQ(read_bytes(version_file_path(record, 6)), "budget.xlsx v6");
    ASSERT_EQ(recorder.errors.size(), 2u);
    EXPECT_THAT(recorder.errors[0], HasSubstr("keeps its number"));
    EXPECT_THAT(recorder.errors[0], HasSubstr(version_file_path(record, 5).string()));
}

TEST_F(repair_test, stale_temporaries_are_swept_before_counting)
{
    monitored_file& record = watch("budget.xlsx", 2);
    fs::path stale = record.version_folder / ".orlendax-temp-1-1";
    put(stale, "left by a crash");

    repair_versions(record);

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(record.version_count, 2);
    // Counted before the sweep, the temporary would make 3 files against a count of 2 and bring up
    // the busy notice for nothing.
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

TEST_F(repair_test, a_version_folder_gone_or_empty_is_made_again_from_the_file)
{
    const struct {
        const char* how;
        std::function<void(const monitored_file&)> disturb;
    } cases[] = {
        {"folder removed", [](const monitored_file& r) { fs::remove_all(r.version_folder); }},
        {"folder emptied", [](const monitored_file& r) { fs::remove_all(r.version_folder);
                                                          fs::create_directory(r.version_folder); }},
        {"only a temporary left", [](const monitored_file& r) { fs::remove_all(r.version_folder);
                                                                 fs::create_directory(r.version_folder);
                                                                 put(r.version_folder / ".orlendax-temp-5-5", "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        recorder.errors.clear();
        catalogue.reset();
        // The cases share one file name, so each must begin without the folder the last one left
        // behind.
        fs::remove_all(versions_folder);
        monitored_file& record = watch("plan.txt", 2, "first");
        c.disturb(record);
        change(record, "second");

        refresh(*catalogue);

        // The record has to stay in the list: its file is still there, and only its history is
        // gone.
        ASSERT_EQ(catalogue->files.size(), 1u);
        EXPECT_EQ(record.version_count, 0);
        EXPECT_EQ(read_bytes(record.shadow_copy), "second");
        // Just the new shadow copy; in the last case the temporary must be gone too.
        EXPECT_EQ(files_below(record.version_folder).size(), 1u);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr(record.version_folder.string()));

        // A version is made from the shadow copy, so this change turns "second" into version 1 and
        // shows that the new folder is in working order, with no further error.
        change(record, "third");
        refresh(*catalogue);
        EXPECT_THAT(versions_of(record), ElementsAre("second"));
        EXPECT_EQ(recorder.errors.size(), 1u);
    }
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

TEST_F(repair_test, a_missing_shadow_copy_is_made_again_and_the_versions_stay)
{
    monitored_file& record = watch("plan.txt", 3, "first");
    fs::remove(record.shadow_copy);
    change(record, "second");

    refresh(*catalogue);

    // The state "first" was held only by the lost shadow copy, so it cannot become a version. The
    // count stays at 3 and the next version, number 4, holds "second".
    EXPECT_EQ(record.version_count, 3);
    EXPECT_EQ(read_bytes(record.shadow_copy), "second");
    EXPECT_THAT(versions_of(record), ElementsAreArray(contents("plan.txt", {1, 2, 3})));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr("hidden copy"));

    change(record, "third");
    refresh(*catalogue);
    EXPECT_EQ(version_content(record, 4), "second");
}

// A lock (on Windows) that stops the fresh shadow copy after a capture or a
// Restore leaves the record owing a copy, with every state a version: the
// next Refresh takes the copy and says so, without claiming that a state
// was lost.
TEST_F(repair_test, a_shadow_copy_owed_after_a_lock_is_taken_and_no_loss_is_told)
{
    struct locked_step {
        const char* what;
        bool once_restored;  // Restore's copy of the file's own state goes ahead
        std::function<void(monitored_file&)> act;
    };
    const locked_step steps[] = {
        {"capture", false, [](monitored_file&) { refresh(*catalogue); }},
        {"restore", true,
         [](monitored_file& record) {
             version_listing_result listing = list_versions(record);
             auto first = std::find_if(listing.versions.begin(), listing.versions.end(),
                                       [](const version_entry& e) { return e.number == 1; });
             ASSERT_NE(first, listing.versions.end());
             // The record just watched is the last one in the list.
             restore_version(*catalogue, catalogue->files.size() - 1, *first);
         }},
    };
    for (const locked_step& step : steps) {
        SCOPED_TRACE(step.what);
        catalogue.reset();
        monitored_file& record = watch(std::string(step.what) + ".txt", 2, "before");
        change(record, "after");
        // The fresh shadow copy is refused, as a lock refuses it.
        faulty_disk locked([&](const std::string& op, const fs::path& from, const fs::path&) {
            // Restore first copies the file's own state, while it still reads "after", and that
            // copy must go through. Once the old version is written into the file it reads
            // otherwise, and the copy for the new shadow is refused. For a capture the first such
            // copy is already refused.
            bool locked_now = !step.once_restored || read_bytes(record.path) != "after";
            return op == "copy_new_file" && from == record.path && locked_now ? EACCES : 0;
        });
        set_disk(&locked);
        step.act(record);
        // Done before the assertion below, which may leave the test while the local disk is still
        // set. The ASSERT_NE inside the restore step returns from its lambda alone, so this line
        // is reached in that case too.
        set_disk(nullptr);
        ASSERT_TRUE(record.shadow_copy_unproven);
        recorder.errors.clear();

        refresh(*catalogue);

        EXPECT_THAT(recorder.errors, ElementsAre("A fresh hidden copy of " + quoted(record.path) + " has been made in " +
                                                 quoted(record.version_folder) + " from the file as it is now."));
        EXPECT_FALSE(record.shadow_copy_unproven);
        EXPECT_EQ(read_bytes(record.shadow_copy), read_bytes(record.path));
    }
}

TEST_F(repair_test, folder_and_file_both_gone_leave_the_record_to_the_walk)
{
    monitored_file& record = watch("plan.txt", 2);
    // Folder and path are copied out because refresh takes the record off the list, after which
    // the reference may not be used.
    fs::path folder = record.version_folder;
    std::string path = record.path.string();
    fs::remove_all(folder);
    fs::remove(record.path);

    refresh(*catalogue);

    EXPECT_THAT(catalogue->files, IsEmpty());
    EXPECT_THAT(recorder.errors, ElementsAre(path + " is missing!\n To correct the error: The file has been removed "
                                                    "from the monitored list but the version files would still "
                                                    "exist in the Orlendax folder"));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(repair_test, a_file_named_only_by_its_extension_leaves_other_folders_alone)
{
    // Versions 1 and 3 and a foreign file: the count fits, so nothing is
    // renumbered unless another record's repair reaches into this folder.
    monitored_file& budget = watch("budget.xlsx", 3);
    fs::remove(version_file_path(budget, 2));
    put(budget.version_folder / "notes.txt", "by hand");
    watch(".profile", 0);  // its version folder is the versions folder itself
    auto before = files_below(versions_folder);

    // Sub-folders are part of a version folder's listing, as the tests above show. Taken so for
    // .profile, the listing would include budget's files, which do not fit its count of 0.
    refresh(*catalogue);

    EXPECT_EQ(files_below(versions_folder), before);
    EXPECT_EQ(catalogue->files[0].version_count, 3);
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

TEST_F(repair_test, a_rename_failing_midway_leaves_the_count_and_the_next_refresh_finishes)
{
    monitored_file& record = watch("plan.txt", 6);
    fs::remove(version_file_path(record, 1));
    fs::remove(version_file_path(record, 2));
    int renames = 0;
    faulty_disk failing([&](const std::string& op, const fs::path&, const fs::path&) {
        // The && counts renames only, so other disk calls do not shift which one fails: the first
        // goes through and the second gives EIO.
        return op == "rename_no_replace" && ++renames == 2 ? EIO : 0;
    });
    set_disk(&failing);

    refresh(*catalogue);

    // The old count must stay. Four versions are left, so a count of 4 would seem to fit the
    // folder and the next refresh would leave the half-done numbering as it is; 6 against 4 has it
    // repaired again.
    EXPECT_EQ(record.version_count, 6);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], HasSubstr(record.path.string()));
    EXPECT_THAT(recorder.errors[0], HasSubstr("renumbering"));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Input/output error"));
    EXPECT_EQ(read_bytes(total_versions_db), "6");  // saved all the same
    EXPECT_EQ(files_below(record.version_folder).size(), 5u);

    set_disk(nullptr);
    refresh(*catalogue);

    EXPECT_EQ(record.version_count, 4);
    EXPECT_THAT(versions_of(record), ElementsAreArray(contents("plan.txt", {3, 4, 5, 6})));
}

TEST_F(repair_test, a_read_only_version_folder_is_reported_and_the_rest_goes_on)
{
    SKIP_UNLESS_CAN_MOUNT();
    watch("stuck.txt", 4);
    watch("other.txt", 2);
    fs::remove(version_file_path(catalogue->files[0], 1));
    fs::remove(version_file_path(catalogue->files[1], 1));
    auto before = files_below(catalogue->files[0].version_folder);
    {
        scoped_read_only read_only(catalogue->files[0].version_folder);
        change(catalogue->files[0], "changed");

        refresh(*catalogue);

        EXPECT_EQ(catalogue->files[0].version_count, 4);
        EXPECT_EQ(files_below(catalogue->files[0].version_folder), before);
        // The folder can take neither the renames nor a new version, yet the user is told just
        // once.
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr(catalogue->files[0].path.string()));
        EXPECT_THAT(recorder.errors[0], HasSubstr("Read-only file system"));
        EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("other.txt v2"));
        EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"4", "1"}));
    }
    // With the folder writable again, versions 2 to 4 become 1 to 3. The change made meanwhile is
    // not lost: the state before it, "now", is kept as version 4.
    refresh(*catalogue);
    EXPECT_THAT(versions_of(catalogue->files[0]), ElementsAre("stuck.txt v2", "stuck.txt v3", "stuck.txt v4", "now"));
}
