// A link to the data folder's parent, on the system where folder links are
// the person's everyday tool (Windows keeps its own reparse-point rules, and
// Wine resolves no link made by the test).
#include "disk.h"
#include "fixture.h"
#include "program_paths.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using program_paths_posix_test = engine_test;

TEST_F(program_paths_posix_test, a_versions_folder_reached_through_a_link_to_the_data_folders_parent_is_refused)
{
    fs::create_directories(data_folder);
    fs::create_symlink(data_folder.parent_path(), root / "share link");
    std::string refused = why_not_a_versions_folder(root / "share link" / "Orlendax");
    EXPECT_THAT(refused, HasSubstr("data folder of Orlendax"));
    EXPECT_THAT(refused, HasSubstr(data_folder.string()));
}
