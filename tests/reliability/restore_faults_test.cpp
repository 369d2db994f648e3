// The fault table for Restore: a full disk, a read-only folder, and the
// file turned into a folder or a link while the Restore runs. Each time the
// user is told which file failed, the file is as it was, every state it had
// is still a version or the file, and no temporary is left.
#include "disk.h"
#include "fault_mounts.h"
#include "hooked_disk.h"
#include "safe_steps.h"
#include "version_history.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

using ::testing::ElementsAre;

namespace {

// Runs `meanwhile` just before the Restore's bytes are renamed over the file.
class changing_before_the_rename : public hooked_disk {
public:
    explicit changing_before_the_rename(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
    void before(const char* call, const fs::path&, const fs::path&) override
    {
        if (std::string(call) == "rename_replace" && meanwhile_) {
            meanwhile_();
            meanwhile_ = nullptr;
        }
    }

private:
    std::function<void()> meanwhile_;
};

}  // namespace

class restore_faults : public version_test {
protected:
    // "plan.txt" with two versions, its file in `folder` below the user's.
    monitored_file& plan_in(const std::string& folder, const std::string& content = "now")
    {
        return watch(folder + "/plan.txt", 2, content);
    }

    const version_entry& first_version(const monitored_file& record)
    {
        listing = list_versions(record);
        return listing.versions.back();
    }

    // Restores version 1 under the fault; the failure must give the
    // system's reason.
    void restore_fails(const monitored_file& record, boost::system::error_code reason)
    {
        try {
            restore_version(*catalogue, catalogue->files.size() - 1, first_version(record));
            ADD_FAILURE() << "the Restore did not fail";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), reason) << error.what();
        }
    }
    static boost::system::error_code system_error(int code)
    {
        return {code, boost::system::system_category()};
    }

    void expect_no_temporary_in(const fs::path& folder)
    {
        for (const auto& [path, content] : files_below(folder))
            EXPECT_FALSE(is_temp_name(path)) << path;
    }

    version_listing_result listing;
};

TEST_F(restore_faults, a_full_disk_in_the_files_folder)
{
    SKIP_UNLESS_CAN_MOUNT();
    scoped_tmpfs small(user_folder / "usb", 48 * 1024);
    monitored_file& record = plan_in("usb", std::string(30 * 1024, 'n'));
    write_bytes(version_file_path(record, 1), std::string(30 * 1024, 'o'));

    restore_fails(record, system_error(ENOSPC));

    EXPECT_EQ(read_bytes(record.path), std::string(30 * 1024, 'n'));
    EXPECT_EQ(versions_of(record).back(), std::string(30 * 1024, 'n'));
    EXPECT_EQ(read_bytes(record.shadow_copy), std::string(30 * 1024, 'n'));
    expect_no_temporary_in(user_folder / "usb");
}

TEST_F(restore_faults, a_full_disk_in_the_versions_folder_before_the_edit_is_kept)
{
    SKIP_UNLESS_CAN_MOUNT();
    scoped_tmpfs small(versions_folder, 64 * 1024);
    monitored_file& record = plan_in("docs", "captured");
    write_bytes(versions_folder / "filler", std::string(56 * 1024, 'f'));
    change(record, std::string(40 * 1024, 'e'));  // the edit cannot be copied there

    restore_fails(record, system_error(ENOSPC));

    EXPECT_EQ(read_bytes(record.path), std::string(40 * 1024, 'e'));
    EXPECT_THAT(versions_of(record), ElementsAre("docs/plan.txt v1", "docs/plan.txt v2", "captured"));
    expect_no_temporary_in(versions_folder);
}

TEST_F(restore_faults, a_read_only_files_folder)
{
    SKIP_UNLESS_CAN_MOUNT();
    monitored_file& record = plan_in("frozen");
    {
        scoped_read_only frozen(user_folder / "frozen");
        restore_fails(record, system_error(EROFS));
    }
    EXPECT_EQ(read_bytes(record.path), "now");
    EXPECT_THAT(versions_of(record), ElementsAre("frozen/plan.txt v1", "frozen/plan.txt v2", "now"));
    EXPECT_EQ(read_bytes(record.shadow_copy), "now");
}

TEST_F(restore_faults, the_file_turned_into_a_folder_or_a_link_meanwhile_is_left_alone)
{
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        catalogue.reset();
        monitored_file& record = plan_in(link ? "linked" : "folder");
        fs::path elsewhere = make_file("elsewhere.txt", "not the user's plan");
        changing_before_the_rename swap([&] {
            fs::remove(record.path);
            if (link)
                fs::create_symlink(elsewhere, record.path);
            else
                fs::create_directory(record.path);
        });
        set_disk(&swap);
        restore_fails(record, not_a_regular_file());
        set_disk(nullptr);

        EXPECT_EQ(link ? fs::is_symlink(record.path) : fs::is_directory(record.path), true);
        EXPECT_EQ(read_bytes(elsewhere), "not the user's plan");
        EXPECT_EQ(versions_of(record).back(), "now");
        expect_no_temporary_in(record.path.parent_path());
    }
}

namespace {

// Counts every call, and at call `at` (from 1) has another program save the
// file first: `save` writes it.
class saving_meanwhile : public hooked_disk {
public:
    saving_meanwhile(int at, std::function<void()> save) : at_(at), save_(std::move(save)) {}
    void before(const char*, const fs::path&, const fs::path&) override
    {
        if (++calls == at_ && save_)
            save_();
    }
    int calls = 0;

private:
    int at_;
    std::function<void()> save_;
};

}  // namespace

// Whatever step the Restore has reached when another program saves the
// file (a longer save, and one of the same length that even puts the write
// time back), that save is afterwards the file or one of its versions.
TEST_F(restore_faults, a_save_by_another_program_at_any_step_is_never_lost)
{
    int steps = 0;
    {
        monitored_file& record = plan_in("counting");
        saving_meanwhile counting(0, nullptr);
        set_disk(&counting);
        restore_version(*catalogue, catalogue->files.size() - 1, first_version(record));
        set_disk(nullptr);
        steps = counting.calls;
    }
    ASSERT_GT(steps, 10);
    for (bool same_length : {false, true}) {
        for (int step = 1; step <= steps; ++step) {
            std::string name = (same_length ? "same" : "longer") + std::to_string(step);
            SCOPED_TRACE(name);
            catalogue.reset();
            monitored_file& record = plan_in(name);
            const std::string saved = same_length ? "NOW" : "saved by another program at step " + std::to_string(step);
            saving_meanwhile saving(step, [&] {
                auto time = std::filesystem::last_write_time(record.path.string());
                write_bytes(record.path, saved);
                if (same_length)
                    std::filesystem::last_write_time(record.path.string(), time);
            });
            set_disk(&saving);
            EXPECT_NO_THROW(restore_version(*catalogue, catalogue->files.size() - 1, first_version(record)));
            set_disk(nullptr);

            std::vector<std::string> kept = versions_of(record);
            kept.push_back(read_bytes(record.path));
            EXPECT_NE(std::find(kept.begin(), kept.end(), saved), kept.end());
            EXPECT_NE(std::find(kept.begin(), kept.end(), "now"), kept.end());
        }
    }
}
