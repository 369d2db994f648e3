// Where the choosers open on a system without drives.
#include "gui_test.h"
#include "session.h"

namespace {

using layout_test = gui_test;

}  // namespace

// Linux-only: Windows keeps the drive the program names ("c:\\" opens there).
TEST_F(layout_test, windows_drive_or_root_opens_the_home_folder)
{
    EXPECT_EQ(chooser_start_folder("c:\\"), wxGetHomeDir());
    EXPECT_EQ(chooser_start_folder("D:\\Data"), wxGetHomeDir());
    EXPECT_EQ(chooser_start_folder("/"), wxGetHomeDir());
    EXPECT_EQ(chooser_start_folder("/srv/files"), "/srv/files");
}
