// Linux-only: the version folder is replaced by a symbolic link, made with
// the system's call for it.
#include "version_history.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(version_test, a_version_folder_that_is_a_link_shows_no_versions_and_says_why)
{
    monitored_file& record = watch("plan.txt", 2);
    fs::path elsewhere = make_file("pictures/plan (Version no.1) .txt", "not a version of ours");
    fs::rename(record.version_folder, root / "moved");
    fs::create_directory_symlink(elsewhere.parent_path(), record.version_folder);

    version_listing_result listing = list_versions(record);

    EXPECT_THAT(listing.versions, IsEmpty());
    EXPECT_THAT(listing.problem, HasSubstr(record.version_folder.string()));
    EXPECT_THAT(listing.problem, HasSubstr("is a link"));
    EXPECT_TRUE(listing.current_exists);
}
