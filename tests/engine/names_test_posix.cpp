// Names only Linux can give: a path through a symbolic link, and line
// breaks inside a file's name.
#include "names.h"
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

// Linux-only: names here are bytes, and those that are not UTF-8 must keep
// them. Where a folder ignores case, names are compared with their letters
// in upper case, Unicode's too; every other byte as it is.
TEST(names_ignoring_case, are_compared_with_their_letters_in_upper_case_and_other_bytes_as_they_are)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/v/Plan", "/v/plan", true},
        {"/v/PLAN notes (2)", "/v/plan Notes (2)", true},
        {"/v/\xc3\x9c" "ber", "/v/\xc3\xbc" "BER", true},      // "Über", "üBER"
        {"/v/\xce\xa3igma", "/v/\xcf\x83IGMA", true},          // Greek capital and small sigma
        {"/v/caf\xe9", "/v/CAF\xe9", true},                    // Latin-1, not UTF-8: the byte stays
        {"/v/caf\xe9", "/v/caf\xc9", false},
        {"/v/plan", "/v/plan2", false},
        {"/v/Plan", "/V/Plan", true},                          // the whole path is one key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(file_name_key_ignoring_case(c.a) == file_name_key_ignoring_case(c.b), c.same);
    }
}
