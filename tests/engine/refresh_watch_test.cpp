// Refresh needs no look at a monitored file whose folder's watch told
// nothing since its last look. Each change here is one the watch must tell
// (or whose untold part a look at the folder's place catches): were it
// missed, the next Refresh would keep no version. They hold on either
// system, through its own watch.
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>

namespace {

// The real disk, counting the looks at each monitored file's write time
// and running `during_look` just after one, before Refresh notes it.
class looking_disk : public file_system {
public:
    std::int32_t last_write_time(const fs::path& path) override
    {
        std::int32_t time = file_system::last_write_time(path);
        if (path.extension() == ".txt" && path.filename().string().find("~") == std::string::npos) {
            ++looks[path.string()];
            if (during_look)
                during_look(path);
        }
        return time;
    }
    std::unique_ptr<folder_watch> watch_folders() override
    {
        return watching ? file_system::watch_folders() : nullptr;
    }

    std::map<std::string, int> looks;
    std::function<void(const fs::path&)> during_look;
    bool watching = true;
};

class refresh_watch_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        set_disk(&disk_);
    }
    void TearDown() override
    {
        catalogue.reset();
        set_disk(nullptr);
        version_test::TearDown();
    }

    int looks_at(const monitored_file& record) { return disk_.looks[record.path.string()]; }

    // Whether this system's watch can spare Refresh its looks (see
    // tells_writes_at_once); where it cannot, every file is looked at.
    static bool watch_spares_looks()
    {
        std::unique_ptr<file_system::folder_watch> watch = file_system().watch_folders();
        return watch && watch->tells_writes_at_once();
    }

    // Refreshes and returns how many monitored files were looked at.
    int refresh_counting_looks()
    {
        disk_.looks.clear();
        refresh(*catalogue);
        int total = 0;
        for (const auto& [path, count] : disk_.looks)
            total += count;
        return total;
    }

    looking_disk disk_;
};

// Puts a copy of `folder` in its place, with `file` in it rewritten.
void swap_for_copy_with_changed(const fs::path& folder, const fs::path& file, const fs::path& aside,
                                std::int64_t time)
{
    fs::path copy = aside / "copy";
    fs::create_directories(aside);
    fs::copy(folder, copy, fs::copy_options::recursive);
    fs::path changed = copy / fs::relative(file, folder);
    write_bytes(changed, "swapped in");
    set_write_time(changed, time);
    fs::rename(folder, aside / "old");
    fs::rename(copy, folder);
}

