// Refresh skips a version folder the system told no change of. These tests
// change folders in ways a look at their times would also catch, but with
// the watch no such look is made: a change the watch failed to tell would
// leave the count wrong.
//
// Linux-only: the watch is inotify with the mount table, which Windows
// does not offer the program; there every folder is looked at.
#include "fault_mounts.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <string>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Truly;

namespace {

// inotify watches this process holds, as the kernel lists them.
int inotify_watches_held()
{
    int watches = 0;
    for (fs::directory_iterator it("/proc/self/fdinfo"), end; it != end; ++it) {
        std::ifstream info(it->path().string());
        for (std::string line; std::getline(info, line);)
            watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
    return watches;
}

int max_queued_events()
{
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    int events = 0;
    limit >> events;
    return events;
}

// Puts a copy of `folder` in its place, without `left_out`.
void swap_for_copy_without(const fs::path& folder, const fs::path& left_out, const fs::path& root)
{
    fs::path copy = root / "swapped in";
    fs::copy(folder, copy, fs::copy_options::recursive);
    fs::remove(copy / fs::relative(left_out, folder));
    fs::rename(folder, root / ("swapped out of " + folder.filename().string()));
    fs::rename(copy, folder);
}

class folder_watch_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        clock.watching = true;
        set_disk(&clock);
    }
    void TearDown() override
    {
        set_disk(nullptr);
        version_test::TearDown();
    }

    // A file with versions 1-3 and version 4 in a sub-folder, its folder
    // listed, remembered and watched.
    monitored_file& watched(const std::string& name)
    {
        monitored_file& record = watch(name, 3);
        put(record.version_folder / "sub" / (record.path.stem().string() + " (Version no.4) .txt"),
            name + " v4");
        record.version_count = 4;
        clock.saw_changes_below(record.version_folder);
        catalogue->refresh();  // in the tick of the changes: not to be trusted
        clock.now += 10'000'000'000;
        catalogue->refresh();  // remembered, and watched from now on
        return record;
    }

    // Refreshes, expecting no version folder listed or looked at: only the
    // folder holding them, to know it is still the one watched.
    void refresh_without_looking()
    {
        int listings = clock.listings;
        clock.stamped.clear();
        catalogue->refresh();
        EXPECT_EQ(clock.listings, listings);
        auto below_versions = [&](const fs::path& path) {
            return path.parent_path() == versions_folder || path.parent_path().parent_path() == versions_folder;
        };
        EXPECT_THAT(clock.stamped, Contains(versions_folder));
        EXPECT_THAT(clock.stamped, Not(Contains(Truly(below_versions))));
    }

    ticking_disk clock;
};

TEST_F(folder_watch_test, every_kind_of_change_is_told_and_seen_at_the_next_refresh)
{
    const struct {
        const char* what;
        std::function<void(const monitored_file&, const fs::path& root)> change;
        std::int32_t count_after;
    } cases[] = {
        {"a version deleted",
         [](const monitored_file& r, const fs::path&) { fs::remove(version_file_path(r, 2)); }, 3},
        {"a version deleted in a sub-folder",
         [](const monitored_file& r, const fs::path&) {
             fs::remove(r.version_folder / "sub" / (r.path.stem().string() + " (Version no.4) .txt"));
         },
         3},
        {"a sub-folder added with a version",
         [](const monitored_file& r, const fs::path&) {
             put(r.version_folder / "more" / "new" / (r.path.stem().string() + " (Version no.9) .txt"), "by hand");
         },
         5},
        {"the version folder swapped for a copy without version 1",
         [](const monitored_file& r, const fs::path& root) {
             fs::path copy = root / "copy";
             fs::create_directories(copy);
             fs::copy(r.version_folder, copy / "folder", fs::copy_options::recursive);
             fs::remove(copy / "folder" / version_file_path(r, 1).filename());
             fs::rename(r.version_folder, copy / "old");
             fs::rename(copy / "folder", r.version_folder);
         },
         3},
        {"the folder of all version folders swapped for a copy without version 3",
         [](const monitored_file& r, const fs::path& root) {
             swap_for_copy_without(r.version_folder.parent_path(), version_file_path(r, 3), root);
         },
         3},
        {"the folder above that swapped for a copy without version 2",
         [](const monitored_file& r, const fs::path& root) {
             swap_for_copy_without(r.version_folder.parent_path().parent_path(), version_file_path(r, 2), root);
         },
         3},
    };
    int case_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitored_file& record = watched("plan" + std::to_string(++case_number) + ".txt");
        refresh_without_looking();

        c.change(record, root);
        catalogue->refresh();
        EXPECT_EQ(catalogue->files.back().version_count, c.count_after);

        clock.saw_changes_below(catalogue->files.back().version_folder);
        clock.now += 10'000'000'000;
        catalogue->refresh();  // listed again, and watched again
        refresh_without_looking();
    }
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

// A file system mounted on a version folder tells no change of its own:
// any change of the mount table means every folder is listed again.
TEST_F(folder_watch_test, a_file_system_mounted_on_a_version_folder_is_seen)
{
    SKIP_UNLESS_CAN_MOUNT();
    monitored_file& record = watched("plan.txt");
    refresh_without_looking();
    {
        scoped_tmpfs over(record.version_folder, 1 << 20);
        catalogue->refresh();
        EXPECT_EQ(catalogue->files.back().version_count, 0);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr("was missing or held no file at all"));
    }
}

// Changes beyond what the system queues are dropped, the one that matters
// among them: then every folder is listed again.
TEST_F(folder_watch_test, changes_dropped_from_a_full_queue_are_still_seen)
{
    int queue = max_queued_events();
    if (queue <= 0 || queue > 200'000)
        GTEST_SKIP() << "inotify queue of " << queue << " events";
    fs::path busy = watched("busy.txt").version_folder;
    fs::path quiet_version = version_file_path(watched("quiet.txt"), 1);
    refresh_without_looking();

    for (int n = 0; n <= queue; ++n)
        write_bytes(busy / ("note " + std::to_string(n)), "");
    fs::remove(quiet_version);  // told too late: the queue is full
    for (int n = 0; n <= queue; ++n)
        fs::remove(busy / ("note " + std::to_string(n)));
    catalogue->refresh();

    EXPECT_EQ(catalogue->files.back().version_count, 3);
    EXPECT_EQ(catalogue->files.front().version_count, 4);
}

// A folder is watched only while it counts: Remove File and a capture stop
// its watch, and the last Refresh's watches end with the list.
TEST_F(folder_watch_test, watches_end_with_the_records_and_folders_they_serve)
{
    int before = inotify_watches_held();
    watched("kept.txt");
    watched("removed.txt");
    // Each folder with its sub-folder, and the folder holding them.
    EXPECT_EQ(inotify_watches_held(), before + 5);

    catalogue->remove_file(1);
    EXPECT_EQ(inotify_watches_held(), before + 3);
    change(catalogue->files.front(), "changed");
    catalogue->refresh();
    EXPECT_EQ(catalogue->files.front().version_count, 5);
    EXPECT_EQ(inotify_watches_held(), before + 1);

    catalogue.reset();
    EXPECT_EQ(inotify_watches_held(), before);
}

}  // namespace
