#include "fault_mounts.h"
#include "fixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

monitored_file record_of(const fs::path& path, std::int32_t versions)
{
    monitored_file record(fs::path("/"));  // any existing path gives a time
    record.path = path;
    record.version_count = versions;
    return record;
}

}  // namespace

TEST(store_formats, home_folder_is_quoted_with_ampersand_as_escape)
{
    EXPECT_EQ(format_home_folder("/backup/Orlendax"), "\"/backup/Orlendax\"");
    EXPECT_EQ(format_home_folder("/R&D/Orlendax"), "\"/R&&D/Orlendax\"");
    EXPECT_EQ(format_home_folder("/say \"hi\"/Orlendax"), "\"/say &\"hi&\"/Orlendax\"");
}

TEST(store_formats, home_folder_reads_back_every_form)
{
    struct {
        std::string stored;
        std::string expected;
    } cases[] = {
        {"\"/backup/Orlendax\"", "/backup/Orlendax"},
        {"\"/R&&D/Orlendax\"", "/R&D/Orlendax"},
        {"\"/my files/Orlendax\"", "/my files/Orlendax"},
        {"  \"/lead/space\"", "/lead/space"},
        {"/bare path/Orlendax", "/bare"},  // unquoted: up to the first white space
        {"\"/unterminated", "/unterminated"},
        {"", ""},
        {"   \n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_home_folder(c.stored).string(), c.expected) << c.stored;
}

TEST(store_formats, worked_example_byte_for_byte)
{
    std::vector<monitored_file> records{record_of("/docs/plan.txt", 3), record_of("/work/budget.xls", 12)};
    EXPECT_EQ(format_paths(records), "/docs/plan.txt\n/work/budget.xls");
    EXPECT_EQ(format_counts(records), "3\n12");

    std::vector<monitored_file> one{record_of("/a b/R&D notes.txt", 0)};
    EXPECT_EQ(format_paths(one), "/a b/R&D notes.txt");
    EXPECT_EQ(format_counts(one), "0");

    EXPECT_EQ(format_paths({}), "");
    EXPECT_EQ(format_counts({}), "");
}

TEST(store_formats, lines_split_on_lf_and_crlf)
{
    EXPECT_THAT(split_lines("a\nb"), ElementsAre("a", "b"));
    EXPECT_THAT(split_lines("a\r\nb"), ElementsAre("a", "b"));
    EXPECT_THAT(split_lines("a\r\nb\r\n"), ElementsAre("a", "b", ""));
    EXPECT_THAT(split_lines(""), IsEmpty());
    EXPECT_THAT(split_lines("only"), ElementsAre("only"));
}

TEST(store_formats, counts_convert_strictly)
{
    struct {
        std::string line;
        bool accepted;
        std::int32_t value;
    } cases[] = {
        {"5", true, 5},     {"+5", true, 5},   {"-1", true, -1},           {"007", true, 7},
        {"2147483647", true, 2147483647},      {"-2147483648", true, -2147483647 - 1},
        {" 5", false, 0},   {"5 ", false, 0},  {"", false, 0},             {"2147483648", false, 0},
        {"5a", false, 0},   {"0x5", false, 0}, {"+", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(parse_count(c.line, value), c.accepted) << '"' << c.line << '"';
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

namespace {

using store_test = engine_test;

void expect_store(const std::string& paths, const std::string& counts)
{
    EXPECT_EQ(read_bytes(file_path_db), paths);
    EXPECT_EQ(read_bytes(total_versions_db), counts);
}

size_t entries_in(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

void write_store(const std::string& paths, const std::string& counts)
{
    fs::create_directories(data_folder);
    write_bytes(file_path_db, paths);
    write_bytes(total_versions_db, counts);
}

}  // namespace

TEST_F(store_test, home_folder_round_trips_and_creates_the_data_folder)
{
    for (fs::path chosen : {root / "R&D" / "Orlendax", root / "my files" / "Orlendax", root / "say \"hi\"" / "Orlendax"}) {
        home_folder = chosen;
        write_home_folder();
        EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(chosen));
        home_folder.clear();
        read_home_folder();
        EXPECT_EQ(home_folder, chosen);
    }
    EXPECT_EQ(entries_in(data_folder), 1u) << "no temporary is left beside it";
}

TEST_F(store_test, an_unreadable_home_folder_file_gives_an_empty_path)
{
    home_folder = "/previous";
    read_home_folder();
    EXPECT_TRUE(home_folder.empty());
}

TEST_F(store_test, save_then_load_gives_the_same_catalogue)
{
    start_catalogue();
    fs::path odd = make_file("R&D notes ü.txt", "odd");
    fs::path plain = make_file("plan.txt", "plan");
    catalogue->add_file(odd);
    catalogue->add_file(plain);
    catalogue->files[0].version_count = 3;
    catalogue->files[1].version_count = 12;
    ASSERT_TRUE(save_catalogue());
    expect_store(stored_lines({odd.string(), plain.string()}), stored_lines({"3", "12"}));
    EXPECT_EQ(entries_in(data_folder), 2u) << "only the two files, no temporaries";

    start_catalogue();
    load_catalogue();
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].path, odd);
    EXPECT_EQ(catalogue->files[0].version_count, 3);
    EXPECT_EQ(catalogue->files[1].path, plain);
    EXPECT_EQ(catalogue->files[1].version_count, 12);
    EXPECT_EQ(read_bytes(catalogue->files[1].shadow_copy), "plan");
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(store_test, an_empty_catalogue_is_two_empty_files_and_exit_deletes_them)
{
    start_catalogue();
    ASSERT_TRUE(save_catalogue());
    expect_store("", "");
    home_folder = versions_folder;
    write_home_folder();
    apply_exit_rule();
    EXPECT_FALSE(fs::exists(file_path_db));
    EXPECT_FALSE(fs::exists(total_versions_db));
    EXPECT_TRUE(fs::exists(homefolder_db));
}

TEST_F(store_test, exit_keeps_the_files_while_something_is_monitored)
{
    start_catalogue();
    catalogue->add_file(make_file("a.txt", "a"));
    ASSERT_TRUE(save_catalogue());
    apply_exit_rule();
    expect_store((user_folder / "a.txt").string(), "0");
}

TEST_F(store_test, load_accepts_windows_line_ends_signs_and_surplus_counts)
{
    fs::path a = make_file("a.txt", "a");
    fs::path b = make_file("b.txt", "b");
    write_store(a.string() + "\r\n" + b.string() + "\r\n", "+5\r\n-1\r\n7\r\n9");
    start_catalogue();
    load_catalogue();
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].version_count, 5);
    EXPECT_EQ(catalogue->files[1].version_count, -1);
    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors.front();
}

TEST_F(store_test, a_record_that_cannot_be_made_is_reported_and_the_rest_load)
{
    fs::path a = make_file("a.txt", "a");
    fs::path c = make_file("c.txt", "c");
    fs::create_directories(user_folder / "folder.txt");
    write_store(a.string() + "\n" + (user_folder / "gone.txt").string() + "\n" +
                    (user_folder / "folder.txt").string() + "\n\n" + c.string(),
                "1\n2\n3\n\n4");
    start_catalogue();
    load_catalogue();
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].path, a);
    EXPECT_EQ(catalogue->files[1].path, c);
    EXPECT_EQ(catalogue->files[1].version_count, 4) << "counts stay paired with their lines";
    ASSERT_THAT(recorder.errors, SizeIs(2));
    EXPECT_THAT(recorder.errors[0], HasSubstr((user_folder / "gone.txt").string()));
    EXPECT_THAT(recorder.errors[0], HasSubstr("No such file or directory"));
    EXPECT_THAT(recorder.errors[1], HasSubstr((user_folder / "folder.txt").string()));
    EXPECT_THAT(recorder.errors[1], HasSubstr("Is a directory"));
    EXPECT_FALSE(fs::exists(versions_folder / "gone")) << "no folder for a record that was not made";
}

