/*
 * Runs the catalogue against real files under a temporary root and checks what is left on disk. A
 * test usually starts the catalogue, adds files made in the user folder, changes or removes them,
 * then ends the catalogue and lists the versions folder. Ending comes before the listing, because
 * shadow copies are deleted or turned into versions only when the catalogue goes. Other tests
 * cover how the data paths follow the environment, what a failed add leaves behind, and which
 * flushes an add makes.
 */
#include "disk.h"
#include "fault_mounts.h"
#include "fixture.h"
#include "program_paths.h"
#include "version_engine.h"
#include "version_names.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Every file left below `folder`, hidden ones included.
std::vector<std::string> files_below(const fs::path& folder)
{
    std::vector<std::string> names;
    // Only regular files are listed, so an empty folder left behind does not show here; a test
    // that cares must also check with fs::is_empty.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        if (fs::is_regular_file(it->path()))
            names.push_back(fs::relative(it->path(), folder).generic_string());
    // Directory iteration has no set order; sorting lets callers compare with ElementsAre.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

using catalogue_test = engine_test;

TEST_F(catalogue_test, data_folder_follows_xdg_then_home)
{
    EXPECT_EQ(data_folder, root / "data" / "Orlendax");
    EXPECT_EQ(homefolder_db, data_folder / "homefolder.db");
    EXPECT_EQ(file_path_db, data_folder / "file_path.db");
    EXPECT_EQ(total_versions_db, data_folder / "total_versions.db");

    // Copied into a string because changing the environment below may invalidate the pointer
    // getenv returns. It is put back at the end.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Without a full path from either, there is no data folder: never one
    // relative to the working directory.
    unset_environment("XDG_DATA_HOME");
    for (const char* bad_home : {"", "relative/home"}) {
        set_environment("HOME", bad_home);
        EXPECT_THROW(compute_paths(), std::runtime_error) << bad_home;
    }
    set_environment("HOME", (root / "home dir").string());
    // An empty or relative XDG_DATA_HOME counts as unset: it falls back to HOME instead of
    // throwing.
    for (const char* xdg : {"", "relative/data"}) {
        set_environment("XDG_DATA_HOME", xdg);
        compute_paths();
        EXPECT_EQ(data_folder, root / "home dir" / ".local" / "share" / "Orlendax") << xdg;
    }
    unset_environment("XDG_DATA_HOME");
    compute_paths();
    // A second computation must give the same path, so the result cannot build on what the first
    // one left in the globals.
    fs::path first = total_versions_db;
    compute_paths();
    EXPECT_EQ(total_versions_db, first);
    EXPECT_EQ(first, root / "home dir" / ".local" / "share" / "Orlendax" / "total_versions.db");
    set_environment("HOME", home);
}

TEST_F(catalogue_test, add_file_names_folder_and_shadow_copy_from_the_stem)
{
    // Only the last extension is cut: "archive.tar.gz" gives the folder "archive.tar", and the
    // shadow copy inside it is that same stem with ".~" added.
    struct {
        std::string file;
        std::string folder;
        std::string shadow;
    } cases[] = {
        {"plan.txt", "plan", "plan/plan.~"},
        {"notes", "notes", "notes/notes.~"},
        {"report.final.doc", "report.final", "report.final/report.final.~"},
        {"archive.tar.gz", "archive.tar", "archive.tar/archive.tar.~"},
        {"R&D notes ü.txt", "R&D notes ü", "R&D notes ü/R&D notes ü.~"},
        {".bashrc", ".bashrc", ".bashrc/.bashrc.~"},  // a leading dot alone starts no extension
        {".config.json", ".config", ".config/.config.~"},
        {".orlendax-temp-notes.txt", ".orlendax-temp-notes", ".orlendax-temp-notes/.orlendax-temp-notes.~"},
    };
    start_catalogue();
    for (const auto& c : cases) {
        fs::path file = make_file(c.file, "content of " + c.file);
        catalogue->add_file(file);
        const monitored_file& record = catalogue->files.back();
        EXPECT_EQ(record.path, file);
        EXPECT_EQ(record.version_folder, versions_folder / c.folder);
        EXPECT_EQ(record.shadow_copy, versions_folder / c.shadow);
        EXPECT_EQ(record.version_count, 0);
        // The record holds the time in 32 bits, so the file's own time is narrowed the same way
        // before the two are compared.
        EXPECT_EQ(record.write_time, static_cast<std::int32_t>(fs::last_write_time(file)));
        EXPECT_EQ(read_bytes(record.shadow_copy), "content of " + c.file);
    }
    EXPECT_THAT(catalogue->files, SizeIs(8));
}

TEST_F(catalogue_test, add_file_reuses_an_existing_folder_and_replaces_an_old_shadow_copy)
{
    fs::create_directories(versions_folder / "plan");
    write_bytes(versions_folder / "plan" / "plan (Version no.1) .txt", "v1");
    // Longer than the new content, 15 bytes against 3, so a copy that overwrote without truncating
    // would leave a tail and fail the check below.
    write_bytes(versions_folder / "plan" / "plan.~", "left by a crash");
    start_catalogue();
    catalogue->add_file(make_file("plan.txt", "now"));
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan.~"), "now");
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan (Version no.1) .txt"), "v1");
}

TEST_F(catalogue_test, a_failed_add_leaves_no_record_and_nothing_on_disk)
{
    start_catalogue();
    fs::create_directories(user_folder / "a folder.txt");
    // One path does not exist and the other is a folder with a file's name; both must throw before
    // a record is added.
    for (fs::path bad : {user_folder / "missing.txt", user_folder / "a folder.txt"}) {
        EXPECT_THROW(catalogue->add_file(bad), fs::filesystem_error) << bad;
        EXPECT_TRUE(catalogue->files.empty());
    }
    EXPECT_TRUE(files_below(versions_folder).empty());
    // Catches an empty version folder, which files_below would not list.
    EXPECT_TRUE(fs::is_empty(versions_folder));
}

TEST_F(catalogue_test, a_full_disk_during_add_leaves_no_partial_copy)
{
    SKIP_UNLESS_CAN_MOUNT();
    // Mounted before the catalogue starts, so its copies land on 64 KiB, while the 256 KiB file is
    // written to the user folder outside it.
    scoped_tmpfs small(versions_folder, 64 * 1024);
    start_catalogue();
    fs::path big = make_file("big.bin", std::string(256 * 1024, 'x'));
    try {
        catalogue->add_file(big);
        FAIL() << "the copy cannot fit";
    } catch (const fs::filesystem_error& error) {
        // The caller must get the copy's own error, not one from the clearing up after it.
        EXPECT_EQ(error.code().value(), ENOSPC);
    }
    EXPECT_TRUE(catalogue->files.empty());
    EXPECT_TRUE(fs::is_empty(versions_folder)) << "no folder, shadow copy or temporary stays";
}

TEST_F(catalogue_test, remove_file_keeps_order_and_touches_no_file)
{
    start_catalogue();
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        catalogue->add_file(make_file(name, name));
    // Later records move down by one: c.txt goes from index 2 to 1, which makes index 2 out of
    // range below.
    catalogue->remove_file(1);
    ASSERT_THAT(catalogue->files, SizeIs(2));
    EXPECT_EQ(catalogue->files[0].path.filename(), "a.txt");
    EXPECT_EQ(catalogue->files[1].path.filename(), "c.txt");
    EXPECT_TRUE(fs::exists(versions_folder / "b" / "b.~"));
    EXPECT_THROW(catalogue->remove_file(2), std::out_of_range);
    EXPECT_THROW(catalogue->remove_file(-1), std::out_of_range);
}

TEST_F(catalogue_test, ending_the_catalogue_deletes_shadow_copies_only)
{
    fs::create_directories(versions_folder / "a");
    write_bytes(versions_folder / "a" / "a (Version no.1) .txt", "old");
    start_catalogue();
    catalogue->add_file(make_file("a.txt", "a"));
    catalogue->add_file(make_file("b.txt", "b"));
    // A shadow copy that is already gone when the catalogue ends must not be reported as an error.
    fs::remove(versions_folder / "b" / "b.~");  // someone else got there first
    catalogue.reset();
    EXPECT_THAT(files_below(versions_folder), ::testing::ElementsAre("a/a (Version no.1) .txt"));
    EXPECT_TRUE(recorder.errors.empty());
}

// A shadow copy goes at exit only when the state it holds is still in the
// file; otherwise it is that state's only copy and becomes a version.
TEST_F(catalogue_test, a_shadow_copy_whose_state_is_nowhere_else_becomes_a_version_instead_of_going)
{
    start_catalogue();
    for (const char* name : {"kept.txt", "removed.txt", "removed after an edit.txt", "dropped.txt"}) {
        catalogue->add_file(make_file(name, name));
        // File and record get the same time, far in the past, so the files start out unchanged and
        // a later write, stamped with the current time, is seen as a change even within the same
        // second.
        set_write_time(catalogue->files.back().path, 1'600'000'000);
        catalogue->files.back().write_time = 1'600'000'000;
    }
    write_bytes(versions_folder / "removed" / "removed (Version no.1) .txt", "v1");
    // Set by hand to agree with the version just written to the folder.
    catalogue->files[1].version_count = 1;
    catalogue->remove_file(1);
    EXPECT_TRUE(fs::exists(versions_folder / "removed" / "removed.~")) << "its state is still the file's";
    write_bytes(user_folder / "removed after an edit.txt", "edited");
    // Index 1 again, but now another file: removing removed.txt moved this one down from 2. Its
    // shadow copy holds the state before the edit.
    catalogue->remove_file(1);
    fs::remove(user_folder / "dropped.txt");
    refresh(*catalogue);  // drops it, with the message it always had
    ASSERT_THAT(catalogue->files, SizeIs(1));
    ASSERT_THAT(recorder.errors, SizeIs(1));
    EXPECT_THAT(recorder.errors[0], HasSubstr("dropped.txt is missing!"));

    catalogue.reset();
    // Nothing remains of kept.txt, whose state is still in the file, and removed.txt has only the
    // version it had before.
    EXPECT_THAT(files_below(versions_folder),
                ::testing::ElementsAre("dropped/dropped (Version no.1) .txt",
                                       "removed after an edit/removed after an edit (Version no.1) .txt",
                                       "removed/removed (Version no.1) .txt"));
    EXPECT_EQ(read_bytes(versions_folder / "dropped" / "dropped (Version no.1) .txt"), "dropped.txt");
}

TEST_F(catalogue_test, exit_keeps_each_change_made_since_the_last_capture_and_saves_its_count)
{
    start_catalogue();
    for (const char* name : {"same.txt", "edited.txt", "deleted.txt"}) {
        catalogue->add_file(make_file(name, std::string(name) + " as captured"));
        set_write_time(catalogue->files.back().path, 1'600'000'000);
        catalogue->files.back().write_time = 1'600'000'000;
    }
    write_bytes(user_folder / "edited.txt", "edited since");
    fs::remove(user_folder / "deleted.txt");

    keep_changes_at_exit(*catalogue);
    catalogue.reset();

    EXPECT_THAT(files_below(versions_folder),
                ::testing::ElementsAre("deleted/deleted (Version no.1) .txt", "edited/edited (Version no.1) .txt"));
    EXPECT_EQ(read_bytes(versions_folder / "edited" / "edited (Version no.1) .txt"), "edited.txt as captured");
    // One count per record, in catalogue order. The deleted file still has its line, so keeping
    // changes at exit does not drop its record as refresh does.
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"0", "1", "1"}));
    EXPECT_THAT(recorder.errors, IsEmpty());
}

