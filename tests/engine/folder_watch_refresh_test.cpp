// Refresh skips a version folder the system told no change of. These tests
// change folders in ways a look at their times would also catch, but with
// the watch no such look is made: a change the watch failed to tell would
// leave the count wrong. They hold on either system.
#include "folder_watch_fixture.h"

#include <functional>
#include <string>

namespace {

// Puts a copy of `folder` in its place, without `left_out`.
void swap_for_copy_without(const fs::path& folder, const fs::path& left_out, const fs::path& root)
{
    fs::path copy = root / "swapped in";
    fs::copy(folder, copy, fs::copy_options::recursive);
    fs::remove(copy / fs::relative(left_out, folder));
    fs::rename(folder, root / ("swapped out of " + folder.filename().string()));
    fs::rename(copy, folder);
}

TEST_F(folder_watch_test, every_kind_of_change_is_told_and_seen_at_the_next_refresh)
{
    const struct {
        const char* what;
        std::function<void(const monitored_file&, const fs::path& root)> change;
        std::int32_t count_after;
    } cases[] = {
        {"a version deleted",
         [](const monitored_file& r, const fs::path&) { fs::remove(version_file_path(r, 2)); }, 3},
        {"a version deleted in a sub-folder",
         [](const monitored_file& r, const fs::path&) {
             fs::remove(r.version_folder / "sub" / (r.path.stem().string() + " (Version no.4) .txt"));
         },
         3},
        {"a sub-folder added with a version",
         [](const monitored_file& r, const fs::path&) {
             put(r.version_folder / "more" / "new" / (r.path.stem().string() + " (Version no.9) .txt"), "by hand");
         },
         5},
        {"the version folder swapped for a copy without version 1",
         [](const monitored_file& r, const fs::path& root) {
             fs::path copy = root / "copy";
             fs::create_directories(copy);
             fs::copy(r.version_folder, copy / "folder", fs::copy_options::recursive);
             fs::remove(copy / "folder" / version_file_path(r, 1).filename());
             fs::rename(r.version_folder, copy / "old");
             fs::rename(copy / "folder", r.version_folder);
         },
         3},
        {"the folder of all version folders swapped for a copy without version 3",
         [](const monitored_file& r, const fs::path& root) {
             swap_for_copy_without(r.version_folder.parent_path(), version_file_path(r, 3), root);
         },
         3},
        {"the folder above that swapped for a copy without version 2",
         [](const monitored_file& r, const fs::path& root) {
             swap_for_copy_without(r.version_folder.parent_path().parent_path(), version_file_path(r, 2), root);
         },
         3},
    };
    int case_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitored_file& record = watched("plan" + std::to_string(++case_number) + ".txt");
        refresh_without_looking();

        c.change(record, root);
        refresh(*catalogue);
        EXPECT_EQ(catalogue->files.back().version_count, c.count_after);

        clock.saw_changes_below(catalogue->files.back().version_folder);
        clock.now += 10'000'000'000;
        refresh(*catalogue);  // listed again, and watched again
        refresh_without_looking();
    }
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

// The clock set back by more than the racy window while a folder is
// listed: a version removed meanwhile leaves the folder with times from
// before the listing began, by the clock as it ran then. Whether the
// folder is watched or only stamped, the next Refresh sees the removal.
TEST_F(folder_watch_test, a_change_made_while_the_clock_is_set_back_during_a_listing_is_seen)
{
    for (bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watched" : "stamped");
        catalogue.reset();
        clock.watching = watching;
        start_catalogue();
        std::string name = watching ? "watched.txt" : "stamped.txt";
        monitored_file& record = watch(name, 3);
        clock.now += 10'000'000'000;
        fs::path folder = record.version_folder;
        fs::path removed = version_file_path(record, 2);
        clock.during_listing = [&](const fs::path& listed) {
            if (listed != folder || !fs::exists(removed))
                return;
            fs::remove(removed);
            clock.now -= 3'000'000'000;
        };
        refresh(*catalogue);
        EXPECT_EQ(catalogue->files.back().version_count, 3);  // as the listing found it

        refresh(*catalogue);
        EXPECT_EQ(catalogue->files.back().version_count, 2);
        EXPECT_EQ(versions_of(catalogue->files.back()), contents(name, {1, 3}));
        clock.during_listing = nullptr;
    }
    EXPECT_THAT(recorder.errors, ::testing::IsEmpty());
}

}  // namespace
