#include "disk.h"
#include "fault_mounts.h"
#include "fixture.h"
#include "program_paths.h"
#include "session.h"
#include "store_format.h"
#include "version_engine.h"

#include <gmock/gmock.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using namespace std::string_literals;

namespace {

// The constructor needs a path that exists, so the real one is put in afterwards. That lets the
// format tests use paths that are not on the disk.
monitored_file record_of(const fs::path& path, std::int32_t versions)
{
    monitored_file record(fs::path("/"));  // any existing path gives a time
    record.path = path;
    record.version_count = versions;
    return record;
}

}  // namespace

// An ampersand goes before each ampersand and each quote inside the text, so the closing quote can
// be told from one that belongs to the name: R&D is stored as R&&D.
TEST(store_formats, home_folder_is_quoted_with_ampersand_as_escape)
{
    EXPECT_EQ(format_home_folder("/backup/Orlendax"), "\"/backup/Orlendax\"");
    EXPECT_EQ(format_home_folder("/R&D/Orlendax"), "\"/R&&D/Orlendax\"");
    EXPECT_EQ(format_home_folder("/say \"hi\"/Orlendax"), "\"/say &\"hi&\"/Orlendax\"");
}

// Reading is more lenient than writing: white space in front is skipped, a missing closing quote
// is accepted, and text without quotes counts up to its first blank, so "/bare path/Orlendax"
// gives "/bare". Nothing but white space gives an empty path.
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
    // The line feed stands between lines and not after the last one. An empty catalogue therefore
    // gives an empty text, and one record gives a text without a line feed.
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
    // A line end at the very end yields one more, empty line, whereas an empty text yields no line
    // at all. Loading depends on the second to read an empty store as no records.
    EXPECT_THAT(split_lines("a\r\nb\r\n"), ElementsAre("a", "b", ""));
    EXPECT_THAT(split_lines(""), IsEmpty());
    EXPECT_THAT(split_lines("only"), ElementsAre("only"));
}

