// Refresh, Add File and the store meet symbolic links, named pipes and
// devices where they expect their own folders and regular files: nothing
// outside the versions folder is entered, renamed, removed or written, and
// nothing blocks.
//
// Built on Linux only: the cases are made with symlink(), mkfifo() and
// /dev/zero, which a Windows build does not have in this form.
#include "disk.h"
#include "hooked_disk.h"
#include "messages.h"
#include "program_paths.h"
#include "version_engine.h"
#include "version_names.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// What an entry is, told without opening it: a pipe is never read, a link
// never followed.
std::string describe_entry(const fs::path& entry)
{
    struct stat info;
    if (::lstat(entry.c_str(), &info) != 0)
        return "gone";
    std::string mode = " mode " + std::to_string(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode))
        return "link to " + fs::read_symlink(entry).string();
    if (S_ISFIFO(info.st_mode))
        return "pipe" + mode;
    if (S_ISDIR(info.st_mode))
        return "folder" + mode;
    return read_bytes(entry) + mode;
}

// Every entry below `folder` (links not followed), with what it is.
std::map<std::string, std::string> entries_below(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        entries[it->path().string()] = describe_entry(it->path());
    return entries;
}

void make_fifo(const fs::path& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void make_link(const fs::path& target, const fs::path& link)
{
    fs::create_symlink(target, link);
}

}  // namespace

// A test that blocks on a pipe fails by the alarm instead of hanging the run.
class links_and_fifos_test : public version_test {
protected:
    void SetUp() override
    {
        version_test::SetUp();
        ::alarm(60);
        elsewhere = root / "Pictures";
        fs::create_directories(elsewhere);
        for (const char* name : {"Holiday (1).jpg", "Holiday (3).jpg", "Holiday (5).jpg", "plan (Version no.2) .txt",
                                 "secret.txt"})
            write_bytes(elsewhere / name, std::string("photo ") + name);
    }
    void TearDown() override
    {
        ::alarm(0);
        version_test::TearDown();
    }

    fs::path elsewhere;  // the user's own folder, outside the versions folder
};

TEST_F(links_and_fifos_test, a_version_folder_that_is_a_link_is_never_entered)
{
    monitored_file& record = watch("plan.txt", 2, "plan before");
    fs::path real_folder = root / "moved plan";
    fs::rename(record.version_folder, real_folder);
    make_link(elsewhere, record.version_folder);
    change(record, "plan after");
    write_bytes(elsewhere / "plan.~", "the user's own");
    auto outside = entries_below(elsewhere);
    auto versions = entries_below(real_folder);

    refresh(*catalogue);

    EXPECT_EQ(entries_below(elsewhere), outside);
    EXPECT_EQ(entries_below(real_folder), versions);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(record.path.string()), HasSubstr(record.version_folder.string()),
                                          HasSubstr("is a link, not a folder")));
    ASSERT_EQ(catalogue->files.size(), 1u);  // skipped, not dropped
    EXPECT_EQ(record.version_count, 2);
    EXPECT_EQ(read_bytes(total_versions_db), "2");

    // Nor does the exit delete a file of the shadow copy's name there.
    std::vector<monitored_file> records = catalogue->files;
    catalogue.reset();
    EXPECT_EQ(entries_below(elsewhere), outside);

    // A folder again: the change waiting since is captured.
    start_catalogue();
    catalogue->files = records;
    fs::remove(records[0].version_folder);
    fs::rename(real_folder, records[0].version_folder);
    refresh(*catalogue);
    EXPECT_THAT(versions_of(catalogue->files[0]), ElementsAre("plan.txt v1", "plan.txt v2", "plan before"));
}

// The folder is swapped for a link after its look and before its listing.
TEST_F(links_and_fifos_test, a_version_folder_swapped_for_a_link_before_its_listing_is_never_written_through)
{
    monitored_file& record = watch("plan.txt", 2, "plan before");
    change(record, "plan after");
    fs::path real_folder = root / "moved plan";
    struct swapping_disk : file_system {
        std::function<void()> swap;
        folder_listing list_folder(const fs::path& folder) override
        {
            if (swap)
                std::exchange(swap, nullptr)();
            return file_system::list_folder(folder);
        }
    } swapping;
    swapping.swap = [&] {
        fs::rename(record.version_folder, real_folder);
        make_link(elsewhere, record.version_folder);
    };
    auto outside = entries_below(elsewhere);
    set_disk(&swapping);
    refresh(*catalogue);
    set_disk(nullptr);

    EXPECT_EQ(entries_below(elsewhere), outside);
    EXPECT_EQ(record.version_count, 2);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(record.version_folder.string()), HasSubstr("is a link")));
}

