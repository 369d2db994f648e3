#include "fixture.h"

#include <cstdlib>
#include <sys/stat.h>

void engine_test::SetUp()
{
    root = fs::temp_directory_path() / fs::unique_path("orlendax-test-%%%%-%%%%-%%%%");
    fs::create_directories(root);
    user_folder = root / "user";
    fs::create_directories(user_folder);
    versions_folder = root / "keep" / "Orlendax";
    fs::create_directories(versions_folder.parent_path());

    const char* xdg = std::getenv("XDG_DATA_HOME");
    had_xdg = xdg != nullptr;
    if (had_xdg)
        previous_xdg = xdg;
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    compute_paths();
    home_folder = versions_folder;
    previous_sink = set_notice_sink(&recorder);
}

void engine_test::TearDown()
{
    catalogue.reset();
    set_notice_sink(previous_sink);
    set_disk(nullptr);
    if (had_xdg)
        ::setenv("XDG_DATA_HOME", previous_xdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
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