// The whole line must be a number: one sign and leading zeros are accepted, while blanks, trailing
// letters and values beyond 32 bits are refused.
TEST(store_formats, counts_convert_strictly)
{
    // The smallest value is written as -2147483647 - 1 because 2147483648 without its sign does
    // not fit in a 32-bit int.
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
        // After a refusal the value is not checked, so callers should not count on what it holds.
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

// Counts direct entries, files and folders alike, without going down. The tests use it to find
// temporaries left beside the real files.
size_t entries_in(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Writes both files directly, without the program's own save, so a test can store texts that a
// save would not produce. The folder is made first because a fresh fixture may not have it.
void write_store(const std::string& paths, const std::string& counts)
{
    fs::create_directories(data_folder);
    write_bytes(file_path_db, paths);
    write_bytes(total_versions_db, counts);
}

}  // namespace

TEST_F(store_test, home_folder_round_trips_and_creates_the_data_folder)
{
    // An ampersand, a blank and quotes are the characters that the stored form has to protect.
    for (fs::path chosen : {root / "R&D" / "Orlendax", root / "my files" / "Orlendax", root / "say \"hi\"" / "Orlendax"}) {
        home_folder = chosen;
        write_home_folder();
        EXPECT_EQ(read_bytes(homefolder_db), format_home_folder(chosen));
        // Cleared so that the comparison below can succeed only through what was read from the
        // file.
        home_folder.clear();
        read_home_folder();
        EXPECT_EQ(home_folder, chosen);
    }
    EXPECT_EQ(entries_in(data_folder), 1u) << "no temporary is left beside it";
}

TEST_F(store_test, a_home_folder_file_that_names_no_usable_folder_is_told_and_may_be_chosen_again)
{
    std::string garbage;
    // As 73 is odd, the first 256 values are all different, so a NUL byte is sure to be among
    // them. It is at index 77, since 77 * 73 + 11 = 5632 = 22 * 256. The case that takes 40 bytes
    // from index 1 stops short of it and is refused as a relative path instead.
    for (int i = 0; i < 300; ++i)
        garbage += static_cast<char>((i * 73 + 11) % 256);  // bytes of every kind, from "\v" on
    // The s suffix keeps the bytes after the NUL; a plain literal would end there when made into a
    // string.
    const struct {
        std::string content;
        std::string told;
    } cases[] = {
        {"\"relative/Orlendax\"", "\"relative/Orlendax\", which is not a full path"},
        {"Orlendax", "which is not a full path"},
        {"", "is empty"},
        {"  \n", "is empty"},
        {"\"/keep/Orl\0endax\""s, "NUL byte"},
        {garbage, "NUL byte"},
        {garbage.substr(1, 40), "not a full path"},
        {"\"/" + std::string(70 * 1024, 'x') + "\"", "far longer than any path"},
    };
    // A relative location would be resolved against this folder, so its entries are counted before
    // and after.
    fs::path working_folder = fs::current_path();
    size_t entries_before = entries_in(working_folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        // A value from before shows that a refused file also clears the location, rather than
        // leaving the old one in use.
        home_folder = "/previous";
        fs::create_directories(data_folder);
        write_bytes(homefolder_db, c.content);
        std::string told = read_home_folder();
        EXPECT_THAT(told, HasSubstr(c.told));
        EXPECT_THAT(told, HasSubstr(homefolder_db.string()));
        EXPECT_THAT(told, HasSubstr("choose the location of the Orlendax folder again"));
        // Matters most for the 70 KiB location, which must not be quoted in full.
        EXPECT_LT(told.size(), 1000u) << "a message box can show it";
        EXPECT_TRUE(home_folder.empty());
    }
    EXPECT_EQ(entries_in(working_folder), entries_before) << "nothing made where the program runs";

    // A new choice is stored in its place and read back.
    home_folder = versions_folder;
    write_home_folder();
    // An empty text means that the location was read and accepted; the refusals above return the
    // text to be shown.
    EXPECT_EQ(read_home_folder(), "");
    EXPECT_EQ(home_folder, versions_folder);
}

// A file whose content is no use gives a returned text, but a file that cannot be read at all
// raises an exception, and the location stays empty.
TEST_F(store_test, a_home_folder_file_that_cannot_be_read_is_told_with_the_reason)
{
    fs::create_directories(homefolder_db);  // a folder in its place
    // The system's reason for not reading a folder as a file ("Is a
    // directory" on Linux, "Access denied" on Windows).
    std::string reason;
    // Asks the disk for the same failure first, so the test compares with the system's own words
    // and does not depend on the platform.
    try {
        disk().read_file(homefolder_db);
    } catch (const fs::filesystem_error& error) {
        reason = error.code().message();
    }
    ASSERT_FALSE(reason.empty());
    try {
        read_home_folder();
        FAIL() << "a folder holds no location";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(homefolder_db.string()));
        EXPECT_THAT(error.what(), HasSubstr(reason));
        // The missing first letter makes this match "Delete" as well as "delete": the message must
        // not speak of deleting the file.
        EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("elete")));
    }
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
    ASSERT_TRUE(save_catalogue(catalogue->files));
    expect_store(stored_lines({odd.string(), plain.string()}), stored_lines({"3", "12"}));
    EXPECT_EQ(entries_in(data_folder), 2u) << "only the two files, no temporaries";

    start_catalogue();
    load_catalogue(*catalogue);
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
    ASSERT_TRUE(save_catalogue(catalogue->files));
    expect_store("", "");
    home_folder = versions_folder;
    write_home_folder();
    apply_exit_rule(catalogue->files);
    EXPECT_FALSE(fs::exists(file_path_db));
    EXPECT_FALSE(fs::exists(total_versions_db));
    EXPECT_TRUE(fs::exists(homefolder_db));
}

TEST_F(store_test, exit_keeps_the_files_while_something_is_monitored)
{
    start_catalogue();
    catalogue->add_file(make_file("a.txt", "a"));
    ASSERT_TRUE(save_catalogue(catalogue->files));
    apply_exit_rule(catalogue->files);
    expect_store((user_folder / "a.txt").string(), "0");
}