namespace {

// At the k-th call of the disk, the version folder that call is about moves
// out of the versions folder and a link to it takes its place (a folder not
// made yet is made outside first). Whatever that call or any later one
// wrote through the link would land in the moved folder, which is kept as
// it was at the swap to compare with.
class swapping_disk final : public hooked_disk {
public:
    swapping_disk(int k, fs::path versions, fs::path outside)
        : k_(k), versions_(std::move(versions)), outside_(std::move(outside))
    {
    }

    void before(const char*, const fs::path& path, const fs::path& to) override
    {
        if (++calls != k_)
            return;
        for (const fs::path& each : {path, to}) {
            fs::path folder = version_folder_of(each);
            if (!folder.empty()) {
                swap(folder);
                return;
            }
        }
    }

    int calls = 0;
    bool swapped = false;
    std::map<std::string, std::string> at_swap;  // what lay outside just after

private:
    fs::path version_folder_of(const fs::path& path) const
    {
        const std::string& text = path.string();
        const std::string& versions = versions_.string();
        if (text.size() <= versions.size() + 1 || text.compare(0, versions.size(), versions) != 0 ||
            text[versions.size()] != '/')
            return {};
        return fs::path(text.substr(0, text.find('/', versions.size() + 1)));
    }

    void swap(const fs::path& folder)
    {
        fs::path target = outside_ / folder.filename();
        struct stat info;
        if (::lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return;
            fs::rename(folder, target);
        } else {
            fs::create_directories(target);
        }
        make_link(target, folder);
        swapped = true;
        at_swap = entries_below(outside_);
    }

    int k_;
    fs::path versions_;
    fs::path outside_;
};

}  // namespace

// The swap at every step of a Refresh (a capture, a folder made again, a
// renumbering), of Add File and of a start: nothing that lies outside the
// versions folder changes, during the operation or at the exit after it.
TEST_F(links_and_fifos_test, a_version_folder_swapped_for_a_link_at_any_step_is_never_written_through)
{
    fs::path outside = root / "outside";
    auto fresh_world = [&] {
        catalogue.reset();
        for (const fs::path& folder : {versions_folder, outside, user_folder})
            fs::remove_all(folder);
        fs::create_directories(user_folder);
        fs::create_directories(outside);
        recorder.errors.clear();
    };
    auto refresh_world = [&] {
        fresh_world();
        change(watch("plan.txt", 2, "plan before"), "plan after");
        fs::remove_all(watch("notes.txt", 1, "notes").version_folder);
        fs::remove(version_file_path(watch("todo.txt", 3, "todo"), 2));
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> run;
    } operations[] = {
        {"Refresh", refresh_world, [&] { refresh(*catalogue); }},
        {"Add File",
         [&] {
             fresh_world();
             watch("notes.txt", 1, "notes");
             make_file("plan.txt", "plan");
         },
         [&] { catalogue->add_file(user_folder / "plan.txt"); }},
        {"a start",
         [&] {
             refresh_world();
             ASSERT_TRUE(save_catalogue(catalogue->files));
             catalogue.reset();
             start_catalogue();
         },
         [&] { load_catalogue(*catalogue); }},
    };
    for (const auto& operation : operations) {
        const bool failed_before = ::testing::Test::HasFailure();
        int swaps = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(operation.name) + ", swapped at call " + std::to_string(k));
            operation.prepare();
            swapping_disk swapping(k, versions_folder, outside);
            {
                scoped_disk in_use(swapping);
                try {
                    operation.run();
                } catch (const fs::filesystem_error&) {
                    // Add File refuses the link; what matters is what it left.
                }
                if (swapping.swapped)
                    EXPECT_EQ(entries_below(outside), swapping.at_swap);
                catalogue.reset();
            }
            if (swapping.swapped)
                EXPECT_EQ(entries_below(outside), swapping.at_swap) << "at the exit";
            swaps += swapping.swapped;
            // One failing step is enough to show; the next operation goes on.
            if (swapping.calls < k || (::testing::Test::HasFailure() && !failed_before))
                break;
        }
        EXPECT_GE(swaps, 5) << operation.name;
    }
}

