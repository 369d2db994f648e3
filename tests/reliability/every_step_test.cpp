// Every step fails: for a save, for Add File and for Refresh (a capture and
// a repair), the k-th disk call fails with an I/O error (k = 1, 2, 3, ...
// until the operation gets through without reaching call k), either once or
// from then on, as a disk that dies. After each run the failure must have
// been told, the store must load one whole save at the next start, no
// version content may be lost, and nothing half made may remain: no
// temporary, no empty version folder.
#include "hooked_disk.h"
#include "messages.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "store_format.h"
#include "store_world.h"
#include "version_engine.h"
#include "version_names.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <numeric>
#include <set>

using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

enum class fault_kind { once, from_then_on };

failing_disk::rule rule_for(fault_kind kind, int k)
{
    return kind == fault_kind::once ? only_call_number(k) : every_call_from(k);
}

const char* describe(fault_kind kind)
{
    return kind == fault_kind::once ? "fails once" : "fails from then on";
}

class every_step : public store_world {
protected:
    // A store as make_store() leaves it, in a world with nothing else in it.
    void fresh_store()
    {
        catalogue.reset();
        monitored.clear();
        for (const fs::path& folder : {data_folder, versions_folder, user_folder})
            fs::remove_all(folder);
        fs::create_directories(user_folder);
        make_store();
        versions_before = lasting_files({versions_folder});
        recorder.errors.clear();
    }

    // Runs `operation` with call k failing, for k = 1, 2, ... until a run
    // reaches no failing call; `check` looks at each run.
    template <typename Operation, typename Check>
    void fail_each_call_in_turn(fault_kind kind, Operation operation, Check check)
    {
        for (int k = 1; k <= 200; ++k) {
            SCOPED_TRACE("call " + std::to_string(k) + " " + describe(kind));
            prepare_run();
            failing_disk sick(rule_for(kind, k), EIO);
            {
                scoped_disk in_use(sick);
                operation();
            }
            check(kind, sick);
            if (::testing::Test::HasFatalFailure())
                return;
            if (sick.failures == 0) {
                runs = k;
                return;
            }
        }
        ADD_FAILURE() << "the operation never got through";
    }

    virtual void prepare_run() = 0;

    // Version files other than shadow copies, unchanged.
    void expect_versions_intact() { EXPECT_EQ(differences(versions_before, lasting_files({versions_folder})), ""); }

    file_contents versions_before;
    int runs = 0;
};

// ---------------------------------------------------------------------------

class every_step_of_a_save : public every_step {
protected:
    void prepare_run() override
    {
        fresh_store();
        change_catalogue();
        versions_before = lasting_files({versions_folder});
        changed = list_of(*catalogue);
    }

    void save()
    {
        saved = false;
        try {
            saved = save_catalogue(catalogue->files);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "save_catalogue raised: " << error.what();
        }
    }

    void check(fault_kind kind, const failing_disk& sick)
    {
        if (sick.failures > 0) {
            EXPECT_FALSE(saved) << "a failed " << sick.first_failed_call << " was reported as a save";
            EXPECT_TRUE(some_message_has(recorder.errors, {"Input/output error"}));
        } else {
            EXPECT_TRUE(saved);
            EXPECT_THAT(recorder.errors, IsEmpty());
        }
        // Until the next start only a committed save may leave files behind.
        std::vector<std::string> strays = strays_in_data_folder();
        bool committed = fs::exists(data_folder / "catalogue.commit");
        if (kind == fault_kind::once && !committed) {
            EXPECT_THAT(strays, IsEmpty()) << "after a failed " << sick.first_failed_call;
        }

        recorder.errors.clear();
        stored_list loaded;
        ASSERT_NO_THROW(loaded = restart());
        if (saved)
            EXPECT_EQ(loaded, changed);
        else
            EXPECT_TRUE(loaded == saved_list() || loaded == changed)
                << "after a failed " << sick.first_failed_call << " the store holds neither save";
        EXPECT_THAT(recorder.errors, IsEmpty());
        EXPECT_THAT(strays_in_data_folder(), IsEmpty());
        expect_versions_intact();
    }

    bool saved = false;
    stored_list changed;
};