// A version deleted by hand and an edit, then Exit without a Refresh: the
// new version is numbered after the folder is put in order, as Refresh
// does. Numbered above the gap, it would leave a folder whose count matches
// its files, which no later Refresh sees as out of order.
TEST_F(catalogue_test, exit_puts_versions_deleted_by_hand_in_order_before_it_keeps_a_change)
{
    start_catalogue();
    catalogue->add_file(make_file("plan.txt", "state 1"));
    for (const char* state : {"state 2", "state 3", "state 4"}) {
        write_bytes(user_folder / "plan.txt", state);
        // Ten seconds past the recorded time, so each refresh sees a change without the test
        // having to wait. Every refresh keeps the state before it: versions 1 to 3 hold states 1
        // to 3, and the shadow copy holds state 4.
        set_write_time(user_folder / "plan.txt", catalogue->files[0].write_time + 10);
        refresh(*catalogue);
    }
    ASSERT_EQ(catalogue->files[0].version_count, 3);
    fs::remove(versions_folder / "plan" / "plan (Version no.2) .txt");
    write_bytes(user_folder / "plan.txt", "state 5");
    set_write_time(user_folder / "plan.txt", catalogue->files[0].write_time + 10);

    keep_changes_at_exit(*catalogue);
    catalogue.reset();

    EXPECT_THAT(files_below(versions_folder),
                ::testing::ElementsAre("plan/plan (Version no.1) .txt", "plan/plan (Version no.2) .txt",
                                       "plan/plan (Version no.3) .txt"));
    // State 3 moved down from number 3 into the gap, so state 4, from the shadow copy, takes
    // number 3 and the count stays 3.
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan (Version no.2) .txt"), "state 3");
    EXPECT_EQ(read_bytes(versions_folder / "plan" / "plan (Version no.3) .txt"), "state 4");
    EXPECT_EQ(read_bytes(total_versions_db), stored_lines({"3"}));
    EXPECT_THAT(recorder.busy_texts, IsEmpty()) << "nothing to show it to at the end";
}