TEST_F(links_and_fifos_test, a_versions_folder_that_is_a_link_the_user_chose_is_used)
{
    // The versions folder on another drive, reached through a link.
    fs::path other_drive = root / "other drive" / "Orlendax";
    fs::create_directories(other_drive);
    fs::remove_all(versions_folder);
    make_link(other_drive, versions_folder);
    monitored_file& record = watch("plan.txt", 0, "plan before");
    change(record, "plan after");

    refresh(*catalogue);

    EXPECT_THAT(recorder.errors, IsEmpty());
    EXPECT_EQ(read_bytes(other_drive / "plan" / "plan (Version no.1) .txt"), "plan before");
}

TEST_F(links_and_fifos_test, add_file_never_writes_through_a_linked_version_folder)
{
    start_catalogue();
    make_link(elsewhere, versions_folder / "plan");
    auto outside = entries_below(elsewhere);

    try {
        catalogue->add_file(make_file("plan.txt", "plan"));
        ADD_FAILURE() << "a link was taken for the version folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_THAT(describe_failure("Could not monitor", error), HasSubstr("is a link, not a folder"));
    }

    EXPECT_EQ(entries_below(elsewhere), outside);
    EXPECT_THAT(catalogue->files, IsEmpty());
}

// A start looks at thousands of version folders in a row, through the
// versions folder it keeps open: a link among them is still seen as one.
TEST_F(links_and_fifos_test, a_start_never_copies_through_a_linked_version_folder)
{
    start_catalogue();
    for (const char* name : {"notes.txt", "plan.txt", "todo.txt"})
        catalogue->add_file(make_file(name, std::string("text of ") + name));
    ASSERT_TRUE(save_catalogue(catalogue->files));
    catalogue.reset();
    fs::remove_all(versions_folder / "plan");
    make_link(elsewhere, versions_folder / "plan");
    auto outside = entries_below(elsewhere);

    start_catalogue();
    load_catalogue(*catalogue);

    EXPECT_EQ(entries_below(elsewhere), outside);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(versions_folder.string() + "/plan"),
                                          HasSubstr("is a link, not a folder"), HasSubstr("stays in the monitored list")));
    ASSERT_EQ(catalogue->files.size(), 3u);
    EXPECT_TRUE(catalogue->files[1].shadow_copy_unproven);
    EXPECT_EQ(read_bytes(catalogue->files[0].shadow_copy), "text of notes.txt");
    EXPECT_EQ(read_bytes(catalogue->files[2].shadow_copy), "text of todo.txt");
}

TEST_F(links_and_fifos_test, links_inside_a_version_folder_are_renumbered_as_entries_never_followed)
{
    // Version 2 deleted: the repair renumbers, and meets a linked sub-folder
    // and a link named like a version on its way.
    monitored_file& record = watch("plan.txt", 4, "plan now");
    fs::remove(version_file_path(record, 2));
    make_link(elsewhere, record.version_folder / "sub");
    make_link(elsewhere / "secret.txt", record.version_folder / "plan (Version no.9) .txt");
    auto outside = entries_below(elsewhere);

    refresh(*catalogue);

    EXPECT_EQ(entries_below(elsewhere), outside);
    EXPECT_THAT(recorder.errors, IsEmpty());
    // Two links counted as files by hand: versions 1, 3, 4 and the link
    // become 1 to 4, the sub-folder link keeps its name.
    EXPECT_EQ(record.version_count, 5);
    EXPECT_EQ(describe_entry(version_file_path(record, 4)), "link to " + (elsewhere / "secret.txt").string());
    EXPECT_EQ(describe_entry(record.version_folder / "sub"), "link to " + elsewhere.string());
}

TEST_F(links_and_fifos_test, a_shadow_copy_that_is_no_regular_file_is_never_kept_as_a_version)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& shadow, const fs::path& elsewhere)> put_in_place;
        bool renewed;  // a folder may hold the user's files: it stays, and the record waits
    } cases[] = {
        {"a link to another file", [](const fs::path& s, const fs::path& e) { make_link(e / "secret.txt", s); }, true},
        {"a dangling link", [](const fs::path& s, const fs::path& e) { make_link(e / "nothing here", s); }, true},
        {"a pipe", [](const fs::path& s, const fs::path&) { make_fifo(s); }, true},
        {"a folder", [](const fs::path& s, const fs::path&) { put(s / "mine.txt", "mine"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue.reset();
        fs::remove_all(versions_folder);
        recorder.errors.clear();
        monitored_file& record = watch("notes.txt", 2, "notes before");
        fs::remove(record.shadow_copy);
        c.put_in_place(record.shadow_copy, elsewhere);
        change(record, "notes after");
        auto outside = entries_below(elsewhere);
        std::string in_place = describe_entry(record.shadow_copy);

        refresh(*catalogue);

        EXPECT_EQ(entries_below(elsewhere), outside);
        EXPECT_EQ(record.version_count, 2);
        EXPECT_EQ(describe_entry(version_file_path(record, 3)), "gone");
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(record.shadow_copy.string()), HasSubstr("not a regular file")));
        if (c.renewed) {
            EXPECT_EQ(read_bytes(record.shadow_copy), "notes after");
        } else {
            EXPECT_EQ(describe_entry(record.shadow_copy), in_place);
            EXPECT_EQ(read_bytes(record.shadow_copy / "mine.txt"), "mine");
        }
    }
}

