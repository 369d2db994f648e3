/*
 * Points the program's global state at a random temporary folder before each test and puts it back
 * afterwards; the catalogue starts only when start_catalogue() is called.
 */
#include "fixture.h"

#include "disk.h"
#include "names.h"
#include "program_paths.h"

std::string stored_lines(const std::vector<std::string>& lines)
{
    std::string text;
    // The line end goes between lines, never after the last: one line gets none, and an empty list
    // gives an empty text.
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? store_line_end : "") + lines[i];
    return text;
}

void engine_test::SetUp()
{
    root = fs::temp_directory_path() / fs::unique_path("orlendax-test-%%%%-%%%%-%%%%");
    fs::create_directories(root);
    user_folder = root / "user";
    fs::create_directories(user_folder);
    versions_folder = root / "keep" / "Orlendax";
    // Only the parent is made here, not versions_folder itself.
    fs::create_directories(versions_folder.parent_path());

    data_home = std::make_unique<scoped_data_home>(root / "data");
    compute_paths();
    home_folder = versions_folder;
    previous_sink = set_notice_sink(&recorder);
}

void engine_test::TearDown()
{
    // Dropped first, while the recorder and data folder are still in place.
    catalogue.reset();
    set_notice_sink(previous_sink);
    set_disk(nullptr);
    data_home.reset();
    // With an error code, a failed removal doesn't throw.
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

fs::path engine_test::make_file(const std::string& relative, const std::string& content)
{
    fs::path file = user_folder / relative;
    fs::create_directories(file.parent_path());
    write_bytes(file, content);
    return file;
}

void engine_test::start_catalogue()
{
    catalogue = std::make_shared<core>(home_folder);
}
