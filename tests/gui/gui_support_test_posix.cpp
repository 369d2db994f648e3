// The text of paths whose names are bytes.
#include "gui_test.h"

namespace {

using gui_support_test = gui_test;

}  // namespace

// Linux-only: a Linux name is any bytes, so one may not be UTF-8; a Windows
// name is UTF-16 characters and always has a text.
TEST_F(gui_support_test, path_text_survives_names_that_are_not_utf8)
{
    EXPECT_EQ(display_text(fs::path("/docs/caf\xc3\xa9.txt")), wxString::FromUTF8("/docs/caf\xc3\xa9.txt"));
    EXPECT_EQ(display_text(fs::path("/docs/caf\xe9.txt")), wxString::FromUTF8("/docs/caf\xc3\xa9.txt"));
    EXPECT_EQ(path_from_text(wxString::FromUTF8("/docs/caf\xc3\xa9.txt")), fs::path("/docs/caf\xc3\xa9.txt"));
}
