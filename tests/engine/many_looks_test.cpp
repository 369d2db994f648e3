// Refresh looks at every file through folders it keeps open for one pass;
// what it sees must be what a look at the whole path sees.
#include "disk.h"
#include "fixture.h"
#include "version_engine.h"

namespace {

class many_looks_test : public engine_test {};

TEST_F(many_looks_test, looks_in_a_kept_folder_match_whole_path_looks_and_name_the_whole_path)
{
    fs::path first = make_file("docs/first.txt", "1");
    fs::path second = make_file("docs/second.txt", "2");
    set_write_time(first, 1'000'000);
    set_write_time(second, 2'000'000);
    fs::path missing = user_folder / "docs" / "missing.txt";

    many_looks looks;
    // Two looks in a row in one folder: the second one goes through it.
    EXPECT_EQ(disk().last_write_time(first), 1'000'000);
    EXPECT_EQ(disk().last_write_time(second), 2'000'000);
    EXPECT_EQ(disk().stamp(second), disk().stamp(second));
    EXPECT_EQ(disk().stamp(user_folder / "docs").modified_ns, disk().stamp(user_folder / "docs").modified_ns);
    try {
        disk().last_write_time(missing);
        ADD_FAILURE() << "a missing file was looked at";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), missing);
    }
}

// A start takes turns between a monitored file's folder and the versions
// folder, and copies into folders below the latter.
TEST_F(many_looks_test, looks_taking_turns_between_folders_and_below_them_match_whole_path_looks)
{
    fs::path first = make_file("docs/first.txt", "1");
    fs::path second = make_file("docs/second.txt", "22");
    set_write_time(first, 1'000'000);
    set_write_time(second, 2'000'000);
    fs::path store = root / "store";
    fs::create_directories(store / "first");
    fs::create_directories(store / "second");

    many_looks looks;
    for (const fs::path& file : {first, second}) {
        fs::path folder = store / file.stem();
        EXPECT_EQ(disk().last_write_time(file), file == first ? 1'000'000 : 2'000'000);
        EXPECT_EQ(disk().symlink_status(folder).type(), fs::directory_file);
        EXPECT_EQ(disk().symlink_status(store / "missing").type(), fs::file_not_found);
        EXPECT_EQ(disk().symlink_status(file / "below a file").type(), fs::file_not_found);
        disk().copy_new_file(file, folder / "copy");
        EXPECT_EQ(disk().symlink_status(folder / "copy").type(), fs::regular_file);
    }
    EXPECT_EQ(read_bytes(store / "first" / "copy"), "1");
    EXPECT_EQ(read_bytes(store / "second" / "copy"), "22");
    EXPECT_EQ(disk().last_write_time(fs::path(user_folder.string() + "/docs//second.txt")), 2'000'000);

    // Failures name the whole paths, as looks at them whole would.
    for (const fs::path& to : {store / "first" / "copy", store / "missing" / "copy"}) {
        try {
            disk().copy_new_file(second, to);
            ADD_FAILURE() << "copied to " << to;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.path1(), to);
        }
    }
    EXPECT_EQ(read_bytes(store / "first" / "copy"), "1");
}

TEST_F(many_looks_test, a_folder_replaced_between_runs_of_looks_is_seen_anew)
{
    fs::path file = make_file("docs/file.txt", "old");
    set_write_time(file, 1'000'000);
    {
        many_looks looks;
        EXPECT_EQ(disk().last_write_time(file), 1'000'000);
        EXPECT_EQ(disk().last_write_time(file), 1'000'000);  // through the kept folder
    }
    // The user renames the folder and makes another of the same name.
    fs::rename(user_folder / "docs", user_folder / "old docs");
    make_file("docs/file.txt", "new");
    set_write_time(file, 3'000'000);

    many_looks looks;
    EXPECT_EQ(disk().last_write_time(file), 3'000'000);
    EXPECT_EQ(disk().last_write_time(file), 3'000'000);
}

// A folder replaced while a Refresh keeps it open: moved aside, a copy put
// in its place, the old one deleted. Every file is still at its path, so a
// "not found" through the folder kept open is no reason to drop a record.
TEST_F(many_looks_test, a_folder_replaced_during_a_refresh_loses_no_record)
{
    start_catalogue();
    const int count = 6;
    for (int n = 1; n <= count; ++n) {
        fs::path file = make_file("docs/file" + std::to_string(n) + ".txt", "text " + std::to_string(n));
        set_write_time(file, 1'000'000 + n);
        catalogue->add_file(file);
    }
    // Replaces the folder just before the walk's third look in it: the
    // second look has opened it to look from.
    struct replacing_disk : file_system {
        fs::path folder;
        int looks = 0;
        std::int32_t last_write_time(const fs::path& path) override
        {
            if (path.parent_path() == folder && ++looks == 3)
                replace();
            return file_system::last_write_time(path);
        }
        void replace()
        {
            fs::path aside = folder.string() + " (old)";
            fs::rename(folder, aside);
            fs::create_directory(folder);
            for (fs::directory_iterator it(aside), end; it != end; ++it) {
                fs::path copy = folder / it->path().filename();
                fs::copy_file(it->path(), copy);
                fs::last_write_time(copy, fs::last_write_time(it->path()));
            }
            fs::remove_all(aside);
        }
    } replacing;
    replacing.folder = user_folder / "docs";

    set_disk(&replacing);
    refresh(*catalogue);
    set_disk(nullptr);

    EXPECT_GE(replacing.looks, count);
    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors.front();
    EXPECT_EQ(catalogue->files.size(), static_cast<size_t>(count));
}

}  // namespace