TEST_F(links_and_fifos_test, a_monitored_file_that_is_a_pipe_or_device_never_blocks_a_refresh)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> put_in_place;
    } cases[] = {
        {"a pipe", [](const fs::path& f) { make_fifo(f); }},
        {"a link to a device that never ends", [](const fs::path& f) { make_link("/dev/zero", f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue.reset();
        fs::remove_all(versions_folder);
        recorder.errors.clear();
        watch("feed.txt", 1, "feed before");
        watch("other.txt", 0, "other before");
        const monitored_file& record = catalogue->files[0];
        change(catalogue->files[1], "other after");
        fs::remove(record.path);
        c.put_in_place(record.path);
        auto versions = entries_below(record.version_folder);

        refresh(*catalogue);

        // The state before the file became a pipe is kept as version 2;
        // nothing is read from the pipe.
        auto previous = versions.find(record.shadow_copy.string());
        ASSERT_NE(previous, versions.end());
        versions[version_file_path(record, 2).string()] = previous->second;
        versions.erase(previous);
        EXPECT_EQ(entries_below(record.version_folder), versions);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(record.path.string()), HasSubstr("not a regular file")));
        EXPECT_THAT(versions_of(catalogue->files[1]), ElementsAre("other before"));
        fs::remove(record.path);
    }
}

TEST_F(links_and_fifos_test, store_files_that_are_pipes_or_links_never_block_and_are_never_written_through)
{
    fs::create_directories(data_folder);

    // Start-up is told why, with the system's reason, instead of hanging.
    make_fifo(homefolder_db);
    try {
        read_home_folder();
        ADD_FAILURE() << "a pipe in place of homefolder.db was read";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), AllOf(HasSubstr(homefolder_db.string()), HasSubstr("not a regular file")));
    }
    fs::remove(homefolder_db);

    home_folder = versions_folder;
    start_catalogue();
    make_fifo(file_path_db);
    load_catalogue(*catalogue);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_THAT(recorder.errors[0], AllOf(HasSubstr(file_path_db.string()), HasSubstr("not a regular file")));
    fs::remove(file_path_db);
    write_bytes(file_path_db, "");
    load_catalogue(*catalogue);  // readable again: the list may be saved over
    recorder.errors.clear();

    // A pending file of a save, put in place as a pipe with no reader, or as
    // a link to the user's file: the save fails, nothing outside changes,
    // and the next save goes through.
    catalogue->add_file(make_file("plan.txt", "plan"));
    for (const auto& put_in_place : std::vector<std::function<void(const fs::path&)>>{
             [](const fs::path& p) { make_fifo(p); },
             [&](const fs::path& p) { make_link(elsewhere / "secret.txt", p); }}) {
        recorder.errors.clear();
        ++catalogue->files[0].version_count;  // something new to save
        put_in_place(data_folder / "file_path.db.new");
        auto outside = entries_below(elsewhere);
        EXPECT_FALSE(save_catalogue(catalogue->files));
        EXPECT_EQ(entries_below(elsewhere), outside);
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_THAT(recorder.errors[0], HasSubstr("file_path.db.new"));
        EXPECT_TRUE(save_catalogue(catalogue->files));
        EXPECT_EQ(read_bytes(file_path_db), (user_folder / "plan.txt").string());
    }
}

