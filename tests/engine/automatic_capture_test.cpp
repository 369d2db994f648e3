// Automatic capture driven by a fake folder watch and a clock that moves
// only when the test says: the test tells the changes a save makes (in
// order, reordered, or lost to an overflow) and steps through the quiet
// time without waiting for it.
#include "automatic_capture.h"
#include "disk.h"
#include "program_paths.h"
#include "store_files.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

using change = file_system::folder_watch::change;

// What the fake watches were asked and what they are to tell next.
struct watch_hub {
    struct live_watch {
        fs::path folder;
        int system;  // which watch_folders() gave it
    };
    std::map<int, live_watch> watches;
    std::set<fs::path> unwatchable;
    int systems = 0;
    int watches_begun = 0;
    int next_id = 1;
    std::set<int> live_systems;
    // Each system's watch has a queue of its own; the version-folder
    // cache's is one of them.
    std::vector<change> queue;
    std::map<int, std::vector<fs::path>> mount_points;
    std::set<int> overflowed;
    bool reversed = false;  // the queue told in the opposite order
    bool only_last = false;  // of what is queued, only the last change told

    void overflow() { overflowed = live_systems; }
    void tell_mount(const fs::path& point)
    {
        for (int system : live_systems)
            mount_points[system].push_back(point);
    }
    int watches_below(const fs::path& folder) const
    {
        return static_cast<int>(std::count_if(watches.begin(), watches.end(), [&](const auto& w) {
            return w.second.folder.string().rfind(folder.string(), 0) == 0;
        }));
    }

    int id_of(const fs::path& folder) const
    {
        for (const auto& [id, live] : watches)
            if (live.folder == folder)
                return id;
        return -1;
    }
    int watches_on(const fs::path& folder) const
    {
        return static_cast<int>(std::count_if(watches.begin(), watches.end(),
                                               [&](const auto& w) { return w.second.folder == folder; }));
    }
    // Tells a change of the entry `file` in its folder, as the system would.
    void tell(const fs::path& file) { queue.push_back({id_of(file.parent_path()), file.filename()}); }
    void tell_folder_itself(const fs::path& folder) { queue.push_back({id_of(folder), {}}); }
};

class fake_watch : public file_system::folder_watch {
public:
    explicit fake_watch(watch_hub& hub) : hub_(hub), system_(++hub.systems) { hub.live_systems.insert(system_); }
    ~fake_watch() override
    {
        hub_.live_systems.erase(system_);
        for (auto live = hub_.watches.begin(); live != hub_.watches.end();)
            live = live->second.system == system_ ? hub_.watches.erase(live) : std::next(live);
    }
    int watch(const fs::path& folder, file_stamp& watched) override
    {
        if (hub_.unwatchable.count(folder) != 0)
            return -1;
        watched = disk().stamp(folder);
        ++hub_.watches_begun;
        hub_.watches[hub_.next_id] = {folder, system_};
        return hub_.next_id++;
    }
    void stop_watching(int id) override { hub_.watches.erase(id); }
    bool changes(std::vector<change>& told, std::vector<fs::path>& mount_points) override
    {
        std::vector<change> others;
        for (const change& told_change : hub_.queue) {
            auto live = hub_.watches.find(told_change.id);
            bool other_system = live != hub_.watches.end() && live->second.system != system_;
            (other_system ? others : told).push_back(told_change);
        }
        if (hub_.reversed)
            std::reverse(told.begin(), told.end());
        if (hub_.only_last && told.size() > 1)
            told.erase(told.begin(), told.end() - 1);
        hub_.queue = std::move(others);
        std::vector<fs::path>& points = hub_.mount_points[system_];
        mount_points.insert(mount_points.end(), points.begin(), points.end());
        points.clear();
        return hub_.overflowed.erase(system_) == 0;
    }

private:
    watch_hub& hub_;
    int system_;
};

// The real disk with the fake watch, counting each look at a monitored
// file's write time, and failing the flush of a path a test names.
class watched_disk : public file_system {
public:
    std::unique_ptr<folder_watch> watch_folders() override
    {
        if (!offer_watch)
            return nullptr;
        return std::make_unique<fake_watch>(hub);
    }
    std::int32_t last_write_time(const fs::path& path) override
    {
        if (path.parent_path().parent_path() != versions_folder)
            ++looks;
        return file_system::last_write_time(path);
    }
    void sync_file(const fs::path& path) override
    {
        if (path == fail_flush_of)
            throw fs::filesystem_error("sync_file", path,
                                       boost::system::errc::make_error_code(boost::system::errc::io_error));
        file_system::sync_file(path);
    }

