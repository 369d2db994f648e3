#include "fixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

monitored_file record_of(const fs::path& path, std::int32_t versions)
{
    monitored_file record(fs::path("/"));  // any existing path gives a time
    record.path = path;
    record.version_count = versions;
    return record;
}

}  // namespace

TEST(store_formats, home_folder_is_quoted_with_ampersand_as_escape)
{
    EXPECT_EQ(format_home_folder("/backup/Orlendax"), "\"/backup/Orlendax\"");
    EXPECT_EQ(format_home_folder("/R&D/Orlendax"), "\"/R&&D/Orlendax\"");
    EXPECT_EQ(format_home_folder("/say \"hi\"/Orlendax"), "\"/say &\"hi&\"/Orlendax\"");
}

TEST(store_formats, home_folder_reads_back_every_form)
{
    struct {
        std::string stored;
        std::string expected;
    } cases[] = {
        {"\"/backup/Orlendax\"", "/backup/Orlendax"},
        {"\"/R&&D/Orlendax\"", "/R&D/Orlendax"},
        {"\"/my files/Orlendax\"", "/my files/Orlendax"},
        {"  \"/lead/space\"", "/lead/space"},
        {"/bare path/Orlendax", "/bare"},  // unquoted: up to the first white space
        {"\"/unterminated", "/unterminated"},
        {"", ""},
        {"   \n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_home_folder(c.stored).string(), c.expected) << c.stored;
}

TEST(store_formats, worked_example_byte_for_byte)
{
    std::vector<monitored_file> records{record_of("/docs/plan.txt", 3), record_of("/work/budget.xls", 12)};
    EXPECT_EQ(format_paths(records), "/docs/plan.txt\n/work/budget.xls");
    EXPECT_EQ(format_counts(records), "3\n12");

    std::vector<monitored_file> one{record_of("/a b/R&D notes.txt", 0)};
    EXPECT_EQ(format_paths(one), "/a b/R&D notes.txt");
    EXPECT_EQ(format_counts(one), "0");

    EXPECT_EQ(format_paths({}), "");
    EXPECT_EQ(format_counts({}), "");
}

TEST(store_formats, lines_split_on_lf_and_crlf)
{
    EXPECT_THAT(split_lines("a\nb"), ElementsAre("a", "b"));
    EXPECT_THAT(split_lines("a\r\nb"), ElementsAre("a", "b"));
    EXPECT_THAT(split_lines("a\r\nb\r\n"), ElementsAre("a", "b", ""));
    EXPECT_THAT(split_lines(""), IsEmpty());
    EXPECT_THAT(split_lines("only"), ElementsAre("only"));
}

TEST(store_formats, counts_convert_strictly)
{
    struct {
        std::string line;
        bool accepted;
        std::int32_t value;
    } cases[] = {
        {"5", true, 5},     {"+5", true, 5},   {"-1", true, -1},           {"007", true, 7},
        {"2147483647", true, 2147483647},      {"-2147483648", true, -2147483647 - 1},
        {" 5", false, 0},   {"5 ", false, 0},  {"", false, 0},             {"2147483648", false, 0},
        {"5a", false, 0},   {"0x5", false, 0}, {"+", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(parse_count(c.line, value), c.accepted) << '"' << c.line << '"';
        if (c.accepted)
            EXPECT_EQ(value, c.value) << c.line;
    }
}
