#include "disk.h"
#include "fixture.h"
#include "program_paths.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using program_paths_test = engine_test;

// The versions folder never shares its place with the data folder: choosing
// the data folder's parent would make them one folder, whose store files
// and opened copies would then pass for version folders.
TEST_F(program_paths_test, a_versions_folder_in_or_around_the_data_folder_is_refused)
{
    fs::create_directories(data_folder / "opened versions");
    fs::create_directories(root / "elsewhere");
    const fs::path data_parent = data_folder.parent_path();
    struct folder_case {
        fs::path versions;
        bool refused;
    };
    const folder_case cases[] = {
        {data_parent / "Orlendax", true},  // the parent chosen in the Setup window
        {data_folder, true},
        {fs::path(data_folder.string() + "/"), true},
        {data_parent / "." / "Orlendax", true},
        {data_parent / "x" / ".." / "Orlendax", true},
        {data_folder / "opened versions" / "Orlendax", true},
        {data_folder / "Orlendax", true},
        {root, true},  // holds the data folder
        {data_parent, true},
        {root / "elsewhere" / "Orlendax", false},
        {versions_folder, false},
        {data_parent / "Orlendax2", false},
        {data_parent / "Orlendax-versions" / "Orlendax", false},
    };
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.versions.string());
        std::string refused = why_not_a_versions_folder(c.versions);
        if (c.refused) {
            EXPECT_THAT(refused, HasSubstr("data folder of Orlendax"));
            EXPECT_THAT(refused, HasSubstr(data_folder.string()));
        } else {
            EXPECT_EQ(refused, "");
        }
    }
}