    watch_hub hub;
    bool offer_watch = true;
    int looks = 0;
    fs::path versions_folder;
    fs::path fail_flush_of;
};

constexpr std::int64_t ms = 1'000'000;

class automatic_capture_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        disk_.versions_folder = versions_folder;
        set_disk(&disk_);
    }
    void TearDown() override
    {
        capture.reset();
        set_disk(nullptr);
        version_test::TearDown();
    }

    // The capture, made at the first step as the program makes it once the
    // list is loaded.
    bool step_after(std::int64_t ns)
    {
        now += ns;
        if (!capture)
            capture = std::make_unique<automatic_capture>(*catalogue, [this] { return now; });
        return capture->step();
    }
    monitored_file& record(size_t n) { return catalogue->files.at(n); }

    // Gives a monitored file new content and a time of its own, as the
    // save of an editor would, telling nothing.
    void write_new(const fs::path& file, const std::string& content)
    {
        write_bytes(file, content);
        set_write_time(file, next_time());
    }

    watched_disk disk_;
    std::int64_t now = 7'000'000 * ms;
    std::unique_ptr<automatic_capture> capture;
};

}  // namespace

// Each save, however many changes it makes, is one version holding what
// the file held before it; the count is in the store.
TEST_F(automatic_capture_test, each_kind_of_save_keeps_one_version_holding_the_state_before_it)
{
    using write_fn = std::function<void(const fs::path&, const std::string&)>;
    using moment = std::function<void(const fs::path&, watch_hub&, const write_fn&)>;
    auto beside = [](const fs::path& file, const std::string& name) { return file.parent_path() / name; };
    const struct {
        const char* what;
        std::vector<moment> moments;
    } kinds[] = {
        {"a temporary renamed over the file",
         {[&](const fs::path& f, watch_hub& hub, const write_fn& write) {
              write(beside(f, ".tmp-save"), "after");
              hub.tell(beside(f, ".tmp-save"));
              hub.tell(beside(f, ".tmp-save"));
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn&) {
              fs::rename(beside(f, ".tmp-save"), f);
              hub.tell(beside(f, ".tmp-save"));
              hub.tell(f);
          }}},
        {"the file truncated and written in place",
         {[&](const fs::path& f, watch_hub& hub, const write_fn&) {
              write_bytes(f, "");
              hub.tell(f);
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn& write) {
              write(f, "after");
              hub.tell(f);
              hub.tell(f);
          }}},
        {"the file deleted and made again",
         {[&](const fs::path& f, watch_hub& hub, const write_fn&) {
              fs::remove(f);
              hub.tell(f);
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn& write) {
              write(f, "after");
              hub.tell(f);
              hub.tell(f);
          }}},
        {"the office suite's backup, temporary and renames",
         {[&](const fs::path& f, watch_hub& hub, const write_fn&) {
              fs::rename(f, beside(f, f.filename().string() + ".bak"));
              hub.tell(f);
              hub.tell(beside(f, f.filename().string() + ".bak"));
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn& write) {
              write(beside(f, "lu12345.tmp"), "after");
              hub.tell(beside(f, "lu12345.tmp"));
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn&) {
              fs::rename(beside(f, "lu12345.tmp"), f);
              hub.tell(beside(f, "lu12345.tmp"));
              hub.tell(f);
          },
          [&](const fs::path& f, watch_hub& hub, const write_fn&) {
              fs::remove(beside(f, f.filename().string() + ".bak"));
              hub.tell(beside(f, f.filename().string() + ".bak"));
          }}},
    };
    write_fn write = [&](const fs::path& file, const std::string& content) { write_new(file, content); };
    const struct {
        const char* how;
        bool reversed;
        bool only_last;
    } tellings[] = {{"told in order", false, false},
                    {"told in reverse", true, false},
                    {"all but the last change of each moment lost", false, true}};
    for (const auto& telling : tellings) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + ", " + telling.how);
            disk_.hub.reversed = telling.reversed;
            disk_.hub.only_last = telling.only_last;
            watch("plan" + std::to_string(catalogue ? catalogue->files.size() : 0) + ".txt", 0, "before");
            size_t n = catalogue->files.size() - 1;
            step_after(0);  // follows the new record
            for (const moment& m : kind.moments) {
                m(record(n).path, disk_.hub, write);
                EXPECT_FALSE(step_after(300 * ms));
            }
            EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
            EXPECT_EQ(versions_of(record(n)), std::vector<std::string>{"before"});
            EXPECT_EQ(read_bytes(record(n).shadow_copy), "after");
            for (int later = 0; later < 4; ++later)
                EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
            EXPECT_EQ(record(n).version_count, 1);
        }
    }
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines(std::vector<std::string>(12, "1")));
    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
}

