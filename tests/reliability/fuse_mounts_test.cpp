// Versions and the store on the file systems people keep them on through
// FUSE: a passthrough of our own (test_fuse_fs) that logs each flush that
// reaches it, and can behave as FAT does (names that differ in case alone
// are one name, no RENAME_NOREPLACE, no hard links); and a real exFAT image
// through exfat-fuse on a loop device. Linux only: FUSE mounts and loop
// devices made in a private mount namespace, as root. A mount that cannot
// be made skips its test and says why.
#include "catalogue.h"
#include "disk.h"
#include "fault_mounts.h"
#include "names.h"
#include "notice_recorder.h"
#include "program_paths.h"
#include "store_files.h"
#include "test_environment.h"
#include "test_files.h"
#include "version_engine.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr unsigned long fuse_magic = 0x65735546;  // fuse and fuseblk alike

bool is_fuse_mount(const fs::path& folder)
{
    struct statfs info;
    return ::statfs(folder.c_str(), &info) == 0 && static_cast<unsigned long>(info.f_type) == fuse_magic;
}

// Runs a command through the shell, quietly; true when it exited with 0.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command printed on its first line; empty when it failed.
std::string first_line_of(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> out(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    char line[4096] = "";
    if (!out || std::fgets(line, sizeof line, out.get()) == nullptr)
        return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool became_fuse_mount(const fs::path& mount_point, pid_t daemon)
{
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 20) {
        if (is_fuse_mount(mount_point))
            return true;
        if (daemon > 0 && ::waitpid(daemon, nullptr, WNOHANG) == daemon)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A FUSE file system on `mount_point` until destruction.
class fuse_mount {
public:
    virtual ~fuse_mount() = default;
};

// test_fuse_fs passing `source` through, with its options.
class passthrough_mount final : public fuse_mount {
public:
    passthrough_mount(const fs::path& source, const fs::path& mount_point, std::vector<std::string> options)
        : mount_point_(mount_point)
    {
        std::vector<std::string> words{TEST_FUSE_FS, source.string(), mount_point.string()};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        daemon_ = ::fork();
        if (daemon_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        mounted = daemon_ > 0 && became_fuse_mount(mount_point, daemon_);
    }
    ~passthrough_mount() override
    {
        ::umount2(mount_point_.c_str(), MNT_DETACH);
        if (daemon_ <= 0)
            return;
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }

    bool mounted = false;

private:
    fs::path mount_point_;
    pid_t daemon_ = -1;
};

// A fresh exFAT image on a loop device, through exfat-fuse.
class exfat_mount final : public fuse_mount {
public:
    exfat_mount(const fs::path& image, const fs::path& mount_point) : mount_point_(mount_point)
    {
        write_bytes(image, "");
        fs::resize_file(image, 32 * 1024 * 1024);
        if (!run("mkfs.exfat '" + image.string() + "'")) {
            why_not = "mkfs.exfat (Debian exfatprogs) could not make an image";
            return;
        }
        loop_ = first_line_of("losetup -f --show '" + image.string() + "'");
        if (loop_.empty()) {
            why_not = "no loop device could be had for an exFAT image";
            return;
        }
        if (!run("mount.exfat-fuse " + loop_ + " '" + mount_point.string() + "'") ||
            !became_fuse_mount(mount_point, -1))
            why_not = "mount.exfat-fuse (Debian exfat-fuse) could not mount the image";
    }
    ~exfat_mount() override
    {
        ::umount2(mount_point_.c_str(), 0);
        if (!loop_.empty())
            run("losetup -d " + loop_);
    }

    std::string why_not;  // empty once mounted

private:
    fs::path mount_point_;
    std::string loop_;
};

enum class mount_kind { fuse_passthrough, fuse_like_fat, exfat_image };

const char* name_of(mount_kind kind)
{
    switch (kind) {
    case mount_kind::fuse_passthrough: return "fuse_passthrough";
    case mount_kind::fuse_like_fat: return "fuse_like_fat";
    case mount_kind::exfat_image: return "exfat_image";
    }
    return "";
}

void PrintTo(mount_kind kind, std::ostream* out)
{
    *out << name_of(kind);
}

// The program's data folder and versions folder on a mount; the monitored
// files on the local disk, as a user with a USB stick has them.
class on_fuse_mount : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / fs::unique_path("orlendax-fuse-%%%%-%%%%-%%%%");
        user_folder = root / "user";
        mount_point = root / "mount";
        fs::create_directories(user_folder);
        fs::create_directories(root / "source");
        fs::create_directories(mount_point);
        previous_sink = set_notice_sink(&recorder);
    }

    void TearDown() override
    {
        catalogue.reset();
        set_notice_sink(previous_sink);
        data_home.reset();
        mount.reset();
        boost::system::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Mounts a file system of `kind` and puts the program's folders on it;
    // empty, or why it could not.
    std::string mount_and_place_the_program(mount_kind kind, const std::vector<std::string>& logging = {})
    {
        if (!can_mount())
            return "needs root to make a private mount namespace";
        if (kind == mount_kind::exfat_image) {
            auto exfat = std::make_unique<exfat_mount>(root / "exfat.img", mount_point);
            if (!exfat->why_not.empty())
                return exfat->why_not;
            mount = std::move(exfat);
        } else {
            if (std::string(TEST_FUSE_FS).empty())
                return "test_fuse_fs was not built: libfuse3 (Debian libfuse3-dev) was missing";
            std::vector<std::string> options = logging;
            if (kind == mount_kind::fuse_like_fat)
                options.insert(options.end(), {"--ignore-case", "--refuse-rename-flags", "--refuse-links"});
            auto passthrough = std::make_unique<passthrough_mount>(root / "source", mount_point, options);
            if (!passthrough->mounted)
                return "test_fuse_fs could not mount (no /dev/fuse, or FUSE refused)";
            mount = std::move(passthrough);
        }
        data_home = std::make_unique<scoped_data_home>(mount_point / "data");
        compute_paths();
        home_folder = mount_point / "versions";
        catalogue = std::make_shared<core>(home_folder);
        return "";
    }

    fs::path make_file(const std::string& relative, const std::string& content)
    {
        fs::path file = user_folder / relative;
        fs::create_directories(file.parent_path());
        write_bytes(file, content);
        set_write_time(file, 1700000000);
        return file;
    }

    static void save_again(const fs::path& file, const std::string& content)
    {
        write_bytes(file, content);
        set_write_time(file, 1700000100);
    }

    fs::path root;
    fs::path user_folder;
    fs::path mount_point;
    notice_recorder recorder;
    std::unique_ptr<fuse_mount> mount;

private:
    notice_sink* previous_sink = nullptr;
    std::unique_ptr<scoped_data_home> data_home;
};

#define MOUNT_OR_SKIP(...)                                          \
    do {                                                            \
        std::string why_not = mount_and_place_the_program(__VA_ARGS__); \
        if (!why_not.empty())                                       \
            GTEST_SKIP() << why_not;                                \
    } while (0)

std::vector<std::string> lines_of(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file.string());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Where `line` stands in `lines`; -1 when it is not there.
long place_of(const std::vector<std::string>& lines, const std::string& line)
{
    auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : static_cast<long>(found - lines.begin());
}

}  // namespace

// syncfs reaches no FUSE file system: a Refresh with enough captures for a
// whole flush must still flush every shadow copy before it becomes a
// version, every version folder it changed, and the store's pending files,
// each through the file system itself, before the save commits.
TEST_F(on_fuse_mount, a_refresh_flushes_each_copy_folder_and_pending_file_before_its_save_commits)
{
    fs::path log = root / "flushes.log";
    MOUNT_OR_SKIP(mount_kind::fuse_passthrough, {"--log", log.string()});
    EXPECT_FALSE(disk().whole_flush_reaches_disk(home_folder));
    const std::vector<std::string> stems{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (const std::string& stem : stems)
        catalogue->add_file(make_file(stem + ".txt", stem + " first"));
    ASSERT_TRUE(save_catalogue(catalogue->files));
    for (const std::string& stem : stems)
        save_again(user_folder / (stem + ".txt"), stem + " second");
    fs::resize_file(log, 0);  // the file system keeps it open

    refresh(*catalogue);

    EXPECT_THAT(recorder.errors, IsEmpty());
    std::vector<std::string> flushes = lines_of(log);
    long commit = place_of(flushes, "create /data/Orlendax/catalogue.commit");
    ASSERT_GE(commit, 0) << "the save did not commit: " << ::testing::PrintToString(flushes);
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        long copy = place_of(flushes, "fsync /versions/" + stem + "/" + stem + ".~");
        long folder = place_of(flushes, "fsyncdir /versions/" + stem);
        EXPECT_GE(copy, 0);
        EXPECT_GE(folder, 0);
        EXPECT_LT(folder, commit);
        EXPECT_LT(copy, folder);
    }
    for (const char* pending : {"file_path.db.new", "total_versions.db.new"}) {
        long flushed = place_of(flushes, std::string("fsync /data/Orlendax/") + pending);
        EXPECT_GE(flushed, 0) << pending;
        EXPECT_LT(flushed, commit) << pending;
    }
    EXPECT_GE(place_of(flushes, "fsyncdir /data/Orlendax"), 0);
}

class on_usb_stick_mount : public on_fuse_mount, public ::testing::WithParamInterface<mount_kind> {};

INSTANTIATE_TEST_SUITE_P(fat_like, on_usb_stick_mount,
                         ::testing::Values(mount_kind::fuse_like_fat, mount_kind::exfat_image),
                         [](const ::testing::TestParamInfo<mount_kind>& info) { return name_of(info.param); });

// FAT and exFAT through FUSE refuse RENAME_NOREPLACE and hard links alike:
// captures are still made there, and a rename still never replaces a file.
TEST_P(on_usb_stick_mount, captures_are_made_and_no_rename_replaces_a_file)
{
    MOUNT_OR_SKIP(GetParam());
    fs::path plan = make_file("Plan.txt", "plan first");
    catalogue->add_file(plan);
    save_again(plan, "plan second");

    refresh(*catalogue);

    EXPECT_THAT(recorder.errors, IsEmpty());
    const monitored_file& record = catalogue->files.at(0);
    EXPECT_EQ(record.version_count, 1);
    EXPECT_EQ(read_bytes(version_file_path(record, 1)), "plan first");
    EXPECT_EQ(read_bytes(record.shadow_copy), "plan second");

    fs::path taken = version_file_path(record, 1);
    fs::path moving = record.version_folder / "moving.txt";
    write_bytes(moving, "moving");
    try {
        disk().rename_no_replace(moving, taken);
        ADD_FAILURE() << "a rename replaced version 1";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::file_exists);
    }
    EXPECT_EQ(read_bytes(taken), "plan first");
    EXPECT_EQ(read_bytes(moving), "moving");
    disk().rename_no_replace(moving, record.version_folder / "moved.txt");
    EXPECT_EQ(read_bytes(record.version_folder / "moved.txt"), "moving");
    EXPECT_FALSE(fs::exists(moving));
}

// Where the versions folder takes "Plan" and "plan" for one name, two files
// of those stems would share one version folder: the second is refused,
// also once the user deleted the folder by hand, and at load.
TEST_P(on_usb_stick_mount, stems_that_differ_in_case_alone_share_no_version_folder)
{
    MOUNT_OR_SKIP(GetParam());
    fs::path plan = make_file("docs/Plan.txt", "the plan");
    fs::path notes = make_file("notes/plan.md", "notes on it");
    catalogue->add_file(plan);
    fs::remove_all(catalogue->files.at(0).version_folder);

    EXPECT_THAT(catalogue->why_not_addable(notes), HasSubstr("already present in the Orlendax folder"));
    const monitored_file* user = nullptr;
    EXPECT_EQ(catalogue->check_name(notes, &user), name_problem::folder_in_use);
    EXPECT_EQ(user, &catalogue->files.at(0));

    // A list that holds both (written by hand, or before this check) loads
    // the first, and leaves the second out with a word.
    catalogue.reset();
    fs::create_directories(data_folder);
    write_bytes(file_path_db, store_text(plan) + "\n" + store_text(notes));
    write_bytes(total_versions_db, "0\n0");
    recorder.errors.clear();
    catalogue = std::make_shared<core>(home_folder);
    load_catalogue(*catalogue);
    ASSERT_THAT(catalogue->files, SizeIs(1));
    EXPECT_EQ(catalogue->files.at(0).path, plan);
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors.at(0), HasSubstr("earlier in the list already uses"));
}

// On a FUSE file system that tells names apart by case, as Linux's own do,
// such stems keep folders of their own: the rule is asked of the folder,
// not assumed for FUSE.
TEST_F(on_fuse_mount, stems_that_differ_in_case_keep_their_own_folders_where_case_counts)
{
    MOUNT_OR_SKIP(mount_kind::fuse_passthrough);
    catalogue->add_file(make_file("docs/Plan.txt", "the plan"));
    fs::path notes = make_file("notes/plan.md", "notes on it");
    EXPECT_EQ(catalogue->why_not_addable(notes), "");
    catalogue->add_file(notes);
    EXPECT_NE(read_bytes(catalogue->files.at(0).shadow_copy), read_bytes(catalogue->files.at(1).shadow_copy));
}