// The user deletes, adds and replaces entries at random between Refreshes:
// version files, links and pipes named like versions, the shadow copy
// replaced by a link or a pipe, the whole version folder by a link to a
// folder of photos. After every Refresh nothing outside the versions folder
// has changed, every version's content (or the entry added by hand) is
// there exactly once, numbered 1 to the count, and the shadow copy is a
// regular file again.
TEST_F(links_and_fifos_test, random_disturbance_with_links_and_pipes_never_leaves_the_versions_folder)
{
    make_link(elsewhere / "secret.txt", elsewhere / "link to secret");
    make_fifo(elsewhere / "a pipe");
    // Everything but the versions folder and the data home (saves change it).
    auto outside_now = [&] {
        auto entries = entries_below(root);
        for (auto it = entries.begin(); it != entries.end();) {
            fs::path path(it->first);
            bool ours = path.string().rfind(versions_folder.string(), 0) == 0 ||
                        path.string().rfind(data_folder.parent_path().string(), 0) == 0;
            it = ours ? entries.erase(it) : std::next(it);
        }
        return entries;
    };

    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

        std::string name = "data" + std::to_string(seed) + ".txt";
        monitored_file& record = watch(name, 12, "state 0");
        const size_t index = catalogue->files.size() - 1;
        std::multiset<std::string> expected;
        for (int k = 1; k <= 12; ++k)
            expected.insert(describe_entry(version_file_path(record, k)));
        std::string shadow_content = "state 0";

        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            monitored_file& r = catalogue->files.at(index);
            recorder.errors.clear();
            std::vector<std::string> expected_messages;
            fs::path aside = root / "aside";

            bool folder_linked = pick(0, 4) == 0;
            if (folder_linked) {
                // Nothing else this round: the record waits until it is a folder again.
                fs::rename(r.version_folder, aside);
                make_link(elsewhere, r.version_folder);
                expected_messages.push_back("is a link, not a folder");
            } else {
                auto present = entries_below(r.version_folder);
                present.erase(r.shadow_copy.string());
                for (auto it = present.begin(); it != present.end();)
                    it = it->second.rfind("folder", 0) == 0 ? present.erase(it) : std::next(it);

                int deletions = pick(0, std::min<int>(3, static_cast<int>(present.size())));
                int additions = pick(0, 3);
                if (additions == deletions)
                    ++additions;  // a count that fits is not repaired, by design
                delete_versions_and_add_strays(r, present, expected, deletions, additions, stray_names{1, 30, ""}, pick,
                                               [&](const fs::path& file, int n) {
                                                   switch (pick(0, 3)) {
                                                   case 0: make_link(elsewhere / "secret.txt", file); break;
                                                   case 1: make_link(elsewhere / "Holiday (3).jpg", file); break;
                                                   case 2: make_fifo(file); break;
                                                   default:
                                                       write_bytes(file, "seed " + std::to_string(seed) + " round " +
                                                                             std::to_string(round) + " added " +
                                                                             std::to_string(n));
                                                   }
                                                   return describe_entry(file);
                                               });
                bool changed = pick(0, 1) == 1;
                if (changed) {
                    expected.insert(describe_entry(r.shadow_copy));
                    shadow_content = "state " + std::to_string(round);
                    change(r, shadow_content);
                }
                if (pick(0, 3) == 0) {
                    // The previous content is gone with the shadow copy; the
                    // file as it is now is the new starting point.
                    if (changed)
                        expected.erase(expected.find(describe_entry(r.shadow_copy)));
                    fs::remove(r.shadow_copy);
                    if (pick(0, 1) == 0)
                        make_link(elsewhere / "secret.txt", r.shadow_copy);
                    else
                        make_fifo(r.shadow_copy);
                    expected_messages.push_back("not a regular file");
                }
            }
            auto outside = outside_now();

            refresh(*catalogue);

            ASSERT_EQ(outside_now(), outside);
            ASSERT_EQ(recorder.errors.size(), expected_messages.size());
            for (size_t m = 0; m < expected_messages.size(); ++m)
                EXPECT_THAT(recorder.errors[m], HasSubstr(expected_messages[m]));
            if (folder_linked) {
                fs::remove(r.version_folder);
                fs::rename(aside, r.version_folder);
                continue;
            }

            auto after = entries_below(r.version_folder);
            ASSERT_EQ(after[r.shadow_copy.string()], describe_entry(r.path)) << "the shadow copy";
            ASSERT_EQ(read_bytes(r.shadow_copy), shadow_content);
            after.erase(r.shadow_copy.string());
            std::multiset<std::string> found;
            std::vector<std::int32_t> numbers;
            for (const auto& [path, what] : after) {
                if (what.rfind("folder", 0) == 0)
                    continue;
                found.insert(what);
                std::int32_t number = 0;
                ASSERT_TRUE(read_version_number(path, number)) << path;
                numbers.push_back(number);
            }
            ASSERT_EQ(found, expected);
            std::sort(numbers.begin(), numbers.end());
            std::vector<std::int32_t> one_to_count(static_cast<size_t>(r.version_count));
            std::iota(one_to_count.begin(), one_to_count.end(), 1);
            ASSERT_EQ(numbers, one_to_count);
        }
    }
}
