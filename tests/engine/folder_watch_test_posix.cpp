// Refresh skips a version folder the system told no change of. These tests
// change folders in ways a look at their times would also catch, but with
// the watch no such look is made: a change the watch failed to tell would
// leave the count wrong.
//
// Linux-only: these lean on inotify's limits as /proc tells them and on
// mounts. What the watch promises on either system is tested in
// folder_watch_contract_test.cpp.
#include "disk.h"
#include "fault_mounts.h"
#include "folder_watch_fixture.h"
#include "version_engine.h"
#include "posix/watch_budget.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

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

// How many inotify watches the program allows itself now.
int inotify_watch_budget()
{
    std::ifstream limit("/proc/sys/fs/inotify/max_user_watches");
    size_t watches = 0;
    limit >> watches;
    return static_cast<int>(posix::inotify_watch_budget(watches, posix::inotify_watches_held_by_user()));
}

// What the user's processes hold is what the kernel lists for each of
// their inotify instances, this process's among them; the budget leaves
// the others room to hold as much again, and an eighth of the limit.
TEST(inotify_watch_budget, counts_what_the_users_programs_hold)
{
    size_t before = posix::inotify_watches_held_by_user();
    std::unique_ptr<file_system::folder_watch> watch = disk().watch_folders();
    ASSERT_TRUE(watch);
    fs::path folder = fs::temp_directory_path() / fs::unique_path("budget-%%%%-%%%%");
    std::vector<int> ids;
    for (int n = 0; n < 3; ++n) {
        fs::create_directories(folder / std::to_string(n));
        file_stamp stamp;
        ids.push_back(watch->watch(folder / std::to_string(n), stamp));
    }
    if (ids.back() < 0)
        GTEST_SKIP() << "the temporary folder's file system is not watched";
    // Other programs of the user's may take or drop watches meanwhile.
    EXPECT_GE(posix::inotify_watches_held_by_user() + 16, before + 3);
    watch.reset();
    fs::remove_all(folder);

    const struct {
        size_t limit, held, budget;
    } cases[] = {
        {8192, 0, 7168}, {8192, 1000, 6168}, {8192, 5000, 0}, {1'000'000, 200'000, 600'000}, {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posix::inotify_watch_budget(c.limit, c.held), c.budget) << c.limit << " held " << c.held;
}

// A file system mounted on a version folder, or unmounted from it, tells
// no change of its own: that folder is listed again, and no other.
TEST_F(folder_watch_test, a_file_system_mounted_on_a_version_folder_is_seen)
{
    SKIP_UNLESS_CAN_MOUNT();
    fs::path folder = watched("plan.txt").version_folder;
    watched("other.txt");
    refresh_without_looking();
    std::vector<fs::path> listed;
    clock.during_listing = [&](const fs::path& listed_folder) { listed.push_back(listed_folder); };
    {
        scoped_tmpfs over(folder, 1 << 20);
        refresh(*catalogue);
        EXPECT_EQ(catalogue->files.front().version_count, 0);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr("was missing or held no file at all"));
    }
    refresh(*catalogue);
    EXPECT_EQ(catalogue->files.front().version_count, 4);
    EXPECT_THAT(listed, Contains(folder));
    EXPECT_THAT(listed, Not(Contains(catalogue->files.back().version_folder)));
}

// A file system mounted or unmounted anywhere else concerns no watched
// folder: each Refresh after it lists nothing and begins no watch. Ending
// every watch (here after the folder holding the version folders moved
// away and back) lists every folder once; with more watches than the
// system queues events, ending them one by one would overflow the queue,
// and that overflow would end them all again at every Refresh.
TEST_F(folder_watch_test, many_watched_folders_are_listed_again_only_when_a_watch_could_miss_a_change)
{
    const int folders = 20'000;
    int queue = max_queued_events();
    if (queue <= 0 || queue >= folders)
        GTEST_SKIP() << "inotify queue of " << queue << " events: as many watches would not overflow it";
    if (inotify_watch_budget() < folders + 1)
        GTEST_SKIP() << "the program may hold only " << inotify_watch_budget() << " inotify watches";
    bool mounts = can_mount();  // before the watch reads the mount table: it may change namespace
    start_catalogue();
    {
        core::adding_many adding(*catalogue);
        for (int n = 0; n < folders; ++n) {
            std::string name = "file" + std::to_string(n);
            fs::path file = make_file(name.substr(0, 6) + "/" + name + ".txt", "");
            set_write_time(file, 100);  // long before the test clock's now: no byte comparison
            catalogue->add_file(file, core::add_mode::made_at_every_start);
        }
    }
    clock.now += 10'000'000'000;
    refresh(*catalogue);
    // Each version folder, the folder holding them, and each folder the
    // monitored files lie in.
    std::set<fs::path> file_folders;
    for (const monitored_file& record : catalogue->files)
        file_folders.insert(record.path.parent_path());
    ASSERT_EQ(clock.watches_begun, folders + 1 + static_cast<int>(file_folders.size()));
    auto refreshes_list_nothing = [&] {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("Refresh " + std::to_string(round));
            int listings = clock.listings;
            int watches = clock.watches_begun;
            refresh(*catalogue);
            EXPECT_EQ(clock.listings - listings, 0);
            EXPECT_EQ(clock.watches_begun - watches, 0);
        }
    };

    {
        SCOPED_TRACE("after every watch ended");
        fs::rename(versions_folder, root / "aside");
        fs::rename(root / "aside", versions_folder);
        int listings = clock.listings;
        refresh(*catalogue);
        EXPECT_EQ(clock.listings - listings, folders);
        refreshes_list_nothing();
    }
    if (!mounts)
        GTEST_SKIP() << "needs root to make a private mount namespace";
    {
        SCOPED_TRACE("after a mount elsewhere");
        scoped_tmpfs elsewhere(root / "elsewhere", 1 << 20);
        refreshes_list_nothing();
    }
    SCOPED_TRACE("after an unmount elsewhere");
    refreshes_list_nothing();
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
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
    refresh(*catalogue);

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
    // Each folder with its sub-folder, the folder holding them, and the one
    // folder both files lie in.
    EXPECT_EQ(inotify_watches_held(), before + 6);

    catalogue->remove_file(1);
    EXPECT_EQ(inotify_watches_held(), before + 4);
    change(catalogue->files.front(), "changed");
    refresh(*catalogue);
    EXPECT_EQ(catalogue->files.front().version_count, 5);
    EXPECT_EQ(inotify_watches_held(), before + 2);

    catalogue.reset();
    EXPECT_EQ(inotify_watches_held(), before);
}

}  // namespace
