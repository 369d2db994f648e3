// Linux-only: symbolic links, hard links and owners, made with the
// system's calls for them.
#include "session.h"
#include "version_history.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The real versions folder is moved aside and a link takes its name, so the listing must notice
// the link itself instead of reading the folder behind it.
TEST_F(version_test, a_version_folder_that_is_a_link_shows_no_versions_and_says_why)
{
    monitored_file& record = watch("plan.txt", 2);
    // The name follows the pattern of plan.txt's own versions, so a listing that went through the
    // link would show this file as version 1.
    fs::path elsewhere = make_file("pictures/plan (Version no.1) .txt", "not a version of ours");
    fs::rename(record.version_folder, root / "moved");
    fs::create_directory_symlink(elsewhere.parent_path(), record.version_folder);

    version_listing_result listing = list_versions(record);

    EXPECT_THAT(listing.versions, IsEmpty());
    EXPECT_THAT(listing.problem, HasSubstr(record.version_folder.string()));
    EXPECT_THAT(listing.problem, HasSubstr("is a link"));
    // Only the versions folder was swapped; plan.txt itself is still in place, and the problem
    // with its versions must not hide that.
    EXPECT_TRUE(listing.current_exists);
}

// Each entry is looked at once, as itself: a link is not followed, a pipe
// is not opened, and a file in a sub-folder is listed as before.
TEST_F(version_test, the_listing_looks_at_links_and_pipes_as_themselves)
{
    monitored_file& record = watch("plan.txt", 2);
    // At 5000 bytes the target is longer than any path a link can hold, so the size check below
    // tells the link's own size from its target's.
    fs::path outside = make_file("elsewhere/big.txt", std::string(5000, 'x'));
    fs::create_symlink(outside, record.version_folder / "plan (Version no.3) .txt");
    // Opening a pipe for reading waits for a writer, and none comes here: a listing that opened it
    // would hang.
    ASSERT_EQ(::mkfifo((record.version_folder / "pipe").c_str(), 0600), 0);
    put(record.version_folder / "kept" / "plan (Version no.9) .txt", "below");

    version_listing_result listing = list_versions(record);

    std::vector<std::string> rows;
    for (const version_entry& entry : listing.versions) {
        rows.push_back(std::to_string(entry.number) + " " + entry.file.filename().string() +
                       (entry.regular ? "" : " (not regular)"));
        // lstat describes a link itself where stat would describe its target, so size and time are
        // compared with the entry's own.
        struct stat info {};
        ASSERT_EQ(::lstat(entry.file.c_str(), &info), 0) << entry.file;
        EXPECT_EQ(entry.size, static_cast<std::uint64_t>(info.st_size)) << entry.file;
        // Seconds and the nanosecond remainder are joined into one count: 5 s and 7 ns give
        // 5'000'000'007.
        EXPECT_EQ(entry.saved_ns, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec) << entry.file;
    }
    // The highest number comes first, wherever the file lies: 9 is from the sub-folder. The pipe's
    // name carries no version number, so it is listed as 0, at the end.
    EXPECT_THAT(rows, ElementsAre("9 plan (Version no.9) .txt", "3 plan (Version no.3) .txt (not regular)",
                                  "2 plan (Version no.2) .txt", "1 plan (Version no.1) .txt",
                                  "0 pipe (not regular)"));
}

TEST_F(version_test, a_restore_keeps_the_files_owner_and_its_other_names)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    monitored_file& record = watch("shared/plan.txt", 1, "now");
    // User and group differ from each other and from root, so a file made anew by this root
    // process, or the two ids swapped, would fail the checks below.
    ASSERT_EQ(::chown(record.path.c_str(), 4321, 4322), 0);
    fs::path other_name = root / "elsewhere plan.txt";
    // Both names now lead to one file. A restore that renamed a new file over the path would leave
    // this name with "now" and a link count of 1.
    fs::create_hard_link(record.path, other_name);
    version_listing_result listing = list_versions(record);

    restore_version(*catalogue, 0, listing.versions.back());

    struct stat info {};
    ASSERT_EQ(::stat(record.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(read_bytes(record.path), "shared/plan.txt v1");
    EXPECT_EQ(read_bytes(other_name), "shared/plan.txt v1");
    // The content replaced by the restore is not lost: "now" has become the newest version, after
    // v1.
    EXPECT_THAT(versions_of(record), ElementsAre("shared/plan.txt v1", "now"));
    EXPECT_EQ(read_bytes(record.shadow_copy), "shared/plan.txt v1");
}

// Without a second name there is no shared file to preserve, but owner and group must still
// survive the restore.
TEST_F(version_test, a_restore_of_a_file_with_one_name_keeps_its_owner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    monitored_file& record = watch("theirs/plan.txt", 1, "now");
    ASSERT_EQ(::chown(record.path.c_str(), 4321, 4322), 0);

    restore_version(*catalogue, 0, list_versions(record).versions.back());

    struct stat info {};
    ASSERT_EQ(::stat(record.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(read_bytes(record.path), "theirs/plan.txt v1");
}

TEST_F(version_test, opened_copies_are_never_written_through_a_link_in_the_folders_place)
{
    monitored_file& record = watch("plan.txt", 1);
    version_entry first = list_versions(record).versions.back();
    fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    for (const fs::path& place : {user_cache_folder(), opened_copies_folder()}) {
        SCOPED_TRACE(place.string());
        // In the second round this removes the link left by the first; remove_all deletes a link
        // itself and leaves its target alone.
        fs::remove_all(user_cache_folder());
        fs::create_directories(place.parent_path());
        fs::create_directory_symlink(elsewhere, place);

        EXPECT_THROW(copy_for_opening(record.path, first), fs::filesystem_error);

        // The exception alone would not show that nothing was written before it was thrown.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

// Names that differ in case alone are different files on Linux's disks, and
// a folder link is a second spelling of the same place.
TEST_F(version_test, a_copy_through_a_folder_link_is_refused_and_a_name_in_another_case_allowed)
{
    watch("plan.txt", 1);
    watch("other.txt", 0, "other now");
    // Both references are taken once the two files are in the catalogue, so no later add can move
    // the records under them.
    const monitored_file& plan = catalogue->files[0];
    const monitored_file& other = catalogue->files[1];
    fs::path user_folder = other.path.parent_path();
    fs::create_directory_symlink(user_folder, root / "user link");
    const version_entry first = list_versions(plan).versions.at(0);

    // The target is spelled through the link, yet the refusal must name the monitored file by its
    // own path.
    std::string through_link = why_not_a_copy_target(*catalogue, plan, first, root / "user link" / "other.txt");
    EXPECT_THAT(through_link, HasSubstr("Orlendax monitors that file"));
    EXPECT_THAT(through_link, HasSubstr(other.path.string()));
    EXPECT_EQ(why_not_a_copy_target(*catalogue, plan, first, user_folder / "OTHER.txt"), "");
}