TEST_F(refresh_watch_test, every_change_after_a_look_is_seen_by_the_next_refresh)
{
    if (!watch_spares_looks())
        GTEST_SKIP() << "this system's watch spares Refresh no look";
    using change_fn = std::function<void(monitored_file&)>;
    const struct {
        const char* what;
        change_fn change;
        bool gone;
    } cases[] = {
        {"written in place", [this](monitored_file& r) { change(r, "rewritten"); }, false},
        {"a new file renamed over it",
         [this](monitored_file& r) {
             fs::path temporary = r.path.parent_path() / "save.tmp";
             write_bytes(temporary, "renamed over");
             set_write_time(temporary, next_time());
             fs::rename(temporary, r.path);
         },
         false},
        {"its time set back by hand",
         [](monitored_file& r) { set_write_time(r.path, 1'500'000'000); }, false},
        {"deleted", [](monitored_file& r) { fs::remove(r.path); }, true},
        {"its folder swapped for a copy with the file changed",
         [this](monitored_file& r) {
             swap_for_copy_with_changed(r.path.parent_path(), r.path, root / "aside1", next_time());
         },
         false},
        {"the folder above swapped for a copy with the file changed",
         [this](monitored_file& r) {
             swap_for_copy_with_changed(r.path.parent_path().parent_path(), r.path, root / "aside2",
                                        next_time());
         },
         false},
        {"changed just after its look, before Refresh noted it",
         [this](monitored_file& r) {
             // A word from the watch that changes nothing has it looked at.
             set_write_time(r.path, r.write_time);
             disk_.during_look = [this, path = r.path](const fs::path& looked) {
                 if (looked != path)
                     return;
                 write_bytes(path, "during the look");
                 set_write_time(path, next_time());
                 disk_.during_look = nullptr;
             };
             disk_.looks.clear();
             refresh(*catalogue);  // its look now sees it unchanged; the change is told after
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = "case" + std::to_string(++n);
        watch(folder + "/deep/file" + std::to_string(n) + ".txt", 1);
        size_t index = catalogue->files.size() - 1;
        refresh(*catalogue);  // looked at, and noted unchanged
        ASSERT_EQ(refresh_counting_looks(), 0) << "the cache is not in use";

        std::int32_t before = catalogue->files[index].version_count;
        c.change(catalogue->files[index]);
        size_t errors = recorder.errors.size();
        refresh(*catalogue);
        if (c.gone) {
            ASSERT_EQ(recorder.errors.size(), errors + 1);
            EXPECT_THAT(recorder.errors.back(), ::testing::HasSubstr("is missing!"));
            continue;
        }
        ASSERT_LT(index, catalogue->files.size());
        EXPECT_EQ(catalogue->files[index].version_count, before + 1);
        EXPECT_EQ(recorder.errors.size(), errors);
        refresh(*catalogue);  // looked at once more, and trusted after
        EXPECT_EQ(refresh_counting_looks(), 0);
    }
}

// Only the files a change named are looked at; the others need no look.
TEST_F(refresh_watch_test, a_refresh_after_changes_looks_at_the_changed_files_alone)
{
    if (!watch_spares_looks())
        GTEST_SKIP() << "this system's watch spares Refresh no look";
    for (int n = 0; n < 12; ++n)
        watch("docs" + std::to_string(n % 3) + "/file" + std::to_string(n) + ".txt", 0);
    refresh(*catalogue);
    ASSERT_EQ(refresh_counting_looks(), 0);

    change(catalogue->files[4], "four");
    change(catalogue->files[9], "nine");
    EXPECT_EQ(refresh_counting_looks(), 2);
    EXPECT_EQ(looks_at(catalogue->files[4]), 1);
    EXPECT_EQ(looks_at(catalogue->files[9]), 1);
    EXPECT_EQ(catalogue->files[4].version_count, 1);
    EXPECT_EQ(catalogue->files[9].version_count, 1);
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

// Without the system's watch, or with one that may tell of a write late,
// every Refresh looks at every file.
TEST_F(refresh_watch_test, without_a_watch_that_spares_looks_every_file_is_looked_at_each_time)
{
    disk_.watching = false;
    watch("plain/file.txt", 0);
    watch("plain/other.txt", 0);
    refresh(*catalogue);
    EXPECT_EQ(refresh_counting_looks(), 2);
    change(catalogue->files.front(), "changed");
    EXPECT_EQ(refresh_counting_looks(), 2);
    EXPECT_EQ(catalogue->files.front().version_count, 1);
    if (watch_spares_looks())
        return;
    catalogue.reset();
    disk_.watching = true;
    start_catalogue();
    watch("late/later.txt", 0);
    refresh(*catalogue);
    refresh_counting_looks();
    EXPECT_EQ(looks_at(catalogue->files.back()), 1);
    change(catalogue->files.back(), "changed");
    refresh_counting_looks();
    EXPECT_EQ(looks_at(catalogue->files.back()), 1);
    EXPECT_EQ(catalogue->files.back().version_count, 1);
}

// Removing a record and adding the file again starts from a look.
TEST_F(refresh_watch_test, a_record_added_again_is_looked_at)
{
    if (!watch_spares_looks())
        GTEST_SKIP() << "this system's watch spares Refresh no look";
    watch("again/file.txt", 0);
    refresh(*catalogue);
    ASSERT_EQ(refresh_counting_looks(), 0);
    fs::path file = catalogue->files.front().path;
    catalogue->remove_file(0);
    write_bytes(file, "while not monitored");
    set_write_time(file, next_time());
    catalogue->add_file(file);
    EXPECT_EQ(refresh_counting_looks(), 1);
    EXPECT_EQ(refresh_counting_looks(), 0);
}

}  // namespace