TEST_F(automatic_capture_test, a_file_is_captured_once_quiet_for_the_quiet_time_and_each_change_moves_it)
{
    watch("plan.txt", 0, "one");
    watch("notes.txt", 0, "uno");
    step_after(0);

    write_new(record(0).path, "two");
    write_new(record(1).path, "dos");
    disk_.hub.tell(record(0).path);
    disk_.hub.tell(record(1).path);
    EXPECT_FALSE(step_after(10 * ms));  // the changes' instant
    EXPECT_FALSE(step_after(900 * ms));
    EXPECT_EQ(record(0).version_count, 0);
    write_new(record(1).path, "tres");
    disk_.hub.tell(record(1).path);  // at 0.9 s: quiet from here
    EXPECT_FALSE(step_after(0));

    EXPECT_TRUE(step_after(100 * ms));  // 1.0 s after the first change
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"one"});
    EXPECT_EQ(record(1).version_count, 0);
    EXPECT_FALSE(step_after(899 * ms));
    EXPECT_TRUE(step_after(1 * ms));
    EXPECT_EQ(versions_of(record(1)), std::vector<std::string>{"uno"});
    EXPECT_EQ(read_bytes(record(1).shadow_copy), "tres");
}

// A change told of a file that did not change it (its status, a write of
// the same bytes in the second of its copy) keeps no version; a second
// save in that second is found by its bytes.
TEST_F(automatic_capture_test, a_change_that_left_the_file_as_it_was_keeps_nothing)
{
    watch("plan.txt", 0, "same");
    step_after(0);
    fs::permissions(record(0).path, fs::perms::owner_read | fs::perms::owner_write);
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(record(0).version_count, 0);

    std::int32_t time = record(0).write_time;
    record(0).saved_near_copy = true;
    write_bytes(record(0).path, "diff");
    set_write_time(record(0).path, time);
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"same"});
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// Whatever makes the watches' silence mean nothing leads to one look at
// every file and watches begun anew; a file changed meanwhile is captured,
// the others are not.
TEST_F(automatic_capture_test, an_overflow_or_a_lost_watch_means_one_look_at_every_file_and_new_watches)
{
    const struct {
        const char* what;
        std::function<void(watched_disk&, const fs::path& folder)> trouble;
    } cases[] = {
        {"the queue overflowed", [](watched_disk& d, const fs::path&) { d.hub.overflow(); }},
        {"a watched folder went", [](watched_disk& d, const fs::path& folder) { d.hub.tell_folder_itself(folder); }},
    };
    watch("a/plan.txt", 0, "a1");
    watch("a/more.txt", 0, "m1");
    watch("b/notes.txt", 0, "b1");
    step_after(0);
    int versions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int systems = disk_.hub.systems;
        write_new(record(2).path, "b" + std::to_string(++versions + 1));  // told to no one
        c.trouble(disk_, record(0).path.parent_path());
        disk_.looks = 0;
        step_after(10 * ms);
        EXPECT_EQ(disk_.looks, 3);
        EXPECT_EQ(disk_.hub.systems, systems + 1);
        EXPECT_EQ(disk_.hub.watches_on(record(0).path.parent_path()), 1);
        EXPECT_EQ(disk_.hub.watches_on(record(2).path.parent_path()), 1);
        EXPECT_EQ(disk_.hub.watches_below(user_folder), 2);

        EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
        EXPECT_EQ(record(2).version_count, versions);
        EXPECT_EQ(record(0).version_count + record(1).version_count, 0);
        disk_.looks = 0;
        EXPECT_FALSE(step_after(automatic_capture::look_interval_ns));
        EXPECT_EQ(disk_.looks, 0);  // the watches are trusted again
    }
    EXPECT_EQ(versions_of(record(2)), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// A mount concerns only what it may have put behind a watched path: one
// elsewhere leads to no look and no new watch; one on a monitored file
// itself has that file captured, and no other.
TEST_F(automatic_capture_test, a_mount_looks_only_at_what_it_may_have_covered)
{
    watch("a/plan.txt", 0, "a1");
    watch("b/notes.txt", 0, "b1");
    step_after(0);
    int systems = disk_.hub.systems;

    disk_.hub.tell_mount(user_folder / "elsewhere");
    disk_.looks = 0;
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(disk_.looks, 0);
    EXPECT_EQ(disk_.hub.systems, systems);

    write_new(record(1).path, "b2");  // as the mount would show it
    disk_.hub.tell_mount(record(1).path);
    step_after(10 * ms);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(1)), std::vector<std::string>{"b1"});
    EXPECT_EQ(record(0).version_count, 0);
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(automatic_capture_test, with_nothing_told_no_file_is_looked_at)
{
    for (int n = 0; n < 40; ++n)
        watch("f" + std::to_string(n % 4) + "/file" + std::to_string(n) + ".txt", 0, "x");
    step_after(0);
    EXPECT_EQ(disk_.hub.watches_below(user_folder), 4);
    disk_.looks = 0;
    for (int s = 0; s < 40; ++s)
        EXPECT_FALSE(step_after(250 * ms));
    EXPECT_EQ(disk_.looks, 0);
}

