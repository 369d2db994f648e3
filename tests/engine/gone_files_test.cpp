// Files no longer monitored: where they were is written down when they are
// let go, read back, and their version folders listed; a file is put back
// at its old place or monitored again with its versions and numbering.
#include "gone_files.h"
#include "names.h"
#include "program_paths.h"
#include "store_files.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// The helpers ask for a fresh listing on each call, so a test sees the disk and the catalogue as
// they are at that moment. A gone_file taken earlier keeps what it held then.
class gone_files_test : public version_test {
protected:
    // The entry of the listing for `folder`; fails the test when none.
    gone_file listed(const fs::path& folder)
    {
        for (const gone_file& gone : list_gone_files(*catalogue).files)
            if (gone.version_folder == folder)
                return gone;
        // ADD_FAILURE marks the test failed but does not leave the function, as an ASSERT macro
        // cannot be used where a value is returned. The caller goes on with an empty entry.
        ADD_FAILURE() << "not listed: " << folder;
        return gone_file();
    }
    std::vector<fs::path> listed_folders()
    {
        std::vector<fs::path> folders;
        for (const gone_file& gone : list_gone_files(*catalogue).files)
            folders.push_back(gone.version_folder);
        return folders;
    }
    // The newest version of `gone`, as its history lists it.
    static version_entry newest(const gone_file& gone)
    {
        // A gone file has no record in the catalogue, so as_record() makes one for list_versions
        // to read. The listing comes newest first, hence front(); `gone` must have at least one
        // version. The entry is returned by value and outlives the listing.
        version_listing_result versions = list_versions(gone.as_record());
        EXPECT_FALSE(versions.versions.empty());
        return versions.versions.front();
    }
};

}  // namespace

