// Add File with a name that Linux allows and Windows does not.
#include "gui_test.h"
#include "program_paths.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

using commands_posix_test = gui_test;

}  // namespace

// Linux-only: a line break is a legal character in a Linux file name, never in
// a Windows one. The store keeps one path per line, so such a name is refused.
TEST_F(commands_posix_test, add_file_refuses_a_name_with_a_line_break)
{
    start_running();
    fs::path file = make_file("work/two\nlines.txt", "h");
    wxTEST_DIALOG(click(main_window->add_button), choose_file(file));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("line break"));
    EXPECT_EQ(main_window->list->GetItemCount(), 0);
    EXPECT_FALSE(fs::exists(file_path_db));
}