TEST_F(catalogue_test, the_versions_folder_is_made_once_and_needs_its_parent)
{
    start_catalogue();
    EXPECT_TRUE(fs::is_directory(versions_folder));
    start_catalogue();  // already there: no error
    // Only the last folder of the path is made; a missing parent is an error, as is an empty path.
    EXPECT_THROW(core(root / "no parent" / "Orlendax"), fs::filesystem_error);
    EXPECT_THROW(core(fs::path()), fs::filesystem_error);
}

namespace {

// The flushes made while it is in place: "file <name>" and "folder <name>".
class flush_log : public file_system {
public:
    void sync_file(const fs::path& path) override
    {
        // Logged before the real flush is made, so the list gives the order of the calls and a
        // failing flush is still in it.
        flushes.push_back("file " + path.filename().string());
        file_system::sync_file(path);
    }
    void sync_folder(const fs::path& folder) override
    {
        flushes.push_back("folder " + folder.filename().string());
        file_system::sync_folder(folder);
    }
    std::vector<std::string> flushes;
};

}  // namespace

// Add File keeps what it made on disk before the save that counts it: the
// shadow copy, its folder's names, and the versions folder's when the folder
// is new. A start makes every shadow copy afresh and flushes none.
TEST_F(catalogue_test, add_file_flushes_what_it_made_and_a_start_does_not)
{
    start_catalogue();
    fs::path fresh = make_file("plan.txt", "plan");
    fs::path old = make_file("notes.txt", "notes");
    // Made beforehand, so adding notes.txt creates no new name in the versions folder and that
    // folder is flushed only for plan.txt.
    fs::create_directories(version_folder_for(versions_folder, old));

    flush_log added;
    // set_disk returns the disk it replaces. That one is put back before the log is read, so the
    // log holds the flushes of the two adds alone.
    file_system* real = set_disk(&added);
    catalogue->add_file(fresh);
    catalogue->add_file(old);
    set_disk(real);
    std::string versions = versions_folder.filename().string();
    // Contents first, then the folder that names them, then the folder above.
    EXPECT_EQ(added.flushes, (std::vector<std::string>{"file plan.~", "folder plan", "folder " + versions,
                                                       "file notes.~", "folder notes"}));

    ASSERT_TRUE(save_catalogue(catalogue->files));
    // The new core replaces the old one, which ends here, before the second log is in place; only
    // the flushes of loading are counted.
    catalogue = std::make_shared<core>(versions_folder);
    flush_log started;
    set_disk(&started);
    load_catalogue(*catalogue);
    set_disk(real);
    EXPECT_THAT(started.flushes, ::testing::IsEmpty());
    EXPECT_THAT(catalogue->files, SizeIs(2));
}
