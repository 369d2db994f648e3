// What the system's folder watch promises (file_system::folder_watch in
// disk.h), on real folders of either system: each kind of change is told
// with the watch's number and the entry's name, the folder's own move or
// removal too, and nothing of a folder no longer watched.
#include "disk.h"
#include "fixture.h"
#include "test_files.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using change = file_system::folder_watch::change;

bool has_change(const std::vector<change>& told, int id, const fs::path& name)
{
    for (const change& c : told) {
        if (c.id == id && c.name == name)
            return true;
    }
    return false;
}

bool has_any_change(const std::vector<change>& told, int id)
{
    for (const change& c : told) {
        if (c.id == id)
            return true;
    }
    return false;
}

std::string names_told(const std::vector<change>& told)
{
    std::string text;
    for (const change& c : told)
        text += " [" + std::to_string(c.id) + " \"" + c.name.string() + "\"]";
    return text.empty() ? " nothing" : text;
}

// Writes over the first bytes of a file without truncating or renaming it.
void write_in_place(const fs::path& file, const std::string& bytes)
{
    std::fstream out(std::filesystem::path(file.native()), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(out.is_open());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class folder_watch_contract : public engine_test {
protected:
    void SetUp() override
    {
        engine_test::SetUp();
        watch = disk().watch_folders();
        ASSERT_NE(watch, nullptr);
    }

    // A folder holding a file and a sub-folder, watched.
    int watched_folder(const fs::path& folder)
    {
        fs::create_directories(folder / "sub");
        write_bytes(folder / "kept.txt", "kept");
        write_bytes(folder / "other.txt", "other");
        file_stamp stamp;
        int id = watch->watch(folder, stamp);
        EXPECT_GE(id, 0) << folder;
        return id;
    }

    // A change reaches the watch a moment after the step that made it: the
    // changes told are gathered until `done` holds of them, or the system
    // has had far more time than it needs.
    void gather_until(const std::function<bool()>& done)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<fs::path> mount_points;
            complete = watch->changes(told, mount_points) && complete;
            if (done() || std::chrono::steady_clock::now() > give_up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void gather_until_told(int id, const fs::path& name)
    {
        gather_until([&] { return has_change(told, id, name); });
    }

    std::unique_ptr<file_system::folder_watch> watch;
    std::vector<change> told;
    bool complete = true;
};

TEST_F(folder_watch_contract, each_change_in_the_folder_is_told_by_the_entry_s_name)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& folder)> step;
        const char* told_of;
    } cases[] = {
        {"a file created", [](const fs::path& f) { write_bytes(f / "new.txt", "new"); }, "new.txt"},
        {"a file's content written in place", [](const fs::path& f) { write_in_place(f / "kept.txt", "KEPT"); },
         "kept.txt"},
        {"a file renamed onto another",
         [](const fs::path& f) { disk().rename_replace(f / "other.txt", f / "kept.txt"); }, "kept.txt"},
        {"a file deleted", [](const fs::path& f) { disk().remove(f / "kept.txt"); }, "kept.txt"},
        {"a file made read-only and writable again",
         [](const fs::path& f) {
             disk().set_read_only(f / "kept.txt", true);
             disk().set_read_only(f / "kept.txt", false);
         },
         "kept.txt"},
        {"a sub-folder renamed", [](const fs::path& f) { fs::rename(f / "sub", f / "renamed"); }, "sub"},
        {"a sub-folder created", [](const fs::path& f) { disk().create_directory(f / "made"); }, "made"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = root / ("folder " + std::to_string(++number));
        told.clear();
        int id = watched_folder(folder);
        c.step(folder);
        gather_until_told(id, c.told_of);
        EXPECT_TRUE(has_change(told, id, c.told_of)) << "told:" << names_told(told);
        EXPECT_TRUE(complete);
    }
}

// The stamp is the one a look at the folder gives, so that the two compare.
TEST_F(folder_watch_contract, the_stamp_given_is_the_folder_s_own)
{
    fs::path folder = root / "stamped";
    fs::create_directories(folder);
    write_bytes(folder / "kept.txt", "kept");
    file_stamp stamp;
    ASSERT_GE(watch->watch(folder, stamp), 0);
    EXPECT_EQ(stamp, disk().stamp(folder));
}

// A folder moved or removed: its path leads elsewhere or nowhere, which its
// watch tells with an empty name (or, once removed, through its entries,
// whose removal must come first). A change of its own status is told with
// an empty name too.
TEST_F(folder_watch_contract, the_folder_itself_moved_removed_or_changed_is_told)
{
    fs::path read_only = root / "read-only";
    int read_only_id = watched_folder(read_only);
    // Read-only on Windows, without write permission on Linux.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exe);
    fs::permissions(read_only, fs::perms::owner_all);
    gather_until_told(read_only_id, fs::path());
    EXPECT_TRUE(has_change(told, read_only_id, fs::path())) << "told:" << names_told(told);

    fs::path moved = root / "moved";
    int moved_id = watched_folder(moved);
    fs::rename(moved, root / "elsewhere");
    gather_until_told(moved_id, fs::path());
    EXPECT_TRUE(has_change(told, moved_id, fs::path())) << "told:" << names_told(told);

    fs::path removed = root / "removed";
    int removed_id = watched_folder(removed);
    told.clear();
    fs::remove_all(removed);
    gather_until([&] { return has_any_change(told, removed_id); });
    EXPECT_TRUE(has_any_change(told, removed_id));

    // A folder that holds nothing has no entries to tell of: its removal is
    // told of itself, or held back while the folder is watched (Wine keeps
    // it, usable, until the watch ends, so that nothing changed to tell):
    // then it goes once the watch ends.
    fs::path empty = root / "empty";
    fs::create_directories(empty);
    file_stamp stamp;
    int empty_id = watch->watch(empty, stamp);
    ASSERT_GE(empty_id, 0);
    fs::remove(empty);
    gather_until([&] { return has_change(told, empty_id, fs::path()) || exists_on_disk(empty); });
    if (exists_on_disk(empty)) {
        watch->stop_watching(empty_id);
        EXPECT_FALSE(exists_on_disk(empty));
    } else {
        EXPECT_TRUE(has_change(told, empty_id, fs::path())) << "told:" << names_told(told);
    }
    EXPECT_TRUE(complete);
}

// Two folders watched at once, one of them inside the other: each change is
// told to the watch of the folder it happened in, under that watch's number.
TEST_F(folder_watch_contract, folders_watched_at_once_each_hear_their_own_changes)
{
    fs::path outer = root / "outer";
    int outer_id = watched_folder(outer);
    int inner_id = watched_folder(outer / "inner");
    ASSERT_NE(outer_id, inner_id);

    write_bytes(outer / "inner" / "only inside.txt", "");
    write_bytes(outer / "only outside.txt", "");
    gather_until([&] {
        return has_change(told, inner_id, "only inside.txt") && has_change(told, outer_id, "only outside.txt");
    });
    EXPECT_TRUE(has_change(told, inner_id, "only inside.txt")) << "told:" << names_told(told);
    EXPECT_TRUE(has_change(told, outer_id, "only outside.txt")) << "told:" << names_told(told);
    EXPECT_FALSE(has_change(told, outer_id, "only inside.txt"));
    EXPECT_FALSE(has_change(told, inner_id, "only outside.txt"));

    told.clear();
    fs::rename(outer / "inner", outer / "inner moved");
    gather_until([&] { return has_change(told, inner_id, fs::path()) && has_change(told, outer_id, "inner"); });
    EXPECT_TRUE(has_change(told, inner_id, fs::path())) << "told:" << names_told(told);
    EXPECT_TRUE(has_change(told, outer_id, "inner")) << "told:" << names_told(told);
    EXPECT_TRUE(complete);
}

TEST_F(folder_watch_contract, a_folder_is_not_watched_twice_nor_through_a_link)
{
    fs::path folder = root / "twice";
    ASSERT_GE(watched_folder(folder), 0);
    file_stamp stamp;
    EXPECT_EQ(watch->watch(folder, stamp), -1);

    fs::path link = root / "link";
    boost::system::error_code error;
    fs::create_directory_symlink(folder, link, error);
    if (error)
        GTEST_SKIP() << "no link to a folder can be made here: " << error.message();
    EXPECT_EQ(watch->watch(link, stamp), -1);
}

// Once stopped, a watch tells of no change made after (at most of its own
// end, with an empty name), and its folder can be watched again. A change
// in a folder still watched, made last, shows that the system had time to
// tell.
TEST_F(folder_watch_contract, a_stopped_watch_tells_nothing_more)
{
    fs::path stopped = root / "stopped";
    fs::path still = root / "still";
    int stopped_id = watched_folder(stopped);
    int still_id = watched_folder(still);
    watch->stop_watching(stopped_id);
    write_bytes(stopped / "unheard.txt", "");
    fs::rename(stopped, root / "stopped moved");
    write_bytes(still / "heard.txt", "");
    gather_until_told(still_id, "heard.txt");
    EXPECT_TRUE(has_change(told, still_id, "heard.txt")) << "told:" << names_told(told);
    for (const change& c : told)
        EXPECT_FALSE(c.id == stopped_id && !c.name.empty()) << "told:" << names_told(told);

    file_stamp stamp;
    int again = watch->watch(root / "stopped moved", stamp);
    ASSERT_GE(again, 0);
    write_bytes(root / "stopped moved" / "heard again.txt", "");
    gather_until_told(again, "heard again.txt");
    EXPECT_TRUE(has_change(told, again, "heard again.txt")) << "told:" << names_told(told);
    EXPECT_TRUE(complete);
}

// More changes at once than the system keeps for the program: changes()
// says that some went untold, and the watch goes on telling later ones.
// Windows keeps a buffer per folder (4 KB of names here), which a few
// hundred names fill; inotify a queue per program, of a length it tells.
TEST_F(folder_watch_contract, changes_beyond_what_the_system_keeps_are_said_to_be_lost)
{
    fs::path busy = root / "busy";
    int id = watched_folder(busy);
    auto name_of = [](int n) { return fs::path("a name long enough to fill the system's buffer " + std::to_string(n)); };
    auto make_names = [&](int from, int to) {
        for (int n = from; n < to; ++n)
            write_bytes(busy / name_of(n), "");
    };
    const int few = 500;
    make_names(0, few);
    gather_until([&] { return !complete || has_change(told, id, name_of(few - 1)); });
    if (complete) {
        int changes_kept = 0;
        std::ifstream queue("/proc/sys/fs/inotify/max_queued_events");
        if (!(queue >> changes_kept) || changes_kept > 200'000)
            GTEST_SKIP() << "the system kept " << few << " changes, and tells no limit small enough to reach";
        make_names(few, few + changes_kept + 1);
        gather_until([&] { return !complete; });
    }
    EXPECT_FALSE(complete);

    told.clear();
    complete = true;
    write_bytes(busy / "after.txt", "");
    gather_until_told(id, "after.txt");
    EXPECT_TRUE(has_change(told, id, "after.txt")) << "told:" << names_told(told);
}

}  // namespace