// A folder the system cannot watch (and every folder where there is no
// watch at all) is looked at every look interval, and only then.
TEST_F(automatic_capture_test, an_unwatchable_folder_is_looked_at_every_look_interval)
{
    for (bool any_watch : {true, false}) {
        SCOPED_TRACE(any_watch ? "one folder unwatchable" : "no watch at all");
        TearDown();
        SetUp();
        disk_.offer_watch = any_watch;
        watch("share/plan.txt", 0, "one");
        watch("local/notes.txt", 0, "uno");
        disk_.hub.unwatchable.insert(record(0).path.parent_path());
        step_after(0);
        int looked_at = any_watch ? 1 : 2;

        write_new(record(0).path, "two");
        disk_.looks = 0;
        EXPECT_FALSE(step_after(2'900 * ms));
        EXPECT_EQ(disk_.looks, 0);
        EXPECT_FALSE(step_after(100 * ms));  // 3 s after the first look
        EXPECT_EQ(disk_.looks, looked_at);
        EXPECT_FALSE(step_after(900 * ms));
        EXPECT_TRUE(step_after(100 * ms));
        EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"one"});
        EXPECT_EQ(disk_.looks, looked_at + 1);  // the capture's own look
        EXPECT_FALSE(step_after(1'900 * ms));
        EXPECT_EQ(disk_.looks, looked_at + 1);
        EXPECT_FALSE(step_after(100 * ms));  // the next look interval
        EXPECT_EQ(disk_.looks, 2 * looked_at + 1);
        EXPECT_EQ(record(0).version_count, 1);
        EXPECT_EQ(record(1).version_count, 0);
        EXPECT_THAT(recorder.errors, IsEmpty());
    }
}

// A file that vanished is Refresh's to report; one back within the quiet
// time was saved, and is captured once.
TEST_F(automatic_capture_test, a_vanished_file_is_not_reported_and_one_back_in_time_is_captured_once)
{
    watch("plan.txt", 0, "before");
    watch("gone.txt", 0, "last");
    step_after(0);
    fs::remove(record(1).path);
    disk_.hub.tell(record(1).path);
    step_after(0);
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_FALSE(step_after(automatic_capture::look_interval_ns));
    EXPECT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(record(1).version_count, 0);

    fs::remove(record(0).path);
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_FALSE(step_after(600 * ms));
    write_new(record(0).path, "after");
    disk_.hub.tell(record(0).path);
    EXPECT_FALSE(step_after(600 * ms));
    EXPECT_FALSE(step_after(900 * ms));
    EXPECT_TRUE(step_after(100 * ms));
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"before"});
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// Records that join are watched (one watch per folder, however many lie
// in it); a record that leaves is no longer, and a change told of its name
// keeps nothing.
TEST_F(automatic_capture_test, the_watches_follow_the_records_that_join_and_leave)
{
    watch("docs/plan.txt", 0, "p1");
    step_after(0);
    fs::path docs = record(0).path.parent_path();
    EXPECT_EQ(disk_.hub.watches_on(docs), 1);

    watch("docs/notes.txt", 0, "n1");
    watch("other/list.txt", 0, "l1");
    step_after(0);
    EXPECT_EQ(disk_.hub.watches_on(docs), 1);
    EXPECT_EQ(disk_.hub.watches_on(record(2).path.parent_path()), 1);

    write_new(record(2).path, "l2");
    disk_.hub.tell(record(2).path);
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(2)), std::vector<std::string>{"l1"});

    fs::path other = record(2).path.parent_path();
    catalogue->remove_file(2);
    catalogue->remove_file(0);
    step_after(0);
    EXPECT_EQ(disk_.hub.watches_on(other), 0);
    EXPECT_EQ(disk_.hub.watches_on(docs), 1);

    fs::path removed = other / "list.txt";
    write_new(removed, "l3");
    disk_.hub.queue.push_back({1000, "list.txt"});  // a watch already ended
    write_new(record(0).path, "n2");
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"n1"});
    EXPECT_THAT(catalogue->files, SizeIs(1));
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"1"}));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// Versions deleted by hand between two saves: the folder is put in order
// without a busy message before the new version is numbered.
TEST_F(automatic_capture_test, a_version_folder_out_of_order_is_put_in_order_quietly_first)
{
    watch("plan.txt", 3, "now");
    step_after(0);
    fs::remove(version_file_path(record(0), 2));
    write_new(record(0).path, "later");
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), (std::vector<std::string>{"plan.txt v1", "plan.txt v3", "now"}));
    EXPECT_THAT(recorder.busy_texts, IsEmpty());
    EXPECT_THAT(recorder.waits, IsEmpty());
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"3"}));
}

