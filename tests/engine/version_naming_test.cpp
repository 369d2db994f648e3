#include "names.h"
#include "version_engine.h"
#include "version_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::int32_t no_number = -1;

struct naming_case {
    std::string name;
    std::int32_t number_read;  // no_number: the name carries none
    std::int32_t expected;
    std::string new_name;      // empty: keeps its name
};

std::optional<fs::path> as_a_path(const std::string& name)
{
    try {
        return fs::path(name);  // converted here where the system keeps wide names
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

monitored_file record_for(const fs::path& file, const fs::path& versions_folder)
{
    monitored_file record(fs::path("/"));  // any existing path gives a time
    record.path = file;
    record.version_folder = version_folder_for(versions_folder, file);
    record.shadow_copy = shadow_copy_for(record.version_folder, file);
    return record;
}

}  // namespace

TEST(version_naming, numbers_are_read_and_replaced_at_the_end_of_the_path)
{
    const std::string folder = "/backup/Orlendax/budget/";
    const naming_case cases[] = {
        // The worked example.
        {folder + "budget (Version no.12) .xlsx", 12, 11, folder + "budget (Version no.11) .xlsx"},
        {folder + "budget (Version no.12) .xlsx", 12, 12, ""},
        {folder + "budget (Version no.9) .xlsx", 9, 10, folder + "budget (Version no.10) .xlsx"},
        // Leading zeros read as the number; a name that fits keeps them.
        {"budget (Version no.03) .xlsx", 3, 3, ""},
        {"budget (Version no.04) .xlsx", 4, 3, "budget (Version no.3) .xlsx"},
        {"b (Version no.000000000000000000012) .x", 12, 12, ""},
        // No extension: the new name keeps whichever ending the old one had.
        {"Makefile (Version no.4)", 4, 3, "Makefile (Version no.3)"},
        {"Makefile (Version no.4) ", 4, 3, "Makefile (Version no.3) "},
        {"Makefile (Version no.4) ", 4, 4, ""},
        // Numbers in the stem do not count.
        {"Chart(2) (Version no.5) .xlsx", 5, 4, "Chart(2) (Version no.4) .xlsx"},
        {"notes2024 (Version no.7)", 7, 6, "notes2024 (Version no.6)"},
        {"notes2024 (Version no.7)", 7, 7, ""},
        // Several dots: only the last starts the extension.
        {"report.final (Version no.3) .doc", 3, 2, "report.final (Version no.2) .doc"},
        {"archive.tar (Version no.10) .gz", 10, 9, "archive.tar (Version no.9) .gz"},
        // Digits and parentheses in the folders do not disturb the reading.
        {"/d/Data 5) x/7) y/budget (Version no.2) .xlsx", 2, 1, "/d/Data 5) x/7) y/budget (Version no.1) .xlsx"},
        {"/d/Data 5) x/readme", no_number, 1, ""},
        // Nor can the separator stand for the extension's dot: a file named
        // by letters and digits alone, in a folder whose name ends in "2)",
        // carries no number (renumbering it would move it to "Chart(1)").
        {"/backup/Orlendax/Chart(2)/readme", no_number, 1, ""},
        {"/backup/Orlendax/Data 5)  /notes_2", no_number, 1, ""},
        {"/backup/Orlendax/Chart(2)/Chart(2) (Version no.3) .xlsx", 3, 2,
         "/backup/Orlendax/Chart(2)/Chart(2) (Version no.2) .xlsx"},
        // Case plays no part.
        {"BUDGET (VERSION NO.3) .XLSX", 3, 2, "BUDGET (VERSION NO.2) .XLSX"},
        // Files that carry no number keep their names.
        {folder + "budget.~", no_number, 1, ""},
        {"archive (Version no.2) .tar-gz", no_number, 1, ""},
        {"notes.txt", no_number, 1, ""},
        {"", no_number, 1, ""},
        // Too large for 32 bits: treated as carrying no number.
        {"budget (Version no.2147483648) .xlsx", no_number, 1, ""},
        {"budget (Version no.99999999999999999999) .xlsx", no_number, 1, ""},
        {"budget (Version no.2147483647) .xlsx", 2147483647, 1, "budget (Version no.1) .xlsx"},
        // Letters and digits of any script in UTF-8 are word characters.
        {"/b/Bericht/Bericht (Version no.3) .d\u00e4t", 3, 2, "/b/Bericht/Bericht (Version no.2) .d\u00e4t"},
        {"\u043e\u0442\u0447\u0451\u0442 (Version no.5) .\u0444\u0430\u0439\u043b", 5, 4,
         "\u043e\u0442\u0447\u0451\u0442 (Version no.4) .\u0444\u0430\u0439\u043b"},
        {"x (Version no.2) .\u00e4", 2, 1, "x (Version no.1) .\u00e4"},
        {"x (Version no.2) .\u0663\u4e2d", 2, 1, "x (Version no.1) .\u0663\u4e2d"},
        // Other characters are not, and neither are bytes that are not UTF-8.
        {"archive (Version no.2) .tar\u2013gz", no_number, 1, ""},
        {"x (Version no.2) .d\xe4t", no_number, 1, ""},
        {"x (Version no.2) .\xc3\xa4\xc3", no_number, 1, ""},
        {"x (Version no.2) .\xc0\xa4", no_number, 1, ""},  // an overlong form
        // ".bashrc" is a stem of its own.
        {"/b/.bashrc/.bashrc (Version no.4) ", 4, 3, "/b/.bashrc/.bashrc (Version no.3) "},
    };
    for (const naming_case& c : cases) {
        SCOPED_TRACE(c.name + " expecting " + std::to_string(c.expected));
        std::int32_t number = no_number;
        EXPECT_EQ(read_version_number(c.name, number), c.number_read != no_number);
        if (c.number_read != no_number) {
            EXPECT_EQ(number, c.number_read);
        }
        // The history's reader skips the pattern only where it cannot match.
        // It reads names the system listed: one the system cannot hold as a
        // path (bytes that are not UTF-8, on Windows) is never asked of it.
        if (std::optional<fs::path> listed = as_a_path(c.name)) {
            std::int32_t read = no_number;
            EXPECT_EQ(version_number_reader("/work/unrelated.txt").read(*listed, read), c.number_read != no_number);
            EXPECT_EQ(read, c.number_read);
        }

        rename_entry entry = check_version_name(c.name, c.expected);
        EXPECT_EQ(entry.old_name, c.name);
        EXPECT_EQ(entry.needs_rename, !c.new_name.empty());
        EXPECT_EQ(entry.new_name, c.new_name.empty() ? c.name : c.new_name);
    }
}

TEST(version_naming, version_file_paths_follow_the_name_rule_and_read_back)
{
    const fs::path versions = "/backup/Orlendax";
    const struct {
        std::string file;
        std::int32_t number;
        std::string expected;
    } cases[] = {
        {"/work/budget.xlsx", 1, "/backup/Orlendax/budget/budget (Version no.1) .xlsx"},
        {"/work/budget.xlsx", 12, "/backup/Orlendax/budget/budget (Version no.12) .xlsx"},
        {"/work/Makefile", 3, "/backup/Orlendax/Makefile/Makefile (Version no.3) "},
        {"/work/archive.tar.gz", 2, "/backup/Orlendax/archive.tar/archive.tar (Version no.2) .gz"},
        {"/work/report.final.doc", 7, "/backup/Orlendax/report.final/report.final (Version no.7) .doc"},
        {"/work/file.", 1, "/backup/Orlendax/file/file (Version no.1) ."},
        {"/Data 5) x/Chart(2).xlsx", 40, "/backup/Orlendax/Chart(2)/Chart(2) (Version no.40) .xlsx"},
        {"/home/anna/.bashrc", 1, "/backup/Orlendax/.bashrc/.bashrc (Version no.1) "},
        {"/work/.orlendax-temp-notes.txt", 2,
         "/backup/Orlendax/.orlendax-temp-notes/.orlendax-temp-notes (Version no.2) .txt"},
        {"/work/Bericht.d\u00e4t", 9, "/backup/Orlendax/Bericht/Bericht (Version no.9) .d\u00e4t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        monitored_file record = record_for(c.file, versions);
        fs::path version = version_file_path(record, c.number);
        // As the system keeps the name: Windows drops the trailing space of
        // "Makefile (Version no.3) " and the dot of "file (Version no.1) .".
        fs::path expected(c.expected);
        EXPECT_EQ(version.generic_string(),
                  (expected.parent_path() / system_file_name(expected.filename())).generic_string());

        std::int32_t number = 0;
        ASSERT_TRUE(read_version_number(version.string(), number));
        EXPECT_EQ(number, c.number);
        std::int32_t read = 0;
        ASSERT_TRUE(version_number_reader(c.file).read(version, read));
        EXPECT_EQ(read, c.number);
        EXPECT_FALSE(version_number_reader(c.file).read(record.shadow_copy, read));
        EXPECT_FALSE(read_version_number(record.shadow_copy.string(), number)) << record.shadow_copy;
        rename_entry entry = check_version_name(version.string(), c.number + 1);
        EXPECT_EQ(entry.new_name, version_file_path(record, c.number + 1).string());
    }

    // An extension with a character other than a letter, digit or underscore
    // makes names that are not read as numbered.
    monitored_file odd = record_for("/work/archive.tar-gz", versions);
    std::int32_t number = 0;
    EXPECT_FALSE(read_version_number(version_file_path(odd, 3).string(), number));
}
