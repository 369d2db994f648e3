// Names only Linux can give: a path through a symbolic link, and line
// breaks inside a file's name.
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

using names_test = version_test;

// Linux-only: a line break is a legal character in a Linux name, never in a
// Windows one; and the link is a symbolic link to a folder, which Windows
// makes only with a privilege a user seldom has.
TEST_F(names_test, add_file_refuses_names_through_a_link_into_the_versions_folder_or_with_line_breaks)
{
    start_catalogue();
    watch("plan.txt", 2);
    fs::create_symlink(versions_folder, root / "link to versions");
    const struct {
        fs::path file;
        name_problem problem;
        std::string told;
    } cases[] = {
        {root / "link to versions" / "plan" / "plan (Version no.2) .txt", name_problem::inside_versions_folder,
         "lies inside the Orlendax folder"},
        {make_file("line\nbreak.txt", "lf"), name_problem::none, "line break"},
        {make_file("carriage\rreturn.txt", "cr"), name_problem::none, "line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(catalogue->check_name(c.file), c.problem);
        EXPECT_THAT(catalogue->why_not_addable(c.file), HasSubstr(c.told));
    }
    EXPECT_THAT(catalogue->files, ::testing::SizeIs(1));
}