TEST_F(gone_files_test, lines_are_written_and_read_back_whatever_the_path_holds)
{
    fs::create_directories(data_folder);
    // The second path holds " = ", the very separator between a key and its value, besides a tab
    // and a run of spaces; the third has a non-ASCII character and ends in a space. A reader that
    // split at a later " = " or trimmed the value would give back another path. Times are whole
    // seconds, and zero and negative ones must survive too.
    const std::vector<gone_file_line> lines = {
        {user_folder / "plain.txt", versions_folder / "plain", 1'700'000'000},
        {user_folder / "a = b\tc  .txt", versions_folder / "a = b\tc  ", 0},
        {user_folder / "sub folder" / "caf\xC3\xA9 ", versions_folder / "caf\xC3\xA9 ", -5},
    };
    write_gone_files(gone_files_file(), lines);
    std::vector<gone_file_line> back = read_gone_files(gone_files_file());
    // Stops the test here on a wrong count, since the loop indexes `back` by the positions of
    // `lines`. Order is part of what is checked.
    ASSERT_THAT(back, SizeIs(lines.size()));
    for (size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(back[n].path, lines[n].path);
        EXPECT_EQ(back[n].version_folder, lines[n].version_folder);
        EXPECT_EQ(back[n].stopped, lines[n].stopped);
    }
    EXPECT_EQ(gone_files_file().parent_path(), data_folder);
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(gone_files_test, blocks_it_cannot_take_are_left_out_and_the_rest_read)
{
    fs::create_directories(data_folder);
    // Whole paths as this system writes them.
    const std::string file = store_text(user_folder / "one.txt");
    const std::string folder = store_text(versions_folder / "one");
    const std::string good = "path = " + file + "\nfolder = " + folder + "\nstopped = 12\n";
    // A blank line ends a block, and `taken` is how many blocks are read. "path = ...", a blank
    // line, then `good` gives 1: the first block lacks a folder, the second is whole. "nonsense"
    // directly above `good` gives 0, because no blank line parts them and the bad line spoils the
    // whole block. An unknown key is passed over, and two blocks for the same folder are both
    // returned.
    const struct {
        std::string text;
        size_t taken;
    } cases[] = {
        {good, 1},
        {good + "\n" + good, 2},
        {"\r\n" + good + "later_name = kept for later versions\n\n\n", 1},
        {"path = " + file + "\n\n" + good, 1},                            // no folder
        {"path = relative.txt\nfolder = " + folder + "\n\n" + good, 1},  // not a whole path
        {"path = " + file + "\nfolder = " + folder + "\nstopped = soon\n\n" + good, 1},
        {"nonsense\n" + good, 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_bytes(gone_files_file(), c.text);
        EXPECT_THAT(read_gone_files(gone_files_file()), SizeIs(c.taken));
    }
    // No file at all reads as an empty list, and reports no error.
    fs::remove(gone_files_file());
    EXPECT_THAT(read_gone_files(gone_files_file()), IsEmpty());
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(gone_files_test, remove_file_and_refresh_write_down_where_each_file_was)
{
    // Copies, not references: the records leave catalogue->files below, and their paths and
    // folders are still needed afterwards.
    monitored_file removed = watch("removed.txt", 2);
    monitored_file missing = watch("missing.txt", 1);
    watch("stays.txt", 1);
    catalogue->remove_file(0);
    // remove_file is followed by this call, which writes the line. The refresh below needs no such
    // call: it finds missing.txt absent, lets it go and writes its line itself.
    note_files_gone(*catalogue);
    fs::remove(missing.path);
    refresh(*catalogue);

    std::vector<gone_file_line> lines = read_gone_files(gone_files_file());
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_EQ(lines[0].path, removed.path);
    EXPECT_EQ(lines[0].version_folder, removed.version_folder);
    EXPECT_EQ(lines[1].path, missing.path);
    // The clock counts nanoseconds and the line holds seconds, so 5'900'000'000 becomes 5. The 60
    // seconds allowed below leave room for a slow run.
    std::int64_t now = disk().clock_ns() / 1'000'000'000;
    EXPECT_NEAR(static_cast<double>(lines[1].stopped), static_cast<double>(now), 60);
    // Only the folders no record uses.
    EXPECT_THAT(listed_folders(), ElementsAre(missing.version_folder, removed.version_folder));

    gone_file gone = listed(removed.version_folder);
    EXPECT_EQ(gone.path, removed.path);
    EXPECT_EQ(gone.name, fs::path("removed.txt"));
    EXPECT_EQ(gone.versions, 2);
    // The time comes from the newest version file, number 2 here, not from the moment monitoring
    // stopped.
    EXPECT_EQ(gone.last_saved_ns, disk().stamp(version_file_path(removed, 2)).modified_ns);
    // remove_file ends the monitoring but leaves the person's file where it is; missing.txt was
    // deleted, so nothing is at its path.
    EXPECT_TRUE(gone.regular_file_at_path);
    EXPECT_FALSE(listed(missing.version_folder).something_at_path);

    // Removed again later: one line for the folder, the newest.
    ASSERT_NO_THROW(monitor_again(*catalogue, gone));
    // monitor_again appended the record behind stays.txt, so the last index, 1, is the one to
    // remove.
    catalogue->remove_file(static_cast<std::int32_t>(catalogue->files.size() - 1));
    note_files_gone(*catalogue);
    lines = read_gone_files(gone_files_file());
    ASSERT_THAT(lines, SizeIs(2));
    // The lines were removed.txt, missing.txt; now the fresh line for removed.txt stands last and
    // its earlier one is gone.
    EXPECT_EQ(lines[1].path, removed.path);
}

TEST_F(gone_files_test, a_line_for_a_folder_that_no_longer_exists_is_not_listed_and_dropped)
{
    monitored_file first = watch("first.txt", 1);
    monitored_file second = watch("second.txt", 1);
    catalogue->remove_file(0);
    note_files_gone(*catalogue);
    // The line written just above now points to a folder that does not exist. second.txt is still
    // monitored at this point, so the listing has nothing to show.
    fs::remove_all(first.version_folder);
    EXPECT_THAT(listed_folders(), IsEmpty());

    // second.txt moved up to index 0 when first.txt was removed. Writing its line is what drops
    // the stale one.
    catalogue->remove_file(0);
    note_files_gone(*catalogue);
    std::vector<gone_file_line> lines = read_gone_files(gone_files_file());
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(lines[0].path, second.path);
}

TEST_F(gone_files_test, a_version_folder_with_no_line_is_listed_by_the_name_its_versions_give)
{
    start_catalogue();
    // The test's own working folder, where files of the same names lie.
    struct working_folder {
        // `before` is initialised ahead of the body, so it holds the folder from before the
        // change. The destructor goes back to it even when a failed ASSERT leaves the test early.
        explicit working_folder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
        ~working_folder() { fs::current_path(before); }
        fs::path before;
    } in_root(root);
    // "notes.~" is not counted, so three files give 2 versions. A name without an extension leaves
    // its version file ending in a space, as with Makefile. For "odd" both spellings count, and
    // number 4 is the newest.
    const struct {
        std::string folder;
        std::vector<std::string> files;
        std::string name;  // empty: not listed
        int versions;
    } cases[] = {
        {"notes", {"notes (Version no.1) .txt", "notes (Version no.2) .txt", "notes.~"}, "notes.txt", 2},
        {"Makefile", {"Makefile (Version no.1) "}, "Makefile", 1},
        // A name a person gave counts as a version; the name is read from
        // the newest.
        {"odd", {"odd (version 3).txt", "odd (Version no.4) .txt"}, "odd.txt", 2},
        {"loose", {"a person's file.txt"}, "", 0},  // no version: nothing to get back
        {"empty", {}, "", 0},
    };
    for (const auto& c : cases) {
        fs::create_directories(versions_folder / c.folder);
        for (const std::string& file : c.files)
            write_bytes(versions_folder / c.folder / file, "state of " + file);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Kept in a variable because `found` points into it for the rest of the pass.
        std::vector<gone_file> all = list_gone_files(*catalogue).files;
        auto found = std::find_if(all.begin(), all.end(),
                                  [&](const gone_file& g) { return g.version_folder == versions_folder / c.folder; });
        if (c.name.empty()) {
            EXPECT_EQ(found, all.end());
            continue;
        }
        ASSERT_NE(found, all.end());
        EXPECT_FALSE(found->path_known());
        EXPECT_EQ(found->name, fs::path(c.name));
        EXPECT_EQ(found->versions, c.versions);
        EXPECT_THAT(why_not_monitored_again(*catalogue, *found), HasSubstr("does not know where"));
        EXPECT_THAT(why_not_restored_to_old_place(*catalogue, *found), HasSubstr("does not know where"));
        // Its history names no file on disk: no file of the working folder
        // is taken for the current one.
        write_bytes(root / c.name, "not it");
        // The working folder is `root`, so a record that carried the bare name "notes.txt" as its
        // path would find the file just written and show it as the current state.
        EXPECT_FALSE(list_versions(found->as_record()).current_exists);
    }
}

TEST_F(gone_files_test, restored_to_its_old_place_the_file_is_monitored_and_numbering_goes_on)
{
    monitored_file record = watch("report.txt", 3);
    fs::remove(version_file_path(record, 2));  // deleted by hand: the numbers close up
    fs::remove(record.path);
    // Refresh keeps the last known state as a version while letting the file go. Versions 1 and 3
    // close up to 1 and 2, and "now" becomes 3.
    refresh(*catalogue);
    ASSERT_THAT(catalogue->files, IsEmpty());
    // Drops whatever the refresh reported about the missing file, so the check at the end covers
    // only what follows.
    recorder.errors.clear();

    // The last state known of the missing file became its newest version.
    gone_file gone = listed(record.version_folder);
    EXPECT_EQ(gone.versions, 3);
    // The two ways back exclude each other: monitoring again needs a file at the old path,
    // restoring needs the path to be free.
    EXPECT_EQ(why_not_monitored_again(*catalogue, gone), "There is no file at \"" + record.path.string() + "\" now.");
    ASSERT_EQ(why_not_restored_to_old_place(*catalogue, gone), "");
    restore_to_old_place(*catalogue, gone, newest(gone));

    EXPECT_EQ(read_bytes(record.path), "now");
    ASSERT_THAT(catalogue->files, SizeIs(1));
    monitored_file& back = catalogue->files[0];
    EXPECT_EQ(back.version_folder, record.version_folder);
    // Putting the file back neither uses up a version nor adds one; the count stays at 3 and the
    // next capture becomes number 4.
    EXPECT_EQ(back.version_count, 3);
    EXPECT_EQ(read_bytes(back.shadow_copy), "now");
    EXPECT_EQ(read_bytes(file_path_db), record.path.string());
    EXPECT_EQ(read_bytes(total_versions_db), "3");
    EXPECT_THAT(listed_folders(), IsEmpty());

    // The refresh captures the state before this edit, from the shadow copy. "now" therefore
    // appears twice: as version 3, kept when the file went missing, and as version 4.
    change(back, "edited after");
    refresh(*catalogue);
    EXPECT_THAT(versions_of(catalogue->files[0]), ElementsAre("report.txt v1", "report.txt v3", "now", "now"));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(gone_files_test, a_path_where_something_new_lives_is_never_replaced_and_can_be_monitored_again)
{
    monitored_file record = watch("plan.txt", 2);
    catalogue->remove_file(0);
    note_files_gone(*catalogue);
    gone_file gone = listed(record.version_folder);
    write_bytes(record.path, "a new plan");

    EXPECT_THAT(why_not_restored_to_old_place(*catalogue, gone), HasSubstr("never replaced"));
    EXPECT_THROW(restore_to_old_place(*catalogue, gone, newest(gone)), std::runtime_error);
    EXPECT_EQ(read_bytes(record.path), "a new plan");
    EXPECT_THAT(catalogue->files, IsEmpty());

    // Something appearing between the look and the rename is kept as well.
    {
        // Frees the path so that the first look passes. `gone` was listed while a file was still
        // there, so this attempt also shows that the disk is looked at anew.
        fs::remove(record.path);
        bool made = false;
        // The function runs ahead of each disk operation; returning 0 lets the operation go on.
        // The file is written just before the rename, so the error is the disk's own refusal to
        // replace it. `made` keeps this to one time.
        faulty_disk appears([&](const std::string& operation, const fs::path&, const fs::path& to) {
            if (operation == "rename_no_replace" && to == record.path && !made) {
                made = true;
                write_bytes(record.path, "saved meanwhile");
            }
            return 0;
        });
        set_disk(&appears);
        EXPECT_THROW(restore_to_old_place(*catalogue, gone, newest(gone)), fs::filesystem_error);
        // The disk in use is a local object, so it is put back to the default before that object
        // goes out of scope.
        set_disk(nullptr);
        EXPECT_EQ(read_bytes(record.path), "saved meanwhile");
        EXPECT_THAT(catalogue->files, IsEmpty());
        EXPECT_THAT(files_below(record.path.parent_path()), SizeIs(1));  // no temporary left
    }

    ASSERT_EQ(why_not_monitored_again(*catalogue, listed(record.version_folder)), "");
    monitor_again(*catalogue, listed(record.version_folder));
    ASSERT_THAT(catalogue->files, SizeIs(1));
    // What is at the path becomes the current state with its own shadow copy, not a new version:
    // the count stays 2.
    EXPECT_EQ(catalogue->files[0].version_count, 2);
    EXPECT_EQ(read_bytes(catalogue->files[0].shadow_copy), "saved meanwhile");
    EXPECT_EQ(read_bytes(total_versions_db), "2");
    // A second time it is refused: the file is monitored.
    EXPECT_THAT(list_gone_files(*catalogue).files, IsEmpty());
}

TEST_F(gone_files_test, a_folder_in_use_by_another_record_is_not_listed_and_a_name_in_use_is_refused)
{
    monitored_file record = watch("shared.txt", 1);
    catalogue->remove_file(0);
    note_files_gone(*catalogue);
    // Taken before the other file is added, because afterwards the folder is in use and the entry
    // can no longer be listed.
    gone_file gone = listed(record.version_folder);
    // Another file of the same name elsewhere took the folder.
    fs::path other = make_file("elsewhere/shared.txt", "other");
    catalogue->add_file(other);
    EXPECT_THAT(listed_folders(), IsEmpty());
    EXPECT_THAT(why_not_monitored_again(*catalogue, gone), HasSubstr(other.string()));
    EXPECT_THAT(why_not_restored_to_old_place(*catalogue, gone), HasSubstr(other.string()));
}

TEST_F(gone_files_test, a_file_put_back_that_cannot_be_monitored_stays_and_says_so)
{
    monitored_file record = watch("draft.txt", 1);
    catalogue->remove_file(0);
    note_files_gone(*catalogue);
    fs::remove(record.path);
    gone_file gone = listed(record.version_folder);
    // The disk fills up once the file is back: its hidden copy cannot be made.
    faulty_disk full([&](const std::string& operation, const fs::path& from, const fs::path&) {
        return operation == "copy_new_file" && from == record.path ? ENOSPC : 0;
    });
    set_disk(&full);
    try {
        restore_to_old_place(*catalogue, gone, newest(gone));
        ADD_FAILURE() << "no failure told";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Monitor Again"));
    }
    set_disk(nullptr);
    // The newest version is number 1, since remove_file, unlike a refresh that finds the file
    // missing, did not keep "now" as a version.
    EXPECT_EQ(read_bytes(record.path), "draft.txt v1");
    EXPECT_THAT(catalogue->files, IsEmpty());
    // Once there is room again, Monitor Again takes it.
    gone = listed(record.version_folder);
    // Allowed now because the restored file is at its old path, even though the restore itself
    // threw.
    ASSERT_EQ(why_not_monitored_again(*catalogue, gone), "");
    monitor_again(*catalogue, gone);
    EXPECT_EQ(catalogue->files.at(0).version_count, 1);
}
