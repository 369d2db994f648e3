// Which files may share the versions folder: one version folder per record,
// nothing from inside the versions folder, names that give a folder of their
// own; and the names the program keeps for itself (temporaries) and reads
// numbers from.
#include "names.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "version_engine.h"
#include "version_test_support.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Compared whole, so any change of wording in the program must be made here too. The same text
// answers for another record's folder, for the same file added again and for a folder that is
// merely on disk.
const std::string name_clash_text =
    "This file is already present in the Orlendax folder. Please delete or move it to another location before "
    "trying to add the same file.";

}  // namespace

using names_test = version_test;

// The folder name comes from the stem alone, so docs/plan.txt and notes/plan.md both claim "plan"
// despite their different folders and extensions.
TEST_F(names_test, a_version_folder_belongs_to_one_record_even_when_deleted_by_hand)
{
    start_catalogue();
    fs::path plan_txt = make_file("docs/plan.txt", "txt");
    catalogue->add_file(plan_txt);
    // With the folder gone from disk, only the record can still claim the name, so the refusals
    // below must come from the catalogue's list.
    fs::remove_all(versions_folder / "plan");  // the user tidies up by hand

    fs::path plan_md = make_file("notes/plan.md", "md");
    const monitored_file* user = nullptr;
    EXPECT_EQ(catalogue->check_name(plan_md, &user), name_problem::folder_in_use);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->path, plan_txt);
    EXPECT_EQ(catalogue->why_not_addable(plan_md), name_clash_text);
    EXPECT_EQ(catalogue->why_not_addable(plan_txt), name_clash_text) << "the same file again";
    EXPECT_FALSE(fs::exists(versions_folder / "plan")) << "asking changes nothing";

    // A free name is accepted; one whose folder is on disk is not.
    EXPECT_EQ(catalogue->why_not_addable(make_file("budget.xlsx", "b")), "");
    // The opposite case: no record claims "old", and the folder on disk is reason enough to
    // refuse.
    fs::create_directories(versions_folder / "old");
    EXPECT_EQ(catalogue->why_not_addable(make_file("old.txt", "o")), name_clash_text);
}

