// Copies on file systems that share blocks between files, on a Btrfs and an
// XFS image mounted through a loop device in the test's own mount
// namespace; and the free space the disk tells, on a tmpfs of known size.
// Linux only: loop devices, FIEMAP and these file systems are Linux's.
#include "catalogue.h"
#include "disk.h"
#include "fault_mounts.h"
#include "fixture.h"
#include "program_paths.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_names.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct block_sharing_kind {
    const char* name;
    const char* make;  // the command that makes the file system on the image given after it
};

const block_sharing_kind block_sharing_kinds[] = {
    {"btrfs", "mkfs.btrfs -q -f"},
    {"xfs", "mkfs.xfs -q -f -m reflink=1"},
};

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The file system of `kind` on a sparse image of 320 MB (XFS takes no
// less), mounted on `folder` until destruction. `why_not` says why it could
// not be made or mounted: then the test skips.
class scoped_loop_mount {
public:
    scoped_loop_mount(const block_sharing_kind& kind, const fs::path& image, const fs::path& folder)
        : folder_(folder)
    {
        if (!can_mount()) {
            why_not = "needs root to make a private mount namespace";
            return;
        }
        {
            write_bytes(image, "");
            fs::resize_file(image, 320ull << 20);
        }
        if (!run(std::string(kind.make) + " " + image.string())) {
            why_not = std::string("cannot make ") + kind.name + " (" + kind.make + " missing or failed)";
            return;
        }
        fs::create_directories(folder);
        if (!run("mount -o loop -t " + std::string(kind.name) + " " + image.string() + " " + folder.string())) {
            why_not = std::string("cannot loop-mount ") + kind.name + " (no loop device, or no such file system)";
            return;
        }
        mounted_ = true;
    }
    ~scoped_loop_mount()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);  // the loop device goes with its last user
    }
    scoped_loop_mount(const scoped_loop_mount&) = delete;
    scoped_loop_mount& operator=(const scoped_loop_mount&) = delete;

    std::string why_not;

private:
    fs::path folder_;
    bool mounted_ = false;
};