TEST_F(store_test, a_bad_or_missing_count_is_reported_and_taken_from_the_version_folder)
{
    fs::path a = make_file("a.txt", "a");
    fs::path b = make_file("b.txt", "b");
    fs::path c = make_file("c.txt", "c");
    fs::create_directories(versions_folder / "a");
    for (int n = 1; n <= 3; ++n)
        write_bytes(versions_folder / "a" / ("a (Version no." + std::to_string(n) + ") .txt"), "v");
    write_store(a.string() + "\n" + b.string() + "\n" + c.string(), " 5\nx");
    start_catalogue();
    load_catalogue();
    ASSERT_THAT(catalogue->files, SizeIs(3));
    EXPECT_EQ(catalogue->files[0].version_count, 3) << "three versions beside the fresh shadow copy";
    EXPECT_EQ(catalogue->files[1].version_count, 0);
    EXPECT_EQ(catalogue->files[2].version_count, 0) << "no line at all";
    ASSERT_THAT(recorder.errors, SizeIs(3));
    EXPECT_THAT(recorder.errors[0], HasSubstr("\" 5\""));
    EXPECT_THAT(recorder.errors[0], HasSubstr(total_versions_db.string()));
    EXPECT_THAT(recorder.errors[2], HasSubstr("no line"));
}

