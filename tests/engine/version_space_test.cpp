/*
 * Checks how the space taken by saved versions is counted and put into words. There are two ways
 * of counting: space_of adds up the listing of one file and takes only its numbered regular files,
 * while space_below and space_counter take in the files below a folder, whatever their names. The
 * texts are built on such counts, and the one for the whole folder also tells the free space of
 * its disk. Failures are expected as sentences in that text, not as exceptions.
 */
#include "disk.h"
#include "fixture.h"
#include "version_engine.h"
#include "version_space.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class version_space_test : public engine_test {};

// Answers every call as the real disk does, except that it cannot tell the
// free space.
class no_free_space_disk : public file_system {
public:
    std::uint64_t free_bytes(const fs::path& folder) override
    {
        throw fs::filesystem_error("look at the free space of", folder,
                                   boost::system::errc::make_error_code(boost::system::errc::io_error));
    }
};

// A number of 0 stands for a file that carries none, and regular is false for something like a
// folder.
version_entry entry(std::int32_t number, std::uint64_t size, bool regular = true)
{
    version_entry made;
    made.number = number;
    made.size = size;
    made.regular = regular;
    return made;
}

}  // namespace

TEST(version_space_texts, sizes_and_counts_read_as_the_program_writes_them)
{
    struct case_ {
        std::uint64_t versions;
        std::uint64_t bytes;
        const char* text;
    };
    // The cases sit at the edges: 1 alone is singular, 1023 bytes are still written as bytes while
    // 1024 become 1.0 KB, and the comma appears from 1,000 on. 2254857830 divided by 1024 three
    // times is about 2.1, hence GB.
    const case_ cases[] = {
        {0, 0, "0 versions, 0 bytes"},
        {1, 1, "1 version, 1 byte"},
        {2, 1023, "2 versions, 1023 bytes"},
        {999, 1024, "999 versions, 1.0 KB"},
        {1000, 318ull * 1024 * 1024, "1,000 versions, 318.0 MB"},
        {1204, 2254857830ull, "1,204 versions, 2.1 GB"},
        {1234567, 0, "1,234,567 versions, 0 bytes"},
    };
    for (const case_& c : cases)
        EXPECT_EQ(versions_space_text({c.versions, c.bytes}), c.text) << c.versions << " " << c.bytes;
}

TEST(version_space_texts, only_numbered_regular_files_count_as_versions)
{
    // A stray file without a number and a folder in the version folder are
    // shown in the list but are no versions.
    std::vector<version_entry> entries = {entry(3, 300), entry(2, 20), entry(0, 5000), entry(1, 1, false),
                                          entry(1, 7)};
    // Only 300 + 20 + 7 = 327 count. The entry of 5000 fails for its number alone, and the first
    // entry numbered 1 for not being regular alone.
    space_count count = space_of(entries);
    EXPECT_EQ(count.versions, 3u);
    EXPECT_EQ(count.bytes, 327u);
}

TEST_F(version_space_test, a_files_versions_are_counted_from_its_listing_after_refreshes)
{
    fs::path file = make_file("plan.txt", "a");
    start_catalogue();
    catalogue->add_file(file);
    for (const char* content : {"bb", "cccc"}) {
        write_bytes(file, content);
        // The size makes the two times differ, ending in 2 and in 4 seconds, so each save has a
        // write time of its own for the refresh to see.
        set_write_time(file, 1'600'000'000 + static_cast<std::int64_t>(std::string(content).size()));
        refresh(*catalogue);
    }
    space_count count = space_of(list_versions(catalogue->files.at(0)).versions);
    EXPECT_EQ(count.versions, 2u);
    EXPECT_EQ(count.bytes, 3u);  // "a" and "bb"; the current file and its shadow copy are no versions
}

// Here the field named versions counts files: the numbered one, the shadow copy and the unnumbered
// one in a nested folder make 3, with 2000 + 5 + 3 = 2008 bytes, which rounds to 2.0 KB.
TEST_F(version_space_test, the_whole_folder_counts_every_file_below_it)
{
    fs::create_directories(versions_folder / "plan");
    fs::create_directories(versions_folder / "notes" / "deep");
    write_bytes(versions_folder / "plan" / "plan (Version no.1) .txt", std::string(2000, 'x'));
    write_bytes(versions_folder / "plan" / "plan.~", "12345");
    write_bytes(versions_folder / "notes" / "deep" / "own.txt", "abc");

    space_count count = space_below(versions_folder);
    EXPECT_EQ(count.versions, 3u);
    EXPECT_EQ(count.bytes, 2008u);
    EXPECT_THAT(versions_folder_space_text(versions_folder),
                StartsWith("The versions folder takes 2.0 KB in 3 files; "));
    EXPECT_THAT(versions_folder_space_text(versions_folder), HasSubstr(" are free on its disk."));

    // A few at a time, as a window counts; a file gone since the listing
    // costs nothing.
    space_counter counter(versions_folder);
    fs::remove(versions_folder / "notes" / "deep" / "own.txt");
    // Three files were there when the counter was made. The first step of two is not the end, the
    // second is, and a further call still answers true. The removed file's 3 bytes are missing
    // from the sum, 2005.
    EXPECT_FALSE(counter.count_some(2));
    EXPECT_TRUE(counter.count_some(2));
    EXPECT_TRUE(counter.count_some(2));
    EXPECT_EQ(counter.so_far().versions, 2u);
    EXPECT_EQ(counter.so_far().bytes, 2005u);
}

TEST_F(version_space_test, what_cannot_be_counted_is_said_instead)
{
    fs::create_directories(versions_folder);
    write_bytes(versions_folder / "one.txt", "1");
    EXPECT_EQ(versions_folder_space_text(""), "No versions folder is chosen yet.");
    EXPECT_THAT(versions_folder_space_text(root / "nowhere"),
                StartsWith("The versions folder's size could not be counted: "));

    // Only the free space fails on this disk, so the size is still counted and told, and the
    // sentence gives the failure in place of the free space.
    no_free_space_disk failing;
    set_disk(&failing);
    EXPECT_THAT(versions_folder_space_text(versions_folder),
                StartsWith("The versions folder takes 1 byte in 1 file; the free space on its disk could not be told: "));
}