TEST_F(names_test, add_file_refuses_names_that_give_no_folder_of_their_own_or_lie_inside_the_versions_folder)
{
    start_catalogue();
    monitored_file& plan = watch("plan.txt", 2);
    // Split at its last dot, "...txt" has the stem ".." and "..profile" the stem ".". As folder
    // names these would mean the parent of the versions folder and the versions folder itself. The
    // last two cases are a real version and a shadow copy, which must not be monitored in their
    // turn.
    const struct {
        fs::path file;
        name_problem problem;
        std::string told;
    } cases[] = {
        {make_file("...txt", "dots"), name_problem::no_stem_of_its_own, "nothing but dots"},
        {make_file("..profile", "dots"), name_problem::no_stem_of_its_own, "nothing but dots"},
        {version_file_path(plan, 1), name_problem::inside_versions_folder, "lies inside the Orlendax folder"},
        {plan.shadow_copy, name_problem::inside_versions_folder, "lies inside the Orlendax folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(catalogue->check_name(c.file), c.problem);
        EXPECT_THAT(catalogue->why_not_addable(c.file), HasSubstr(c.told));
    }
    // Only plan.txt is listed: asking about a name adds no record.
    EXPECT_THAT(catalogue->files, ::testing::SizeIs(1));
}

// "(Version no.2147483647) " adds 25 characters to the stem and extension:
// a name that leaves less room than that is refused, not failed at every
// Refresh; one that leaves just enough is taken.
TEST_F(names_test, add_file_refuses_a_name_whose_versions_could_not_be_named)
{
    start_catalogue();
    const std::size_t limit = longest_file_name(versions_folder);
    const std::size_t room = std::string(" (Version no.2147483647) ").size();
    // The subtracted 4 is the length of ".txt", so this name has limit - 25 characters and its
    // longest version name exactly fills the limit. With a limit of 255, that is 226 letters and
    // ".txt", 230 in all; the next name has 231 and would need 256.
    fs::path fits = make_file(std::string(limit - room - 4, 'f') + ".txt", "f");
    fs::path too_long = make_file(std::string(limit - room - 3, 'l') + ".txt", "l");
    EXPECT_EQ(catalogue->why_not_addable(fits), "");
    EXPECT_THAT(catalogue->why_not_addable(too_long),
                HasSubstr("too long for the names of its versions"));
    EXPECT_THAT(catalogue->why_not_addable(too_long), HasSubstr(std::to_string(limit)));
}

TEST_F(names_test, a_dot_name_is_versioned_in_a_folder_of_its_own)
{
    watch(".bashrc", 0, "alias a=b");
    watch("other.txt", 1);
    // Both references are taken after the second watch, so that an add which moves the records
    // cannot leave them dangling.
    monitored_file& bashrc = catalogue->files[0];
    monitored_file& other = catalogue->files[1];
    // The whole name serves as the stem. An empty stem would make the versions folder itself this
    // record's folder, and the versions of other.txt would be counted with its own.
    EXPECT_EQ(bashrc.version_folder, versions_folder / ".bashrc");
    change(bashrc, "alias a=c");
    refresh(*catalogue);
    change(bashrc, "alias a=d");
    refresh(*catalogue);

    EXPECT_EQ(bashrc.version_count, 2);
    EXPECT_EQ(read_bytes(versions_folder / ".bashrc" / ".bashrc (Version no.1) "), "alias a=b");
    EXPECT_EQ(read_bytes(versions_folder / ".bashrc" / ".bashrc (Version no.2) "), "alias a=c");
    EXPECT_EQ(other.version_count, 1) << "the other folder is not counted as .bashrc's";
    EXPECT_THAT(recorder.errors, IsEmpty());

    // Version 2 is left alone in the folder, so the Refresh renames it to number 1 and lowers the
    // count from 2 to 1; its content, "alias a=c", moves with it.
    fs::remove(versions_folder / ".bashrc" / ".bashrc (Version no.1) ");
    refresh(*catalogue);
    EXPECT_EQ(bashrc.version_count, 1);
    EXPECT_EQ(read_bytes(versions_folder / ".bashrc" / ".bashrc (Version no.1) "), "alias a=c");
}

TEST_F(names_test, only_the_exact_temporary_name_is_a_temporary)
{
    // A temporary has two numbers joined by a hyphen after the prefix and, at most, one more part,
    // here of hexadecimal digits. An empty part, a word or an extension makes it a user's file.
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".orlendax-temp-1234-0", true},
        {".orlendax-temp-1-99", true},
        {".orlendax-temp-", false},
        {".orlendax-temp-mine", false},
        {".orlendax-temp-notes.txt", false},
        {".orlendax-temp-12-", false},
        {".orlendax-temp-12-3.txt", false},
        {".orlendax-temp--3", false},
        {".orlendax-temp-12-3-0123456789abcdef", true},
        {".orlendax-temp-12-3-", false},
        {".orlendax-temp-12-3-token", false},
        {".orlendax-temp-12-3-00ff-1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_temp_name(fs::path("/some/folder") / c.name), c.temporary) << c.name;
    EXPECT_FALSE(is_temp_name("/some/.orlendax-temp-1-2/file")) << "only the last name counts";
    // Ties the check to the function that makes the names: if their form changed on one side only,
    // leftovers would no longer be recognised.
    EXPECT_TRUE(is_temp_name(temp_path_beside("/some/file")));
}

TEST_F(names_test, the_users_own_files_with_the_temporary_prefix_are_kept_and_versioned)
{
    // In the data folder: the start-up sweep leaves it alone.
    fs::create_directories(data_folder);
    write_bytes(data_folder / ".orlendax-temp-mine", "mine");
    // Two numbers follow the prefix, so the sweep takes this one for the program's own and deletes
    // it.
    write_bytes(data_folder / ".orlendax-temp-77-1", "left by a crash");
    finish_interrupted_save();
    EXPECT_TRUE(fs::exists(data_folder / ".orlendax-temp-mine"));
    EXPECT_FALSE(fs::exists(data_folder / ".orlendax-temp-77-1"));

    // A monitored file of that name keeps its shadow copy and its versions.
    monitored_file& notes = watch(".orlendax-temp-notes.txt", 0, "first");
    change(notes, "second");
    refresh(*catalogue);
    change(notes, "third");
    refresh(*catalogue);
    EXPECT_EQ(notes.version_count, 2);
    EXPECT_THAT(versions_of(notes), ElementsAre("first", "second"));
    EXPECT_EQ(read_bytes(notes.shadow_copy), "third");
    EXPECT_THAT(recorder.errors, IsEmpty());
}

TEST_F(names_test, a_version_of_a_non_ascii_extension_deleted_is_closed_up_once)
{
    monitored_file& bericht = watch("Bericht.d\u00e4t", 3);
    // Versions 1 and 3 remain, so the Refresh renames 3 to 2, which must keep the non-ASCII
    // extension intact for the file to be counted again.
    fs::remove(version_file_path(bericht, 2));

    refresh(*catalogue);
    EXPECT_EQ(bericht.version_count, 2);
    EXPECT_THAT(versions_of(bericht), ElementsAre("Bericht.d\u00e4t v1", "Bericht.d\u00e4t v3"));
    EXPECT_THAT(recorder.waits, ElementsAre(4));

    // The sequence is closed: the next Refresh neither repairs nor captures.
    refresh(*catalogue);
    EXPECT_EQ(bericht.version_count, 2);
    // Still the single wait of the first Refresh; a second entry would mean the folder was taken
    // for out of order again.
    EXPECT_THAT(recorder.waits, ElementsAre(4));
    EXPECT_THAT(recorder.errors, IsEmpty());
}
