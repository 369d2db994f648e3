// The platform layer's Windows rules, seen through the system's own calls.
#include "disk.h"
#include "fixture.h"
#include "names.h"
#include "program_paths.h"
#include "session.h"
#include "store_format.h"
#include "version_engine.h"
#include "version_names.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>

using ::testing::HasSubstr;

namespace {

// Runs capture, naming, store and long-path code against real Windows files and checks what is
// left on disk. The capture tests share one path: make a file, call start_catalogue and add_file,
// write new text with a later write time, then refresh, after which version 1 holds the old bytes
// and the shadow copy the new ones. The restart tests call start_catalogue again and then
// load_catalogue, so the records have to come from the stored files. The home_folder,
// versions_folder and recorder they use are shared state, and folders must be set before
// start_catalogue.
DWORD attributes_of(const fs::path& file)
{
    return ::GetFileAttributesW(file.c_str());
}

bool is_hidden(const fs::path& file)
{
    DWORD attributes = attributes_of(file);
    // A missing file gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
    // test it would count as hidden.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// A name no ANSI code page of Western Europe holds.
const char* const greek_name = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.txt";  // "Ωμέγα.txt" in UTF-8

}  // namespace

using windows_platform = engine_test;

TEST_F(windows_platform, shadow_copies_are_hidden_and_versions_normal)
{
    fs::path file = make_file("plan.txt", "first");
    // Set write times, here 100 seconds apart, make the two writes differ in time however fast the
    // test runs.
    set_write_time(file, 1000000000);
    start_catalogue();
    catalogue->add_file(file);
    // A reference, not a copy, so the checks after refresh see the record as refresh left it.
    const monitored_file& record = catalogue->files[0];
    EXPECT_TRUE(is_hidden(record.shadow_copy));

    write_bytes(file, "second");
    set_write_time(file, 1000000100);
    refresh(*catalogue);

    fs::path version = version_file_path(record, 1);
    // This must stop the test on failure: is_hidden is also false for a missing file, so the next
    // check alone would prove nothing.
    ASSERT_EQ(read_bytes(version), "first");
    EXPECT_FALSE(is_hidden(version)) << "a version is made from the hidden copy by a rename";
    // Only these two bits matter; others, such as the archive bit, may be set.
    EXPECT_EQ(attributes_of(version) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_TRUE(is_hidden(record.shadow_copy));
    EXPECT_EQ(read_bytes(record.shadow_copy), "second");
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(windows_platform, a_rename_that_must_not_replace_refuses_an_existing_name)
{
    fs::path from = make_file("new.txt", "new");
    fs::path taken = make_file("taken.txt", "kept");
    try {
        disk().rename_no_replace(from, taken);
        FAIL() << "the rename replaced a file";
    } catch (const fs::filesystem_error& error) {
        // Compared with the portable condition, because Windows has two codes for this,
        // ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS, and both map to it.
        EXPECT_EQ(error.code(), boost::system::errc::file_exists);
    }
    // A refused rename must leave both files as they were; the replacing rename below then uses
    // the same pair.
    EXPECT_EQ(read_bytes(taken), "kept");
    EXPECT_EQ(read_bytes(from), "new");

    disk().rename_replace(from, taken);
    EXPECT_EQ(read_bytes(taken), "new");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(windows_platform, the_data_folder_is_orlendax_in_the_local_application_data)
{
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(system_user_data_folder(), fs::path(local) / "Orlendax");
    // An empty path means that no folder is chosen, and user_data_folder then gives the system's.
    set_user_data_folder(fs::path());
    EXPECT_EQ(user_data_folder(), system_user_data_folder());
}

TEST(windows_store_formats, worked_example_byte_for_byte_with_cr_lf)
{
    std::vector<monitored_file> records(2, monitored_file(fs::path("C:\\")));
    records[0].path = "C:\\docs\\plan.txt";
    records[0].version_count = 3;
    records[1].path = "D:\\work\\budget.xls";
    records[1].version_count = 12;
    // CR LF stands between the lines only; none follows the last one.
    EXPECT_EQ(format_paths(records), "C:\\docs\\plan.txt\r\nD:\\work\\budget.xls");
    EXPECT_EQ(format_counts(records), "3\r\n12");
    // The whole path is put in quotes, and & is the escape character: R&D becomes R&&D and each
    // inner quote becomes &". Backslashes stay single.
    EXPECT_EQ(format_home_folder("D:\\R&D \"x\"\\Orlendax"), "\"D:\\R&&D &\"x&\"\\Orlendax\"");
}

TEST_F(windows_platform, names_outside_the_ansi_code_page_survive_a_restart)
{
    fs::path file = make_file(greek_name, "text");
    start_catalogue();
    catalogue->add_file(file);
    ASSERT_TRUE(save_catalogue(catalogue->files));
    EXPECT_EQ(read_bytes(file_path_db), file.string()) << "stored as UTF-8";
    // A lossy conversion to the ANSI code page would put question marks on both sides of the check
    // above, which would still agree; this one catches that.
    EXPECT_EQ(file.string().find('?'), std::string::npos);

    home_folder = root / "keep" / greek_name;
    write_home_folder();
    read_home_folder();
    EXPECT_EQ(home_folder, root / "keep" / greek_name);

    // The round trip above left another folder in home_folder, so it is set back before the
    // reload.
    home_folder = versions_folder;
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_EQ(catalogue->files.size(), 1u);
    EXPECT_EQ(catalogue->files[0].path, file);
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(windows_platform, a_stored_line_that_is_not_utf8_is_read_in_the_ansi_code_page)
{
    // Byte 0xFC is "ü" in code page 1252 but may be another letter elsewhere, so on such a machine
    // the test stops here.
    ASSERT_EQ(::GetACP(), 1252u) << "the line below is written in code page 1252";
    fs::path file = make_file("R&D notes \xc3\xbc.txt", "text");  // "ü" in UTF-8
    fs::create_directories(data_folder);
    // The name as a store written in the ANSI code page holds it: "ü" is 0xFC.
    std::string ansi_line = (user_folder / "R&D notes ").string() + "\xfc.txt";
    // 0xFC never occurs in valid UTF-8, so this line cannot pass for it. The closing CR LF must
    // not be read as a second, empty record.
    write_bytes(file_path_db, ansi_line + "\r\n");
    write_bytes(total_versions_db, "2\r\n");
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_EQ(catalogue->files.size(), 1u) << (recorder.errors.empty() ? "" : recorder.errors[0]);
    EXPECT_EQ(catalogue->files[0].path, file);
    EXPECT_EQ(catalogue->files[0].version_count, 2);
}

TEST(windows_names, are_the_same_without_regard_to_case_or_separator)
{
    EXPECT_TRUE(same_file_name("C:\\Docs\\Plan.TXT", "c:\\docs\\plan.txt"));
    EXPECT_TRUE(same_file_name("C:/Docs/Plan.txt", "C:\\docs\\PLAN.txt"));
    // The two letters differ in their second UTF-8 byte, 0x9C against 0xBC, so folding only A to Z
    // would not match them.
    EXPECT_TRUE(same_file_name("C:\\\xc3\x9c.txt", "C:\\\xc3\xbc.txt"));  // "Ü" and "ü"
    EXPECT_FALSE(same_file_name("C:\\Docs\\Plan.txt", "C:\\Docs\\Plan.txt.~"));
}

TEST_F(windows_platform, a_record_spelt_in_another_case_finds_its_version_folder)
{
    fs::path file = make_file("plan.txt", "first");
    set_write_time(file, 1000000000);
    start_catalogue();
    catalogue->add_file(file);
    // The same file as a store might name it after the user typed it otherwise.
    monitored_file& record = catalogue->files[0];
    // Order matters: the version folder is worked out from the new path, and the shadow copy from
    // both. They must still reach what add_file made under the name plan.txt.
    record.path = user_folder / "PLAN.TXT";
    record.version_folder = version_folder_for(home_folder, record.path);
    record.shadow_copy = shadow_copy_for(record.version_folder, record.path);

    // Nothing has changed yet, so this refresh must make no version; if it did, the count below
    // would be 2.
    refresh(*catalogue);
    // The message is evaluated only when the check fails, so errors[0] is there whenever it is
    // read.
    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors[0];
    write_bytes(file, "second");
    set_write_time(file, 1000000100);
    refresh(*catalogue);

    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors[0];
    EXPECT_EQ(record.version_count, 1);
    EXPECT_EQ(read_bytes(version_file_path(record, 1)), "first");
}

TEST_F(windows_platform, paths_longer_than_max_path_are_monitored_and_captured)
{
    fs::path deep = user_folder;
    // Each round adds 26 characters, a separator and a 25-character name, so the folder ends
    // between 300 and 325.
    while (deep.native().size() < 300)
        deep /= "a folder with a long name";
    fs::path file = deep / "plan.txt";
    disk().create_directories(deep);
    disk().write_file(file, "first");
    // The version folder gets a long path of its own. It takes 200 characters because one name may
    // not pass 255.
    versions_folder = root / "keep" / fs::path(std::string(200, 'v'));
    home_folder = versions_folder;
    ASSERT_GT(file.native().size(), 260u);

    start_catalogue();
    catalogue->add_file(file);
    const monitored_file& record = catalogue->files[0];
    ASSERT_GT(version_file_path(record, 1).native().size(), 260u);
    // This text is overwritten before any refresh, so it must not become a version: the count
    // stays 1 and version 1 is "first". The pause before the next write moves the write time on by
    // over a second.
    disk().write_file(file, "second, one second later");
    ::Sleep(1100);
    disk().write_file(file, "second");
    refresh(*catalogue);

    EXPECT_TRUE(recorder.errors.empty()) << recorder.errors[0];
    EXPECT_EQ(record.version_count, 1);
    EXPECT_EQ(disk().read_file(version_file_path(record, 1)), "first");
    EXPECT_EQ(disk().read_file(record.shadow_copy), "second");
    ASSERT_TRUE(save_catalogue(catalogue->files));
    start_catalogue();
    load_catalogue(*catalogue);
    ASSERT_EQ(catalogue->files.size(), 1u);
    EXPECT_EQ(catalogue->files[0].path, file);
}

namespace {

// A folder below `top` whose path passes MAX_PATH.
fs::path deep_folder(const fs::path& top)
{
    fs::path deep = top;
    while (deep.native().size() < 300)
        deep /= "a folder with a long name";
    return deep;
}

std::vector<std::wstring> names_in(const fs::path& folder)
{
    std::vector<std::wstring> names;
    for (const fs::path& file : disk().list_files(folder))
        names.push_back(file.filename().native());
    // The order of a listing is not promised, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The ordinary form of a path drops the spaces and dots that end a name;
// the long form beyond MAX_PATH would keep them, and Explorer cannot open
// such a file. Either way the names are the ordinary form's.
TEST_F(windows_platform, versions_are_named_alike_whatever_the_path_length)
{
    // The folder is the name without its extension, cut of closing spaces and dots: "draft .txt"
    // gives "draft". The version keeps them inside its name, so "draft " is followed by " (Version
    // no.1) " and ".txt", which makes two spaces after "draft". Makefile has no extension, so
    // there the last space ends the name and is dropped.
    const struct {
        const char* file;
        const wchar_t* folder;
        const wchar_t* version;
    } cases[] = {
        {"Makefile", L"Makefile", L"Makefile (Version no.1)"},
        {"draft .txt", L"draft", L"draft  (Version no.1) .txt"},
        {"notes..md", L"notes", L"notes. (Version no.1) .md"},
    };
    for (bool long_paths : {false, true}) {
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(each.file) + (long_paths ? ", long path" : ", short path"));
            // Each case has its own place, so the listing of versions_folder below can hold one
            // folder only.
            fs::path place = root / (long_paths ? "long" : "short") / each.file;
            fs::path folder = long_paths ? deep_folder(place / "files") : place / "files";
            versions_folder = place / (long_paths ? fs::path(std::string(200, 'v')) : fs::path("v"));
            home_folder = versions_folder;
            fs::path file = folder / each.file;
            disk().create_directories(folder);
            disk().write_file(file, "first");
            set_write_time(file, 1000000000);
            start_catalogue();
            catalogue->add_file(file);
            disk().write_file(file, "second");
            set_write_time(file, 1000000100);
            refresh(*catalogue);

            const monitored_file& record = catalogue->files[0];
            ASSERT_TRUE(recorder.errors.empty()) << recorder.errors[0];
            ASSERT_EQ(record.version_count, 1);
            EXPECT_EQ(record.version_folder.filename().native(), each.folder);
            EXPECT_EQ(version_file_path(record, 1).filename().native(), each.version);
            // The names are read back from the disk, because the record could hold the right name
            // while the folder was created under another.
            folder_listing made = disk().list_folder(versions_folder);
            ASSERT_EQ(made.sub_folders.size(), 1u);
            EXPECT_EQ(made.sub_folders[0].filename().native(), each.folder);
            // The expected names stand in sorted order, version before shadow copy, and leave no
            // room for any other file.
            EXPECT_EQ(names_in(record.version_folder),
                      (std::vector<std::wstring>{each.version, record.shadow_copy.filename().native()}));
            EXPECT_EQ(disk().read_file(version_file_path(record, 1)), "first");
        }
    }
}

TEST(windows_long_paths, take_the_long_form_read_as_the_ordinary_form_reads_it)
{
    // This is 244 characters long, so a short file name is enough to reach the limit.
    const std::wstring long_folder = L"C:\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b');
    // A short path goes through unchanged, closing space included. In the third case "notes."
    // loses its dot, "x/.." cancels out and the closing ". . " is dropped. A share's two leading
    // backslashes give way to \\?\UNC\, and at 256 characters that path already takes the long
    // form. A path given in the long form keeps even its closing dot and space.
    const struct {
        std::wstring given;
        std::wstring handed_to_the_system;
    } cases[] = {
        {L"C:\\short\\Makefile (Version no.1) ", L"C:\\short\\Makefile (Version no.1) "},
        {long_folder + L"\\Makefile (Version no.1) ", L"\\\\?\\" + long_folder + L"\\Makefile (Version no.1)"},
        {long_folder + L"\\notes.\\x/../plan.txt. . ", L"\\\\?\\" + long_folder + L"\\notes\\plan.txt"},
        {L"\\\\server\\share" + long_folder.substr(2), L"\\\\?\\UNC\\server\\share" + long_folder.substr(2)},
        {L"\\\\?\\" + long_folder + L"\\kept. ", L"\\\\?\\" + long_folder + L"\\kept. "},
    };
    for (const auto& each : cases)
        EXPECT_EQ(system_path(fs::path(each.given)).native(), each.handed_to_the_system);
}

TEST_F(windows_platform, a_long_folder_resolves_to_its_ordinary_form)
{
    fs::path deep = deep_folder(user_folder);
    disk().create_directories(deep);
    boost::system::error_code error;
    EXPECT_EQ(resolved_path(deep, error), deep);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(disk().symlink_status(deep).type(), fs::directory_file);
    // A missing entry is reported as a file type and not thrown as an error, on long paths too.
    EXPECT_EQ(disk().symlink_status(deep / "missing").type(), fs::file_not_found);
}