// Whether every extent of `file` is shared with another file: a clone, as
// the file system's own map of the file tells, once it is on disk.
bool every_extent_shared(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const unsigned most = 64;
    std::vector<char> room(sizeof(fiemap) + most * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = most;
    bool shared = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
    for (unsigned n = 0; shared && n < map->fm_mapped_extents; ++n)
        shared = (map->fm_extents[n].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    ::close(fd);
    return shared;
}

// Bytes that differ from one mebibyte to the next, so that no file system
// can pass them off as a hole or one block repeated.
std::string mebibytes(int count, char seed)
{
    std::string bytes(static_cast<size_t>(count) << 20, '\0');
    for (size_t n = 0; n < bytes.size(); ++n)
        bytes[n] = static_cast<char>(seed + n * 7 + n / 4093);
    return bytes;
}

class shared_blocks_test : public engine_test, public ::testing::WithParamInterface<block_sharing_kind> {
protected:
    void SetUp() override
    {
        engine_test::SetUp();
        mount = std::make_unique<scoped_loop_mount>(GetParam(), root / "image", root / "shared");
        if (!mount->why_not.empty())
            GTEST_SKIP() << mount->why_not;
        // The person's files and the versions on the one file system, as a
        // clone needs.
        user_folder = root / "shared" / "user";
        home_folder = versions_folder = root / "shared" / "Orlendax";
        fs::create_directories(user_folder);
    }
    void TearDown() override
    {
        catalogue.reset();
        mount.reset();
        engine_test::TearDown();
    }

    std::unique_ptr<scoped_loop_mount> mount;
};

}  // namespace

TEST_P(shared_blocks_test, a_copy_is_a_clone_with_the_same_bytes_and_write_time)
{
    fs::path from = make_file("big.bin", mebibytes(4, 'a'));
    set_write_time(from, 1'500'000'000);
    fs::path to = user_folder / "copy.bin";
    EXPECT_EQ(disk().copy_new_file(from, to), 1'500'000'000);
    EXPECT_EQ(read_bytes(to), read_bytes(from));
    EXPECT_EQ(disk().last_write_time(to), 1'500'000'000);
    EXPECT_TRUE(every_extent_shared(to));

    // A write to one leaves the other as it was.
    write_bytes(from, "changed");
    EXPECT_EQ(read_bytes(to), mebibytes(4, 'a'));

    // An empty file clones too, to an empty file.
    fs::path empty = make_file("empty.bin", "");
    disk().copy_new_file(empty, user_folder / "empty copy.bin");
    EXPECT_EQ(read_bytes(user_folder / "empty copy.bin"), "");
}

TEST_P(shared_blocks_test, overwriting_a_longer_file_keeps_no_tail_of_it)
{
    // The file keeps its identity, so it is written into rather than cloned
    // into: the content must be the source's and no byte more.
    fs::path from = make_file("short.bin", mebibytes(1, 'b'));
    fs::path to = make_file("long.bin", mebibytes(3, 'c'));
    disk().overwrite_content(from, to);
    EXPECT_EQ(read_bytes(to), read_bytes(from));
}

TEST_P(shared_blocks_test, shadow_copies_versions_and_restore_share_the_files_blocks)
{
    fs::path file = make_file("report.bin", mebibytes(2, 'd'));
    start_catalogue();
    catalogue->add_file(file);
    const monitored_file& record = catalogue->files.at(0);
    EXPECT_TRUE(every_extent_shared(record.shadow_copy));

    write_bytes(file, mebibytes(3, 'e'));
    set_write_time(file, 1'700'000'000);
    refresh(*catalogue);
    ASSERT_EQ(catalogue->files.at(0).version_count, 1);
    fs::path version = version_file_path(catalogue->files.at(0), 1);
    // The version is the old shadow copy renamed: its blocks are its own
    // now that the file was written afresh. The new shadow copy shares the
    // file's new ones.
    EXPECT_EQ(read_bytes(version), mebibytes(2, 'd'));
    EXPECT_TRUE(every_extent_shared(catalogue->files.at(0).shadow_copy));

    version_listing_result listing = list_versions(catalogue->files.at(0));
    auto first = std::find_if(listing.versions.begin(), listing.versions.end(),
                              [](const version_entry& entry) { return entry.number == 1; });
    ASSERT_NE(first, listing.versions.end());
    restore_version(*catalogue, 0, *first);
    EXPECT_EQ(read_bytes(file), mebibytes(2, 'd'));
    EXPECT_TRUE(every_extent_shared(file));
    EXPECT_TRUE(every_extent_shared(version_file_path(catalogue->files.at(0), 1)));
    EXPECT_EQ(read_bytes(version_file_path(catalogue->files.at(0), 2)), mebibytes(3, 'e'));
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

TEST_P(shared_blocks_test, a_copy_from_another_file_system_is_made_the_ordinary_way)
{
    // The source on the temporary folder's file system: the clone is
    // refused (EXDEV), and the ordinary copy does the work.
    fs::path from = root / "elsewhere.bin";
    write_bytes(from, mebibytes(1, 'f'));
    fs::path to = user_folder / "here.bin";
    disk().copy_new_file(from, to);
    EXPECT_EQ(read_bytes(to), read_bytes(from));
    EXPECT_FALSE(every_extent_shared(to));
}

INSTANTIATE_TEST_SUITE_P(kinds, shared_blocks_test, ::testing::ValuesIn(block_sharing_kinds),
                         [](const ::testing::TestParamInfo<block_sharing_kind>& info) { return info.param.name; });

TEST(free_space, is_what_the_disk_has_left)
{
    SKIP_UNLESS_CAN_MOUNT();
    fs::path folder = fs::temp_directory_path() / fs::unique_path("orlendax-free-%%%%-%%%%");
    {
        scoped_tmpfs small(folder, 4 << 20);
        EXPECT_EQ(disk().free_bytes(folder), 4u << 20);
        write_bytes(folder / "one", std::string(1 << 20, 'x'));
        EXPECT_EQ(disk().free_bytes(folder), 3u << 20);
    }
    fs::remove_all(folder);
    EXPECT_THROW(disk().free_bytes(folder), fs::filesystem_error);
}