TEST_F(store_test, load_accepts_windows_line_ends_signs_and_surplus_counts)
{
    fs::path a = make_file("a.txt", "a");
    fs::path b = make_file("b.txt", "b");
    write_store(a.string() + "\r\n" + b.string() + "\r\n", "+5\r\n-1\r\n7\r\n9");
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].version_count, 5);
    EXPECT_EQ(catalogue->files[1].version_count, -1);
    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors.front();
}

TEST_F(store_test, lines_that_name_no_usable_record_are_told_and_left_out_and_nothing_on_disk_changes)
{
    fs::path a = make_file("a.txt", "a");
    fs::path c = make_file("c.txt", "c");
    fs::path same_stem = make_file("other/a.md", "md");
    fs::path dots = make_file("...txt", "dots");
    fs::path inside = versions_folder / "c" / "c (Version no.1) .txt";
    fs::create_directories(inside.parent_path());
    write_bytes(inside, "c v1");
    std::string huge = (user_folder / std::string(70 * 1024, 'h')).string();
    // A relative line would name a file of whatever folder the program was
    // started from, and a Restore would write there: one is there now.
    make_file("relative.txt", "not the monitored file");
    write_store(a.string() + "\n" + "/x/nul\0.txt"s + "\n" + a.string() + "\n" + same_stem.string() +
                    "\n" + dots.string() + "\n" + inside.string() + "\n" + huge + "\nrelative.txt\n" +
                    c.string(),
                "1\n2\n3\n4\n5\n6\n7\n8\n9");
    start_catalogue();
    struct started_in {
        std::filesystem::path before = std::filesystem::current_path();
        explicit started_in(const fs::path& folder) { std::filesystem::current_path(folder.native()); }
        ~started_in() { std::filesystem::current_path(before); }
    } started_from(user_folder);
    auto entries_below_keep = [&] {
        std::vector<std::string> names;
        for (fs::recursive_directory_iterator it(root / "keep"), end; it != end; ++it)
            names.push_back(it->path().lexically_relative(root / "keep").generic_string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> before = entries_below_keep();

    load_catalogue(*catalogue);

    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].path, a);
    EXPECT_EQ(catalogue->files[0].version_count, 1);
    EXPECT_EQ(catalogue->files[1].path, c);
    EXPECT_EQ(catalogue->files[1].version_count, 9) << "counts stay paired with their lines";
    const char* reasons[] = {"NUL byte",         "already uses", "already uses", "nothing but dots",
                             "lies inside the Orlendax folder", "far longer than any path", "not a full path"};
    ASSERT_THAT(recorder.errors, SizeIs(7));
    for (size_t n = 0; n < 7; ++n) {
        EXPECT_THAT(recorder.errors[n], HasSubstr("left out of the monitored list for this run")) << n;
        EXPECT_THAT(recorder.errors[n], HasSubstr(reasons[n])) << n;
        EXPECT_THAT(recorder.errors[n], HasSubstr("(line " + std::to_string(n + 2) + " of")) << n;
        EXPECT_LT(recorder.errors[n].size(), 1500u) << "a long line is cut for the message";
    }
    EXPECT_THAT(recorder.errors[2], HasSubstr(same_stem.string()));
    EXPECT_THAT(recorder.errors[2], HasSubstr("\"" + a.string() + "\" earlier in the list"));
    // Only the two records' folder and shadow copies are new: nothing was
    // made for a line left out, and nothing in the versions folder moved.
    before.insert(before.end(), {"Orlendax/a", "Orlendax/a/a.~", "Orlendax/c/c.~"});
    std::sort(before.begin(), before.end());
    EXPECT_EQ(entries_below_keep(), before);
    EXPECT_EQ(read_bytes(inside), "c v1");
    EXPECT_EQ(read_bytes(catalogue->files[0].shadow_copy), "a") << "the earlier record keeps the folder";
}