TEST_F(store_test, an_unreadable_store_is_reported_not_raised)
{
    fs::create_directories(file_path_db);  // a folder where the file should be
    start_catalogue();
    EXPECT_NO_THROW(load_catalogue());
    EXPECT_TRUE(catalogue->files.empty());
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr(file_path_db.string()));
}

TEST_F(store_test, a_stored_list_that_cannot_be_read_is_never_saved_over)
{
    // The read fails as a bad sector would; as root nothing else refuses it.
    struct unreadable_store : file_system {
        std::string read_file(const fs::path& path) override
        {
            if (path == file_path_db)
                throw fs::filesystem_error("read", path, boost::system::error_code(EIO, boost::system::generic_category()));
            return file_system::read_file(path);
        }
    } faulty;
    fs::path a = make_file("a.txt", "a");
    write_store(a.string(), "4");
    set_disk(&faulty);
    start_catalogue();
    load_catalogue();
    EXPECT_TRUE(catalogue->files.empty());
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Input/output error"));

    catalogue->add_file(make_file("b.txt", "b"));
    EXPECT_FALSE(save_catalogue());
    ASSERT_THAT(recorder.errors, SizeIs(2));
    EXPECT_THAT(recorder.errors[1], HasSubstr(file_path_db.string()));
    catalogue->remove_file(0);
    apply_exit_rule();
    expect_store(a.string(), "4");

    set_disk(nullptr);  // readable again at the next start
    start_catalogue();
    load_catalogue();
    EXPECT_THAT(catalogue->files, SizeIs(1));
    EXPECT_TRUE(save_catalogue());
}

TEST_F(store_test, a_save_the_disk_cannot_hold_is_reported_and_the_old_files_stay)
{
    SKIP_UNLESS_CAN_MOUNT();
    start_catalogue();
    fs::path a = make_file("a.txt", "a");
    {
        scoped_tmpfs small(data_folder, 8 * 1024);
        catalogue->add_file(a);
        ASSERT_TRUE(save_catalogue());
        for (int i = 0; i < 40; ++i)
            catalogue->add_file(make_file("long name " + std::string(200, 'n') + std::to_string(i) + ".txt", "x"));
        EXPECT_FALSE(save_catalogue());
        expect_store(a.string(), "0");
        ASSERT_THAT(recorder.errors, SizeIs(1));
        EXPECT_THAT(recorder.errors[0], HasSubstr(file_path_db.string()));
        EXPECT_THAT(recorder.errors[0], HasSubstr("No space left on device"));
        EXPECT_EQ(entries_in(data_folder), 2u) << "no temporaries stay";
    }
}

TEST_F(store_test, a_save_into_a_read_only_folder_is_reported_and_the_old_files_stay)
{
    SKIP_UNLESS_CAN_MOUNT();
    start_catalogue();
    catalogue->add_file(make_file("a.txt", "a"));
    ASSERT_TRUE(save_catalogue());
    catalogue->files[0].version_count = 9;
    {
        scoped_read_only frozen(data_folder);
        EXPECT_FALSE(save_catalogue());
    }
    expect_store((user_folder / "a.txt").string(), "0");
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Read-only file system"));
}

TEST_F(store_test, an_interrupted_save_is_finished_only_when_it_was_committed)
{
    write_store("old", "1");
    write_bytes(data_folder / "file_path.db.new", "new");
    write_bytes(data_folder / "total_versions.db.new", "2");
    finish_interrupted_save();
    expect_store("old", "1");
    EXPECT_FALSE(fs::exists(data_folder / "file_path.db.new"));
    EXPECT_FALSE(fs::exists(data_folder / "total_versions.db.new"));

    // Committed, and the crash came after the first rename.
    write_store("new", "1");
    write_bytes(data_folder / "total_versions.db.new", "2");
    write_bytes(data_folder / "catalogue.commit", "");
    finish_interrupted_save();
    expect_store("new", "2");
    EXPECT_EQ(entries_in(data_folder), 2u);
}
