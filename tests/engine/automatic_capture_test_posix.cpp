// Automatic capture with the system's own watch: the saves an editor makes,
// told by inotify rather than by the test. The clock still moves by hand;
// inotify queues a change before the call that made it returns, so a step
// just after it sees it.
//
// Linux-only: these count on inotify telling each change of the folder
// before the call returns and on its folding of repeated writes; the
// Windows watch tells its changes later, from its own thread.
#include "automatic_capture.h"
#include "disk.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

using ::testing::IsEmpty;

namespace {

// The real disk, counting the looks at monitored files' write times: a
// look at every file is what an overflow or a lost watch costs.
class counting_disk : public file_system {
public:
    std::int32_t last_write_time(const fs::path& path) override
    {
        if (path.parent_path() == user_folder)
            ++looks;
        return file_system::last_write_time(path);
    }
    fs::path user_folder;
    int looks = 0;
};

constexpr std::int64_t ms = 1'000'000;

class automatic_capture_inotify_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        disk_.user_folder = user_folder;
        set_disk(&disk_);
    }
    void TearDown() override
    {
        capture.reset();
        set_disk(nullptr);
        version_test::TearDown();
    }
    bool step_after(std::int64_t ns)
    {
        now += ns;
        if (!capture)
            capture = std::make_unique<automatic_capture>(*catalogue, [this] { return now; });
        return capture->step();
    }

    counting_disk disk_;
    std::int64_t now = 9'000'000 * ms;
    std::unique_ptr<automatic_capture> capture;
};

void write_in_place(const fs::path& file, const std::string& content)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

}  // namespace

TEST_F(automatic_capture_inotify_test, an_editors_save_is_told_and_kept_once)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> save;
    } saves[] = {
        {"a temporary renamed over the file",
         [](const fs::path& file) {
             fs::path temp = file.parent_path() / ".save.tmp";
             write_bytes(temp, "after");
             fs::rename(temp, file);
         }},
        {"the file written in place", [](const fs::path& file) { write_in_place(file, "after"); }},
        {"the file deleted and made again",
         [](const fs::path& file) {
             fs::remove(file);
             write_bytes(file, "after");
         }},
    };
    size_t n = 0;
    for (const auto& s : saves) {
        SCOPED_TRACE(s.what);
        watch("plan" + std::to_string(n) + ".txt", 0, "before");
        step_after(0);
        // Its own making was told too: over before the save begins.
        EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
        disk_.looks = 0;
        s.save(catalogue->files[n].path);
        EXPECT_FALSE(step_after(10 * ms));
        EXPECT_FALSE(step_after(900 * ms));
        EXPECT_TRUE(step_after(100 * ms));
        EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
        EXPECT_EQ(disk_.looks, 1);  // the capture's own: nothing overflowed
        EXPECT_EQ(versions_of(catalogue->files[n]), std::vector<std::string>{"before"});
        ++n;
    }
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// The files' own times are from the clock now, well after the times the
// records were given: no test here touches a time, which would be told as
// a change of status whatever else was told.

// A long write in place is a run of identical changes, which the kernel
// folds into one while unread: the queue does not overflow, so the other
// files of the folder are not looked at.
TEST_F(automatic_capture_inotify_test, a_long_write_does_not_flood_the_queue)
{
    watch("big.txt", 0, "before");
    watch("other.txt", 0, "other");
    step_after(0);
    EXPECT_FALSE(step_after(automatic_capture::quiet_time_ns));
    disk_.looks = 0;
    int fd = ::open(catalogue->files[0].path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 40'000; ++k)
        ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    step_after(10 * ms);
    EXPECT_TRUE(step_after(automatic_capture::quiet_time_ns));
    EXPECT_EQ(disk_.looks, 1);
    EXPECT_EQ(versions_of(catalogue->files[0]), std::vector<std::string>{"before"});
    EXPECT_EQ(catalogue->files[1].version_count, 0);
}
