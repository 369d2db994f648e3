// What Orlendax makes is never readable by more people than the original:
// its folders are the user's alone, store files too, and copies keep the
// source's permission bits without setuid, setgid or sticky. Folders it
// finds that others can change are reported at start.
//
// Built on Linux only: it reads POSIX permission bits, changes owners, and
// runs a second user through setpriv.
#include "program_paths.h"
#include "version_engine.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

unsigned mode_of(const fs::path& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Sets the umask for one scope, so the modes a test sees do not depend on
// the one it was started with.
class scoped_umask {
public:
    explicit scoped_umask(mode_t mask) : previous_(::umask(mask)) {}
    ~scoped_umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

const uid_t nobody = 65534;

// Whether user `nobody`, without root's capabilities, can read `file`.
bool another_user_can_read(const fs::path& file)
{
    std::string command = "setpriv --reuid=" + std::to_string(nobody) + " --regid=" + std::to_string(nobody) +
                          " --clear-groups --inh-caps=-all --bounding-set=-all -- cat '" + file.string() +
                          "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

class private_copies_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        // A data folder whose parents do not exist yet: the program makes them.
        ::setenv("XDG_DATA_HOME", (root / "fresh" / "deeper").c_str(), 1);
        compute_paths();
    }
};

TEST_F(private_copies_test, folders_and_store_files_the_program_makes_are_the_users_alone)
{
    scoped_umask usual(022);
    fs::permissions(versions_folder.parent_path(), fs::perms(0755));

    write_home_folder();
    start_catalogue();
    catalogue->add_file(make_file("plan.txt", "plan"));
    save_catalogue(catalogue->files);

    for (const fs::path& folder : {root / "fresh", root / "fresh" / "deeper", data_folder, versions_folder,
                                   catalogue->files[0].version_folder})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    for (const fs::path& file : {homefolder_db, file_path_db, total_versions_db})
        EXPECT_EQ(mode_of(file), 0600u) << file;
    EXPECT_EQ(mode_of(versions_folder.parent_path()), 0755u);  // not made here: left alone
}

TEST_F(private_copies_test, folders_that_were_there_keep_their_modes)
{
    scoped_umask usual(022);
    fs::create_directories(data_folder);
    fs::permissions(data_folder, fs::perms(0751));
    fs::create_directories(versions_folder / "plan");
    fs::permissions(versions_folder, fs::perms(0755));
    fs::permissions(versions_folder / "plan", fs::perms(0750));

    write_home_folder();
    start_catalogue();
    catalogue->add_file(make_file("plan.txt", "plan"));

    EXPECT_EQ(mode_of(data_folder), 0751u);
    EXPECT_EQ(mode_of(versions_folder), 0755u);
    EXPECT_EQ(mode_of(versions_folder / "plan"), 0750u);
}

TEST_F(private_copies_test, copies_keep_the_source_permissions_without_special_bits)
{
    scoped_umask usual(022);
    const struct {
        const char* name;
        unsigned source;
        unsigned copy;
    } cases[] = {
        {"tool", 04755, 0755},           // setuid: a copy never runs as its owner
        {"shared.sh", 02775, 0755},      // setgid gone, group write taken by the umask
        {"letter.txt", 0640, 0640},      // the group may read it, others may not
        {"private.key", 0600, 0600},
        {"read only.txt", 01444, 0444},  // sticky gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitored_file& record = watch(c.name, 0, "first");
        fs::permissions(record.path, fs::perms(c.source));
        ASSERT_EQ(mode_of(record.path), c.source);
        fs::remove(record.shadow_copy);
        refresh(*catalogue);  // a fresh shadow copy, made from the file as it is now
        recorder.errors.clear();
        fs::permissions(record.path, fs::perms(0644));  // writable for the change, without root
        change(record, "second");
        fs::permissions(record.path, fs::perms(c.source));

        refresh(*catalogue);

        EXPECT_THAT(recorder.errors, IsEmpty());
        EXPECT_EQ(mode_of(version_file_path(record, 1)), c.copy);
        EXPECT_EQ(mode_of(record.shadow_copy), c.copy);
    }
}

TEST_F(private_copies_test, another_user_cannot_read_what_the_program_keeps)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a second user";
    scoped_umask usual(022);
    fs::permissions(root, fs::perms(0755));
    fs::permissions(versions_folder.parent_path(), fs::perms(0755));
    write_home_folder();
    monitored_file& record = watch("letter.txt", 0, "dear");
    change(record, "dear friend");
    refresh(*catalogue);

    // The monitored file itself is readable by others: the second user is
    // no more blocked than the permissions say.
    ASSERT_TRUE(another_user_can_read(record.path));
    for (const fs::path& kept : {homefolder_db, file_path_db, record.shadow_copy, version_file_path(record, 1)})
        EXPECT_FALSE(another_user_can_read(kept)) << kept;
}

TEST_F(private_copies_test, folders_other_users_can_change_are_reported_at_start)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directories(data_folder);
    start_catalogue();
    const struct {
        const char* what;
        unsigned mode;
        uid_t owner;
        gid_t group;
        const char* said;  // nullptr: nothing to say
    } cases[] = {
        {"the user's own", 0700, 0, 0, nullptr},
        {"its own group may write", 0770, 0, 0, nullptr},
        {"every user may write", 0777, 0, 0, "every user may write to it (owner root, mode 0777)"},
        {"a stranger's group may write", 0770, 0, nobody, "may write to it (owner root, mode 0770)"},
        {"another user's", 0700, nobody, nobody, "it belongs to nobody (owner nobody, mode 0700)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : {data_folder, versions_folder}) {
            recorder.errors.clear();
            fs::permissions(data_folder, fs::perms(0700));
            fs::permissions(versions_folder, fs::perms(0700));
            ASSERT_EQ(::chown(data_folder.c_str(), 0, 0), 0);
            ASSERT_EQ(::chown(versions_folder.c_str(), 0, 0), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
            fs::permissions(folder, fs::perms(c.mode));

            warn_about_exposed_folders();

            if (c.said == nullptr) {
                EXPECT_THAT(recorder.errors, IsEmpty());
            } else {
                ASSERT_EQ(recorder.errors.size(), 1u) << folder;
                EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr("\"" + folder.string() + "\""), HasSubstr(c.said)));
            }
        }
    }
}
