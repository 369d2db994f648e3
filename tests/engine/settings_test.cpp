// The settings file: read as far as it goes, written so that a failure
// leaves the old one.
#include "program_paths.h"
#include "settings.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <string>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

class settings_test : public engine_test {
protected:
    // The data folder is made up front because tests write the settings file there directly,
    // before any save has run.
    void SetUp() override
    {
        engine_test::SetUp();
        fs::create_directories(data_folder);
    }
};

}  // namespace

program_settings with_automatic(bool automatic)
{
    program_settings settings;
    settings.keep_versions_automatically = automatic;
    return settings;
}

TEST_F(settings_test, the_file_lies_in_the_data_folder)
{
    EXPECT_EQ(settings_file(), data_folder / "settings.txt");
}

TEST_F(settings_test, a_missing_file_gives_the_defaults_and_says_nothing)
{
    EXPECT_FALSE(load_settings(settings_file()).keep_versions_automatically);
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(settings_test, an_unreadable_file_is_told_and_gives_the_defaults)
{
    fs::create_directories(settings_file());  // a folder in its place
    EXPECT_FALSE(load_settings(settings_file()).keep_versions_automatically);
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr(settings_file().string()));
    EXPECT_THAT(recorder.errors[0], HasSubstr("default settings"));
}

TEST_F(settings_test, lines_it_cannot_take_are_told_and_the_rest_is_read)
{
    // A byte order mark, spaces and CRLF endings are accepted, and a well-formed line with an
    // unknown name passes in silence. A line without an equals sign, without a name or with an
    // unknown value is told. In the last case YES is refused for its capitals and the yes read
    // earlier stands.
    const struct {
        const char* text;
        bool automatic;
        std::vector<std::string> told;  // the lines the message names
    } cases[] = {
        {"keep_versions_automatically = yes\n", true, {}},
        {"keep_versions_automatically=no", false, {}},
        {"\xEF\xBB\xBF  keep_versions_automatically =  yes \r\n\r\n", true, {}},
        {"a_later_setting = 42\nkeep_versions_automatically = yes\n", true, {}},
        {"nonsense\nkeep_versions_automatically = yes\n", true, {"nonsense"}},
        {"keep_versions_automatically = maybe\n", false, {"keep_versions_automatically = maybe"}},
        {"keep_versions_automatically = yes\n= no\nkeep_versions_automatically = YES\n", true,
         {"= no", "keep_versions_automatically = YES"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder gathers messages across cases, so it is emptied before each one.
        recorder.errors.clear();
        write_bytes(settings_file(), c.text);
        EXPECT_EQ(load_settings(settings_file()).keep_versions_automatically, c.automatic);
        if (c.told.empty()) {
            EXPECT_THAT(recorder.errors, IsEmpty());
            continue;
        }
        // One message covers the whole file however many lines are bad: the last case expects two
        // quoted lines in it.
        ASSERT_THAT(recorder.errors, SizeIs(1));
        EXPECT_THAT(recorder.errors[0], HasSubstr(settings_file().string()));
        for (const std::string& line : c.told)
            EXPECT_THAT(recorder.errors[0], HasSubstr("\"" + line + "\""));
        EXPECT_THAT(recorder.errors[0], Not(HasSubstr("a_later_setting")));
    }
}

// What is saved is read back; a line of a later version's is kept.
TEST_F(settings_test, saved_settings_are_read_back_and_other_settings_kept)
{
    write_bytes(settings_file(), "a_later_setting = 42\n");
    // Three saves in a row show that a rewrite replaces the known line rather than adding another,
    // and that the unknown line survives repeated saving.
    for (bool automatic : {true, false, true}) {
        save_settings(settings_file(), with_automatic(automatic));
        EXPECT_EQ(load_settings(settings_file()).keep_versions_automatically, automatic);
    }
    EXPECT_EQ(read_bytes(settings_file()), "keep_versions_automatically = yes\na_later_setting = 42\n");
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// The history window's size and column widths: read back as written, and a
// value that is no list of sensible sizes is told and left at its default.
TEST_F(settings_test, the_history_windows_layout)
{
    program_settings layout;
    layout.history_width = 700;
    layout.history_height = 480;
    layout.history_column_widths = {120, 210, 90};
    save_settings(settings_file(), layout);
    program_settings read = load_settings(settings_file());
    EXPECT_EQ(read.history_width, 700);
    EXPECT_EQ(read.history_height, 480);
    EXPECT_THAT(read.history_column_widths, ElementsAre(120, 210, 90));
    EXPECT_EQ(read_bytes(settings_file()), "keep_versions_automatically = no\nhistory_window_size = 700x480\n"
                                           "history_column_widths = 120,210,90\n");

    program_settings command;
    // The value holds an equals sign and quotes of its own, so the line must be split at the first
    // equals sign and the rest taken as it stands.
    command.compare_command = "meld --newtab = \"two words\"";
    save_settings(settings_file(), command);
    EXPECT_EQ(load_settings(settings_file()).compare_command, command.compare_command);

    // Width 0 and an empty list are the defaults. A bad value is refused whole: 100,wide does not
    // leave a list of 100, and 640x gives no width. 99999999999 is beyond a 32-bit int, whose
    // largest value is 2,147,483,647.
    const struct {
        const char* line;
        int width;
        std::vector<int> columns;
    } cases[] = {
        {"history_window_size = 640 x 300", 640, {}},
        {"history_column_widths = 5", 0, {5}},
        {"history_window_size = 640x", 0, {}},
        {"history_window_size = 640x300x2", 0, {}},
        {"history_window_size = 0x300", 0, {}},
        {"history_window_size = -5x300", 0, {}},
        {"history_window_size = 99999999999x300", 0, {}},
        {"history_column_widths = 100,,100", 0, {}},
        {"history_column_widths = 100,wide", 0, {}},
        {"history_column_widths =", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        recorder.errors.clear();
        write_bytes(settings_file(), std::string(c.line) + "\n");
        program_settings settings = load_settings(settings_file());
        EXPECT_EQ(settings.history_width, c.width);
        EXPECT_EQ(settings.history_column_widths, c.columns);
        // A line that was taken shows as a width or a column, so the expected number of messages
        // follows from the same table: none for those, one for the others.
        bool taken = c.width > 0 || !c.columns.empty();
        EXPECT_THAT(recorder.errors, SizeIs(taken ? 0 : 1));
    }
}

// Written through a temporary and a rename: a failure at the rename raises
// and leaves the old file whole, and no temporary behind.
TEST_F(settings_test, a_failed_save_raises_and_leaves_the_old_file)
{
    save_settings(settings_file(), with_automatic(true));
    std::string before = read_bytes(settings_file());
    // Returns the error to raise for an operation, or 0 for none. The steps before the rename go
    // through, so the failure comes at the last moment.
    faulty_disk disk([](const std::string& operation, const fs::path&, const fs::path&) {
        return operation == "rename_replace" ? ENOSPC : 0;
    });
    set_disk(&disk);
    EXPECT_THROW(save_settings(settings_file(), with_automatic(false)), fs::filesystem_error);
    // The disk is a local object, so the pointer must be taken back before it goes out of scope.
    // EXPECT_THROW, unlike ASSERT_THROW, goes on after a failure, so this line is reached either
    // way.
    set_disk(nullptr);
    EXPECT_EQ(read_bytes(settings_file()), before);
    // The settings file alone should be left; a temporary would make the count two.
    int files = 0;
    for (fs::directory_iterator it(data_folder), end; it != end; ++it)
        ++files;
    EXPECT_EQ(files, 1);
}

// The rules that bound the versions: each line read, written back only
// where it differs from keeping every version.
TEST_F(settings_test, retention_rules_are_read_and_written_back)
{
    // Expected values stand in the order thin_out, none_older_than_days, most_versions_per_file,
    // most_bytes_total, with 0 for a rule that is off. Units are powers of two: 20 GB is 20 << 30
    // = 21,474,836,480 bytes, written with ull because the shift would overflow an int. A limit is
    // turned off by the word off: a written 0 is refused, as are a negative and a number too large
    // for 64 bits.
    const struct {
        const char* text;
        retention_choice expected;
        bool told;
    } cases[] = {
        {"", {}, false},
        {"thin_out_older_versions = yes\nnone_older_than_days = 90\n", {true, 90, 0, 0}, false},
        {"most_versions_per_file = 25\nmost_space_for_versions = 20 GB\n", {false, 0, 25, 20ull << 30}, false},
        {"most_space_for_versions = 512 MB\n", {false, 0, 0, 512ull << 20}, false},
        {"most_space_for_versions = 3 TB\nmost_versions_per_file = off\n", {false, 0, 0, 3ull << 40}, false},
        {"most_versions_per_file = 0\n", {}, true},
        {"most_versions_per_file = -3\n", {}, true},
        {"none_older_than_days = 99999999999999999999\n", {}, true},
        {"most_space_for_versions = 20 parsecs\n", {}, true},
        {"thin_out_older_versions = sometimes\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        recorder.errors.clear();
        write_bytes(settings_file(), c.text);
        program_settings read = load_settings(settings_file());
        EXPECT_EQ(recorder.errors.size(), c.told ? 1u : 0u);
        const retention_choice& got = read.retention;
        EXPECT_EQ(got.thin_out, c.expected.thin_out);
        EXPECT_EQ(got.none_older_than_days, c.expected.none_older_than_days);
        EXPECT_EQ(got.most_versions_per_file, c.expected.most_versions_per_file);
        EXPECT_EQ(got.most_bytes_total, c.expected.most_bytes_total);
        // Saving over the file just read and loading it again must give the same four rules, also
        // where a bad line left them at their defaults.
        save_settings(settings_file(), read);
        program_settings again = load_settings(settings_file());
        EXPECT_EQ(again.retention.most_bytes_total, got.most_bytes_total);
        EXPECT_EQ(again.retention.most_versions_per_file, got.most_versions_per_file);
        EXPECT_EQ(again.retention.none_older_than_days, got.none_older_than_days);
        EXPECT_EQ(again.retention.thin_out, got.thin_out);
    }
    // With the defaults saved, the exact text shows that rules which are off get no line and that
    // none from the last case is left behind.
    save_settings(settings_file(), program_settings{});
    EXPECT_EQ(read_bytes(settings_file()), "keep_versions_automatically = no\n");
}