TEST_F(every_step_of_a_save, fails_once)
{
    fail_each_call_in_turn(
        fault_kind::once, [this] { save(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    EXPECT_GE(runs, 10) << "a save makes at least ten disk calls";
}

TEST_F(every_step_of_a_save, fails_from_then_on)
{
    fail_each_call_in_turn(
        fault_kind::from_then_on, [this] { save(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    EXPECT_GE(runs, 10);
}

// ---------------------------------------------------------------------------
// Add File: add_file, then the save that follows it.

struct add_file_case {
    const char* name;
    bool folder_exists;  // the file was monitored before: its folder and versions are there
};

void PrintTo(const add_file_case& c, std::ostream* out)
{
    *out << c.name;
}

class every_step_of_add_file : public every_step, public ::testing::WithParamInterface<add_file_case> {
protected:
    void prepare_run() override
    {
        fresh_store();
        new_file = make_file("fresh & new.txt", "new content");
        new_folder = versions_folder / "fresh & new";
        if (GetParam().folder_exists) {
            fs::create_directories(new_folder);
            write_bytes(new_folder / "fresh & new (Version no.1) .txt", "an old version");
        }
        versions_before = lasting_files({versions_folder});
        with_new_file = saved_list();
        with_new_file.emplace_back(new_file.string(), 0);
    }

    void add()
    {
        added = saved = false;
        raised.clear();
        try {
            catalogue->add_file(new_file);
            added = true;
        } catch (const fs::filesystem_error& error) {
            raised = error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "add_file raised something other than a file-system error: " << error.what();
        }
        if (added)
            saved = save_catalogue(catalogue->files);
    }

    void check(fault_kind kind, const failing_disk& sick)
    {
        if (!added) {
            EXPECT_NE(raised.find("Input/output error"), std::string::npos) << raised;
            EXPECT_EQ(list_of(*catalogue), saved_list()) << "the failed record stayed in the catalogue";
            if (kind == fault_kind::once) {
                EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty())
                    << "after a failed " << sick.first_failed_call;
                EXPECT_EQ(fs::exists(new_folder), GetParam().folder_exists)
                    << "after a failed " << sick.first_failed_call;
            }
        }
        if (kind == fault_kind::once && added && !saved) {
            EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty());
        }

        recorder.errors.clear();
        stored_list loaded;
        ASSERT_NO_THROW(loaded = restart());
        if (saved)
            EXPECT_EQ(loaded, with_new_file);
        else
            EXPECT_TRUE(loaded == saved_list() || loaded == with_new_file)
                << "after a failed " << sick.first_failed_call << " the store holds neither list";
        EXPECT_THAT(recorder.errors, IsEmpty());
        EXPECT_THAT(strays_in_data_folder(), IsEmpty());
        file_contents versions_now = lasting_files({versions_folder});
        if (kind == fault_kind::from_then_on) {
            // A disk that died mid-copy may keep the temporary it could not
            // delete; the next Add File of this file sweeps it away.
            for (auto it = versions_now.begin(); it != versions_now.end();)
                it = is_temp_name(it->first) ? versions_now.erase(it) : std::next(it);
        }
        EXPECT_EQ(differences(versions_before, versions_now), "");
    }

    fs::path new_file;
    fs::path new_folder;
    stored_list with_new_file;
    bool added = false;
    bool saved = false;
    std::string raised;
};

const add_file_case add_file_cases[] = {{"into_a_new_folder", false}, {"into_the_folder_of_earlier_versions", true}};

}  // namespace

TEST_P(every_step_of_add_file, fails_once)
{
    fail_each_call_in_turn(
        fault_kind::once, [this] { add(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    EXPECT_GE(runs, 15) << "Add File and its save make at least fifteen disk calls";
}

TEST_P(every_step_of_add_file, fails_from_then_on)
{
    fail_each_call_in_turn(
        fault_kind::from_then_on, [this] { add(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    EXPECT_GE(runs, 15);
}

INSTANTIATE_TEST_SUITE_P(every_step, every_step_of_add_file, ::testing::ValuesIn(add_file_cases),
                         [](const ::testing::TestParamInfo<add_file_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Refresh: a capture, a repair, both in one folder, and a lost shadow copy
// taken afresh. After each run the user presses Refresh again on a sound
// disk, and then the program starts again: every version there was, and the
// content each capture was to keep, must be there once, every folder
// numbered 1 to its count, with no temporary left.

namespace {

struct refresh_case {
    const char* name;
    bool change_plan;                  // "R&D plan.txt" changed
    std::vector<int> letters_deleted;  // versions of "Grüße an alle.odt" deleted by hand
    bool change_letters;               // "Grüße an alle.odt" changed
    bool plan_copy_lost;               // the plan's shadow copy deleted by hand
    size_t messages_when_sound;        // what a run that meets no fault says
};

void PrintTo(const refresh_case& c, std::ostream* out)
{
    *out << c.name;
}

class every_step_of_refresh : public every_step, public ::testing::WithParamInterface<refresh_case> {
protected:
    // Each run saves the store four times and copies a dozen files, all
    // flushed to disk: on a tmpfs that costs nothing, and an injected fault
    // is the same on every file system.
    void SetUp() override
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string previous = tmpdir != nullptr ? tmpdir : "";
        if (fs::is_directory("/dev/shm"))
            set_environment("TMPDIR", "/dev/shm");
        every_step::SetUp();
        if (tmpdir != nullptr)
            set_environment("TMPDIR", previous);
        else
            unset_environment("TMPDIR");
    }

    monitored_file& plan() { return catalogue->files.at(0); }
    monitored_file& letters() { return catalogue->files.at(1); }

    void prepare_run() override
    {
        const refresh_case& c = GetParam();
        fresh_store();
        expected.clear();
        if (c.change_plan)
            change(plan(), "content of R&D plan.txt");
        for (int k : c.letters_deleted)
            fs::remove(version_file_path(letters(), k));
        if (c.change_letters)
            change(letters(), "content of Grüße an alle.odt");
        if (c.plan_copy_lost)
            fs::remove(plan().shadow_copy);
        for (const auto& each : lasting_files({versions_folder}))
            expected.insert(each.second);
    }

    // The file gets new content; its previous content must become a version.
    void change(const monitored_file& record, const std::string& previous)
    {
        write_bytes(record.path, "changed: " + previous);
        set_write_time(record.path, record.write_time + 60);
        expected.insert(previous);
    }

    void refresh()
    {
        try {
            ::refresh(*catalogue);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refresh raised: " << error.what();
        }
    }

    void check(fault_kind kind, const failing_disk& sick)
    {
        const refresh_case& c = GetParam();
        if (sick.failures > 0)
            EXPECT_TRUE(some_message_has(recorder.errors, {"Input/output error"}))
                << "a failed " << sick.first_failed_call << " on " << sick.first_failed_path << " was not told";
        else
            EXPECT_THAT(recorder.errors, SizeIs(c.messages_when_sound));
        if (kind == fault_kind::once) {
            EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty()) << "after a failed " << sick.first_failed_call;
            for (size_t i = c.plan_copy_lost ? 1 : 0; i < catalogue->files.size(); ++i) {
                // A new shadow copy that failed (its copy, or its rename
                // into place) leaves the version it followed, and none: the
                // next Refresh takes it.
                const monitored_file& record = catalogue->files[i];
                if (sick.first_failed_call == "copy_new_file" && sick.first_failed_path == record.path)
                    continue;
                if (sick.first_failed_call == "rename_no_replace" && is_temp_name(sick.first_failed_path) &&
                    fs::path(sick.first_failed_path).parent_path() == record.version_folder)
                    continue;
                EXPECT_TRUE(fs::exists(record.shadow_copy))
                    << "after a failed " << sick.first_failed_call << " on " << sick.first_failed_path;
            }
        }

        // The user refreshes again; the disk is sound now. A shadow copy
        // lost on the way is taken afresh, with a word; nothing else is said.
        recorder.errors.clear();
        refresh();
        for (const std::string& message : recorder.errors)
            EXPECT_NE(message.find("hidden copy"), std::string::npos) << message;
        expect_every_version_once("the next Refresh, after a failed " + sick.first_failed_call);

        // The program starts again: the store loads and nothing needs doing.
        recorder.errors.clear();
        stored_list loaded;
        ASSERT_NO_THROW(loaded = restart());
        EXPECT_EQ(loaded, list_of(*catalogue));
        ASSERT_THAT(loaded, SizeIs(3));
        refresh();
        EXPECT_THAT(recorder.errors, IsEmpty());
        expect_every_version_once("a restart");
    }

    void expect_every_version_once(const std::string& when)
    {
        SCOPED_TRACE(when);
        std::multiset<std::string> found;
        for (const auto& each : lasting_files({versions_folder}))
            found.insert(each.second);
        EXPECT_EQ(found, expected);
        EXPECT_THAT(temporaries_in_versions_folder(), IsEmpty());
        for (const monitored_file& record : catalogue->files) {
            std::vector<std::int32_t> numbers;
            for (fs::recursive_directory_iterator it(record.version_folder), end; it != end; ++it) {
                std::int32_t number = 0;
                if (read_version_number(it->path().string(), number))
                    numbers.push_back(number);
            }
            std::sort(numbers.begin(), numbers.end());
            std::vector<std::int32_t> one_to_count(static_cast<size_t>(std::max(record.version_count, 0)));
            std::iota(one_to_count.begin(), one_to_count.end(), 1);
            EXPECT_EQ(numbers, one_to_count) << record.version_folder;
            EXPECT_EQ(read_bytes(record.shadow_copy), read_bytes(record.path)) << record.shadow_copy;
        }
        EXPECT_EQ(read_bytes(file_path_db), format_paths(catalogue->files));
        EXPECT_EQ(read_bytes(total_versions_db), format_counts(catalogue->files));
    }

    std::multiset<std::string> expected;  // the content of every version, once each
};

const refresh_case refresh_cases[] = {
    {"a_capture", true, {}, false, false, 0},
    {"a_repair_across_version_10", false, {2, 5}, false, false, 0},
    {"a_repair_then_a_capture_in_one_folder", false, {5}, true, false, 0},
    {"a_lost_shadow_copy_taken_afresh", false, {}, false, true, 1},
};

}  // namespace

TEST_P(every_step_of_refresh, fails_once)
{
    fail_each_call_in_turn(
        fault_kind::once, [this] { refresh(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    // The save is skipped when no count changed: the store already holds it.
    EXPECT_GE(runs, 10) << "a Refresh of three files makes at least ten disk calls";
}

TEST_P(every_step_of_refresh, fails_from_then_on)
{
    fail_each_call_in_turn(
        fault_kind::from_then_on, [this] { refresh(); },
        [this](fault_kind kind, const failing_disk& sick) { check(kind, sick); });
    EXPECT_GE(runs, 10);
}

INSTANTIATE_TEST_SUITE_P(every_step, every_step_of_refresh, ::testing::ValuesIn(refresh_cases),
                         [](const ::testing::TestParamInfo<refresh_case>& info) { return info.param.name; });