TEST_F(store_test, a_file_unavailable_at_start_keeps_its_record_and_count_until_refresh_decides)
{
    fs::path gone = user_folder / "unplugged" / "gone.txt";
    fs::path back = make_file("back.txt", "back now");
    fs::path kept = make_file("kept.txt", "kept");
    for (const char* stem : {"gone", "back"}) {
        fs::create_directories(versions_folder / stem);
        for (int n = 1; n <= 3; ++n)
            write_bytes(versions_folder / stem / (std::string(stem) + " (Version no." + std::to_string(n) + ") .txt"),
                        "v" + std::to_string(n));
    }
    write_store(stored_lines({gone.string(), back.string(), kept.string()}), stored_lines({"3", "3", "0"}));
    // back.txt cannot be copied at start, as a file being replaced or a
    // drive that stalls would fail.
    const boost::system::error_code io_error(EIO, boost::system::generic_category());
    // The system's own reason for the file that is gone, in its own words.
    boost::system::error_code gone_error;
    try {
        disk().last_write_time(gone);
    } catch (const fs::filesystem_error& error) {
        gone_error = error.code();
    }
    ASSERT_TRUE(gone_error);
    struct failing_copy : file_system {
        boost::system::error_code io_error;
        fs::path refused;
        std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
        {
            if (from == refused)
                throw fs::filesystem_error("copy", from, to, io_error);
            return file_system::copy_new_file(from, to);
        }
    } faulty;
    faulty.refused = back;
    faulty.io_error = io_error;
    set_disk(&faulty);
    start_catalogue();
    load_catalogue(*catalogue);
    set_disk(nullptr);

    ASSERT_THAT(catalogue->files, SizeIs(3));
    EXPECT_EQ(catalogue->files[0].path, gone);
    EXPECT_EQ(catalogue->files[0].version_count, 3);
    EXPECT_EQ(catalogue->files[1].version_count, 3);
    ASSERT_THAT(recorder.errors, SizeIs(2));
    EXPECT_THAT(recorder.errors[0], HasSubstr(gone.string()));
    EXPECT_THAT(recorder.errors[0], HasSubstr(gone_error.message()));
    EXPECT_THAT(recorder.errors[0], HasSubstr("stays in the monitored list with its 3 versions"));
    EXPECT_THAT(recorder.errors[1], HasSubstr(io_error.message()));
    EXPECT_FALSE(fs::exists(versions_folder / "back" / "back.~"));

    // A save keeps them all; the exit rule has nothing to delete.
    ASSERT_TRUE(save_catalogue(catalogue->files));
    expect_store(stored_lines({gone.string(), back.string(), kept.string()}), stored_lines({"3", "3", "0"}));

    // Refresh drops the file that is gone, by its own rule, and makes the
    // shadow copy it could not make at start; no version is lost.
    recorder.errors.clear();
    refresh(*catalogue);
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].path, back);
    EXPECT_EQ(catalogue->files[0].version_count, 3);
    EXPECT_EQ(read_bytes(versions_folder / "back" / "back.~"), "back now");
    EXPECT_EQ(read_bytes(versions_folder / "back" / "back (Version no.3) .txt"), "v3");
    EXPECT_EQ(read_bytes(versions_folder / "gone" / "gone (Version no.3) .txt"), "v3");
    ASSERT_THAT(recorder.errors, SizeIs(2));
    EXPECT_THAT(recorder.errors[0], HasSubstr("hidden copy of \"" + back.string()));
    EXPECT_THAT(recorder.errors[1], HasSubstr(gone.string() + " is missing!"));
    expect_store(stored_lines({back.string(), kept.string()}), stored_lines({"3", "0"}));
}

