// The parts of Refresh's watch cache that need symbolic and hard links made
// at will, and the real disk's looks from several threads, which only this
// system has.
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <unistd.h>

namespace {

class counting_disk : public file_system {
public:
    std::int32_t last_write_time(const fs::path& path) override
    {
        if (path.parent_path().parent_path() != versions_folder)
            ++looks;
        return file_system::last_write_time(path);
    }
    int looks = 0;
    fs::path versions_folder;
};

class refresh_links_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        disk_.versions_folder = versions_folder;
        set_disk(&disk_);
    }
    void TearDown() override
    {
        catalogue.reset();
        set_disk(nullptr);
        version_test::TearDown();
    }
    int refresh_counting_looks()
    {
        disk_.looks = 0;
        refresh(*catalogue);
        return disk_.looks;
    }
    counting_disk disk_;
};

// A file replaced by a link is seen; a file that is a link, or that has a
// second name elsewhere, can change with no word from its folder's watch,
// so it is looked at every time.
TEST_F(refresh_links_test, links_are_looked_at_every_time_and_a_swap_for_one_is_seen)
{
    fs::path elsewhere = make_file("elsewhere/target.txt", "target");
    set_write_time(elsewhere, next_time());
    monitored_file& swapped = watch("links/swapped.txt", 0);
    refresh(*catalogue);
    ASSERT_EQ(refresh_counting_looks(), 0);
    fs::remove(swapped.path);
    fs::create_symlink(elsewhere, swapped.path);
    refresh(*catalogue);
    EXPECT_EQ(catalogue->files.front().version_count, 1);
    EXPECT_EQ(refresh_counting_looks(), 1);  // a link now

    fs::path second_name = root / "other place" / "second name.txt";
    fs::create_directories(second_name.parent_path());
    monitored_file& linked = watch("links/hard.txt", 0);
    fs::create_hard_link(linked.path, second_name);
    refresh(*catalogue);
    EXPECT_EQ(refresh_counting_looks(), 2);
    write_bytes(second_name, "written through the other name");
    set_write_time(second_name, next_time());
    refresh(*catalogue);
    EXPECT_EQ(catalogue->files.back().version_count, 1);
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

// The real disk's looks, spread over threads by folder, answer each path as
// a look at it alone does: in order, a link followed, each failure its own.
TEST(many_file_looks, threaded_looks_answer_as_single_looks_do)
{
    fs::path root = fs::temp_directory_path() / fs::unique_path("looks-%%%%-%%%%");
    fs::create_directories(root);
    std::vector<fs::path> paths;
    for (int folder = 0; folder < 40; ++folder) {
        fs::path in = root / ("folder " + std::to_string(folder));
        fs::create_directories(in);
        for (int n = 0; n < 60; ++n) {
            fs::path file = in / ("file" + std::to_string(n));
            switch (n % 6) {
            case 0: write_bytes(file, "x"); set_write_time(file, 1'600'000'000 + folder * 100 + n); break;
            case 1: break;  // not there
            case 2: fs::create_directory(file); break;
            case 3: fs::create_symlink(in / "file0", file); break;
            case 4: write_bytes(file, "y"); fs::create_hard_link(file, in / ("second" + std::to_string(n))); break;
            case 5: fs::create_symlink(root / "nowhere", file); break;
            }
            paths.push_back(file);
        }
    }
    paths.push_back(root / "no folder" / "file");
    paths.push_back(root / "folder 0" / "file0" / "below a file");
    std::vector<bool> lone(paths.size(), true);

    std::vector<path_look> together;
    disk().look_at_files(paths, lone, together);
    ASSERT_EQ(together.size(), paths.size());
    for (size_t n = 0; n < paths.size(); ++n) {
        SCOPED_TRACE(paths[n].string());
        boost::system::error_code error;
        std::time_t time = fs::last_write_time(paths[n], error);
        EXPECT_EQ(together[n].error.value(), error.value());
        if (!error) {
            EXPECT_EQ(together[n].write_time, static_cast<std::int32_t>(time));
            bool lone_file = fs::symlink_status(paths[n]).type() == fs::regular_file && fs::hard_link_count(paths[n]) == 1;
            EXPECT_EQ(together[n].lone_regular_file, lone_file);
        }
    }
    fs::remove_all(root);
}

}  // namespace
