// The history window meeting entries Linux lets a folder hold besides
// files: a symbolic link and a named pipe with a version's name.
#include "gui_test.h"
#include "history_rows.h"

#include "history_window.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using history_posix_test = gui_test;

}  // namespace

// Only a regular file is handed out or put back: a link could lead anywhere,
// and reading a pipe would hold the program up.
TEST_F(history_posix_test, entries_that_are_not_files_are_shown_but_never_opened_or_restored)
{
    start_running();
    fs::path plan = make_file("plan.txt", "now");
    catalogue->add_file(plan);
    const monitored_file& record = catalogue->files[0];
    fs::path secret = make_file("secret.txt", "not a version");
    fs::create_symlink(secret, record.version_folder / "plan (Version no.2) .txt");
    ASSERT_EQ(mkfifo((record.version_folder / "plan (Version no.1) .txt").c_str(), 0600), 0);
    main_window->fill_list();

    HistoryFrame* window = show_history(record);
    settle();
    ASSERT_EQ(window->list->row_count(), 3);
    for (long row : {1L, 2L}) {
        window->select_rows({row});
        settle();
        EXPECT_EQ(window->list->text(row, 2), "not a file") << row;
        EXPECT_FALSE(window->open_button->IsEnabled()) << row;
        EXPECT_FALSE(window->save_button->IsEnabled()) << row;
        EXPECT_FALSE(window->restore_button->IsEnabled()) << row;
        // Enter on the row opens nothing either.
        activate_row(window, row);
    }
    EXPECT_EQ(read_bytes(plan), "now");
    EXPECT_FALSE(fs::exists(opened_copies_folder()) && !fs::is_empty(opened_copies_folder()));
    EXPECT_THAT(errors(), IsEmpty());
}