namespace {

// The start's copy of one file goes wrong: it fails before writing, or it
// writes half the file before its read fails and leaves that half under the
// name it was writing (as when even removing it fails).
struct failing_start_copy : file_system {
    // Left empty, it matches no source path, and the object then behaves like the normal disk. The
    // case with a sound copy relies on that.
    fs::path file;
    bool cut_short = false;

    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        if (from != file)
            return file_system::copy_new_file(from, to);
        // Refuses a name that is taken, as the call it stands in for makes new files only. A
        // leftover copy thus gets in the way unless the loader deals with it first.
        if (fs::exists(to))
            throw fs::filesystem_error("create", to, boost::system::errc::make_error_code(boost::system::errc::file_exists));
        if (cut_short) {
            // Leaves the first half under the target name and then fails like a read error, so the
            // caller sees an exception and a file that looks finished.
            std::string whole = read_bytes(from);
            write_bytes(to, whole.substr(0, whole.size() / 2));
        }
        throw fs::filesystem_error("read", from, to, boost::system::error_code(EIO, boost::system::generic_category()));
    }
};

}  // namespace

TEST_F(store_test, a_shadow_copy_cut_short_at_start_never_becomes_a_version)
{
    struct start_case {
        const char* name;
        const char* leftover;  // a crash's shadow copy found at start, or none
        bool copy_fails;
        bool cut_short;
    };
    const start_case cases[] = {
        {"a straight copy cut short", nullptr, true, true},
        {"a torn leftover, the copy failing at once", "torn lef", true, false},
        {"a torn leftover, its replacement cut short", "torn lef", true, true},
        {"a torn leftover, a sound copy", "torn lef", false, false},
    };
    const std::string first = "the first state of notes.txt, whole";
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(versions_folder);
        fs::path file = make_file("notes.txt", first);
        std::int64_t time = 1'700'000'000;
        set_write_time(file, time);
        fs::path folder = versions_folder / "notes";
        fs::create_directories(folder);
        for (int n = 1; n <= 2; ++n)
            write_bytes(folder / ("notes (Version no." + std::to_string(n) + ") .txt"), "v" + std::to_string(n));
        // Every shadow copy is renamed into place whole, so a leftover cut
        // short is one whose content a power cut took before it was
        // flushed: it carries the time of the file it was copied from.
        if (c.leftover != nullptr) {
            write_bytes(folder / "notes.~", c.leftover);
            set_write_time(folder / "notes.~", time);
        }
        write_store(stored_lines({file.string()}), stored_lines({"2"}));

        failing_start_copy faulty;
        if (c.copy_fails)
            faulty.file = file;
        faulty.cut_short = c.cut_short;
        set_disk(&faulty);
        recorder.errors.clear();
        start_catalogue();
        load_catalogue(*catalogue);
        set_disk(nullptr);
        ASSERT_THAT(catalogue->files, SizeIs(1));
        EXPECT_THAT(recorder.errors, SizeIs(c.copy_fails ? 1 : 0));
        if (!c.copy_fails) {
            EXPECT_EQ(read_bytes(folder / "notes.~"), first);
        }

        // The person saves twice, with a Refresh after each.
        for (const char* state : {"second", "third"}) {
            write_bytes(file, state);
            set_write_time(file, time += 10);
            refresh(*catalogue);
        }

        // The state a Refresh saw became a version; nothing cut short did.
        std::multiset<std::string> contents;
        for (fs::recursive_directory_iterator it(versions_folder), end; it != end; ++it)
            if (fs::is_regular_file(it->path()))
                contents.insert(read_bytes(it->path()));
        std::multiset<std::string> expected = {"v1", "v2", "third"};
        expected.insert(c.copy_fails ? "second" : first);
        if (!c.copy_fails)
            expected.insert("second");
        EXPECT_EQ(contents, expected);
        EXPECT_EQ(catalogue->files[0].version_count, c.copy_fails ? 3 : 4);
        EXPECT_EQ(read_bytes(folder / "notes.~"), "third");
        catalogue.reset();
    }
}