TEST_F(automatic_capture_test, a_failed_capture_is_told_as_refresh_tells_it_and_never_raises)
{
    watch("plan.txt", 0, "before");
    step_after(0);
    disk_.fail_flush_of = record(0).shadow_copy;
    write_new(record(0).path, "after");
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Could not refresh \"" + record(0).path.string() + "\""));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Its versions are as they were."));
    EXPECT_EQ(record(0).version_count, 0);

    disk_.fail_flush_of.clear();
    disk_.hub.tell(record(0).path);
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"before"});
}

// No watch tells of a folder above a watched one renamed, with another put
// in its place: within a place check's interval the folder is watched
// again where its path leads, and the file there is looked at.
TEST_F(automatic_capture_test, a_folder_put_in_place_of_a_watched_one_is_watched_within_a_place_check)
{
    watch("project/docs/plan.txt", 0, "before");
    watch("elsewhere/notes.txt", 0, "uno");
    step_after(0);
    fs::path docs = record(0).path.parent_path();
    int first_watch = disk_.hub.id_of(docs);
    fs::rename(user_folder / "project", user_folder / "project.old");
    fs::create_directories(docs);
    write_new(record(0).path, "restored");

    // The look interval's looks do not check watched folders' places.
    EXPECT_FALSE(step_after(automatic_capture::look_interval_ns));
    EXPECT_EQ(disk_.hub.id_of(docs), first_watch);
    disk_.looks = 0;
    EXPECT_FALSE(step_after(automatic_capture::place_check_interval_ns - automatic_capture::look_interval_ns));
    EXPECT_EQ(disk_.looks, 1);
    EXPECT_NE(disk_.hub.id_of(docs), first_watch);
    EXPECT_EQ(disk_.hub.watches_on(docs), 1);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), std::vector<std::string>{"before"});

    write_new(record(0).path, "saved");
    disk_.hub.tell(record(0).path);  // told by the new watch
    step_after(0);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(versions_of(record(0)), (std::vector<std::string>{"before", "restored"}));
    EXPECT_EQ(record(1).version_count, 0);
    EXPECT_THAT(recorder.errors, IsEmpty());
}