TEST_F(store_test, a_list_emptied_by_loading_is_not_deleted_at_exit)
{
    fs::path a = make_file("a.txt", "a");
    write_store(a.string() + "\n" + a.string(), "1\n1");
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_THAT(catalogue->files, SizeIs(1));
    catalogue->remove_file(0);  // the user's own command
    apply_exit_rule(catalogue->files);
    EXPECT_FALSE(fs::exists(file_path_db));

    write_store("/x/nul\0.txt\n"s + (user_folder / "...txt").string(), "1\n1");
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_THAT(catalogue->files, IsEmpty());
    apply_exit_rule(catalogue->files);
    EXPECT_TRUE(fs::exists(file_path_db)) << "nothing loaded is no sign the user emptied the list";
    EXPECT_TRUE(fs::exists(total_versions_db));
}

TEST_F(store_test, a_save_waits_for_another_writer_and_gives_up_writing_nothing)
{
    start_catalogue();
    catalogue->add_file(make_file("a.txt", "a"));
    ASSERT_TRUE(save_catalogue(catalogue->files));
    catalogue->add_file(make_file("b.txt", "b"));
    {
        std::unique_ptr<folder_lock> other_writer = lock_folder(data_folder, 0);
        // The store's two files, and the lock's own file where the system
        // keeps a lock in one (Windows).
        const auto entries_while_locked = entries_in(data_folder);
        EXPECT_FALSE(save_catalogue(catalogue->files));
        expect_store((user_folder / "a.txt").string(), "0");
        EXPECT_EQ(entries_in(data_folder), entries_while_locked) << "no pending file, marker or lock file";
        ASSERT_THAT(recorder.errors, SizeIs(1));
        EXPECT_THAT(recorder.errors[0], HasSubstr("another program kept the folder locked"));
        EXPECT_THAT(recorder.errors[0], HasSubstr("Nothing was written"));
    }
    EXPECT_TRUE(save_catalogue(catalogue->files)) << "the lock is free again";
    expect_store(stored_lines({(user_folder / "a.txt").string(), (user_folder / "b.txt").string()}),
                 stored_lines({"0", "0"}));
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
    load_catalogue(*catalogue);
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
    EXPECT_NO_THROW(load_catalogue(*catalogue));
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
    load_catalogue(*catalogue);
    EXPECT_TRUE(catalogue->files.empty());
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Input/output error"));

    catalogue->add_file(make_file("b.txt", "b"));
    EXPECT_FALSE(save_catalogue(catalogue->files));
    ASSERT_THAT(recorder.errors, SizeIs(2));
    EXPECT_THAT(recorder.errors[1], HasSubstr(file_path_db.string()));
    catalogue->remove_file(0);
    apply_exit_rule(catalogue->files);
    expect_store(a.string(), "4");

    set_disk(nullptr);  // readable again at the next start
    start_catalogue();
    load_catalogue(*catalogue);
    EXPECT_THAT(catalogue->files, SizeIs(1));
    EXPECT_TRUE(save_catalogue(catalogue->files));
}

TEST_F(store_test, a_save_the_disk_cannot_hold_is_reported_and_the_old_files_stay)
{
    SKIP_UNLESS_CAN_MOUNT();
    start_catalogue();
    fs::path a = make_file("a.txt", "a");
    {
        scoped_tmpfs small(data_folder, 8 * 1024);
        catalogue->add_file(a);
        ASSERT_TRUE(save_catalogue(catalogue->files));
        for (int i = 0; i < 40; ++i)
            catalogue->add_file(make_file("long name " + std::string(200, 'n') + std::to_string(i) + ".txt", "x"));
        EXPECT_FALSE(save_catalogue(catalogue->files));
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
    ASSERT_TRUE(save_catalogue(catalogue->files));
    catalogue->files[0].version_count = 9;
    {
        scoped_read_only frozen(data_folder);
        EXPECT_FALSE(save_catalogue(catalogue->files));
    }
    expect_store((user_folder / "a.txt").string(), "0");
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("Read-only file system"));
}

TEST_F(store_test, an_interrupted_save_is_finished_only_when_it_was_committed)
{
    write_store("old", "1");
    // Pending files without the commit marker: the save may have stopped anywhere, even halfway
    // through a file, so both are dropped and the old pair stays.
    write_bytes(data_folder / "file_path.db.new", "new");
    write_bytes(data_folder / "total_versions.db.new", "2");
    finish_interrupted_save();
    expect_store("old", "1");
    EXPECT_FALSE(fs::exists(data_folder / "file_path.db.new"));
    EXPECT_FALSE(fs::exists(data_folder / "total_versions.db.new"));

    // Committed, and the crash came after the first rename.
    write_store("new", "1");
    write_bytes(data_folder / "total_versions.db.new", "2");
    // With the marker there, the remaining rename has to be carried out. Dropping the pending
    // counts would leave the new list paired with the old counts.
    write_bytes(data_folder / "catalogue.commit", "");
    finish_interrupted_save();
    expect_store("new", "2");
    // Neither the marker nor a pending file may remain, or the next start would take the save for
    // an unfinished one.
    EXPECT_EQ(entries_in(data_folder), 2u);
}

// A Refresh that changed nothing saves the same texts again: that save must
// not touch the disk, unless the files are no longer the ones it left.
TEST_F(store_test, a_save_writes_only_when_a_text_or_a_file_differs_from_the_last_save)
{
    struct counting_disk : file_system {
        void write_file(const fs::path& path, const std::string& bytes) override
        {
            ++writes;
            file_system::write_file(path, bytes);
        }
        void write_file_unflushed(const fs::path& path, const std::string& bytes) override
        {
            ++writes;
            file_system::write_file_unflushed(path, bytes);
        }
        void create_empty_file(const fs::path& path) override
        {
            ++writes;
            file_system::create_empty_file(path);
        }
        void rename_replace(const fs::path& from, const fs::path& to) override
        {
            ++writes;
            file_system::rename_replace(from, to);
        }
        void sync_folder(const fs::path& folder) override
        {
            ++writes;
            file_system::sync_folder(folder);
        }
        int writes = 0;
    } disk_in_use;

    const struct {
        const char* what;
        std::function<void()> disturb;
        bool writes;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a count", [] { catalogue->files[0].version_count += 1; }, true},
        {"the list deleted", [] { fs::remove(file_path_db); }, true},
        {"the counts replaced by the same bytes",
         [] {
             fs::path copy = total_versions_db.string() + ".copy";
             fs::copy_file(total_versions_db, copy);
             fs::rename(copy, total_versions_db);
         },
         true},
        {"the list edited in place, same size and time",
         [] {
             std::time_t time = fs::last_write_time(file_path_db);
             std::string text = read_bytes(file_path_db);
             text.back() = text.back() == 'x' ? 'y' : 'x';
             std::ofstream(file_path_db.string(), std::ios::in | std::ios::binary) << text;
             fs::last_write_time(file_path_db, time);
         },
         true},
    };
    start_catalogue();
    catalogue->add_file(make_file("plan.txt", "plan"));
    set_disk(&disk_in_use);
    ASSERT_TRUE(save_catalogue(catalogue->files));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.disturb();
        disk_in_use.writes = 0;
        ASSERT_TRUE(save_catalogue(catalogue->files));
        EXPECT_EQ(disk_in_use.writes > 0, c.writes);
        expect_store(format_paths(catalogue->files), format_counts(catalogue->files));
    }

    // A start reads the list; the first Refresh, with nothing changed,
    // writes nothing either. A list read in another form is written anew.
    catalogue->files[0].version_count = 0;  // as many as its folder holds
    ASSERT_TRUE(save_catalogue(catalogue->files));
    for (bool same_form : {true, false}) {
        SCOPED_TRACE(same_form ? "read as written" : "read with CR LF line ends");
        std::string counts = format_counts(catalogue->files);
        if (!same_form)
            write_bytes(total_versions_db, counts + "\r\n");
        catalogue.reset();
        start_catalogue();
        load_catalogue(*catalogue);
        disk_in_use.writes = 0;
        refresh(*catalogue);
        EXPECT_EQ(disk_in_use.writes > 0, !same_form);
        expect_store(format_paths(catalogue->files), counts);
    }
    set_disk(nullptr);
    EXPECT_THAT(recorder.errors, IsEmpty());
}
