// What a state holds, from its first bytes: text in its encoding, the
// pictures the toolkit reads, other kinds by name, and the bounds that keep
// a look at a huge file as quick as at a small one.
#include "content_kind.h"

#include "fixture.h"

#include <gmock/gmock.h>

namespace {

using content_kind_test = engine_test;

const std::string png_start("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST_F(content_kind_test, kinds_and_encodings_from_the_first_bytes)
{
    const struct {
        std::string bytes;
        content_kind kind;
        std::string type_name;
        std::string text;  // as shown, for text
    } cases[] = {
        {"plain\nlines\n", content_kind::text, "Text (UTF-8)", "plain\nlines\n"},
        {"", content_kind::text, "Text (UTF-8)", ""},
        {"no final line end", content_kind::text, "Text (UTF-8)", "no final line end"},
        {"windows\r\nends\r\n", content_kind::text, "Text (UTF-8)", "windows\nends\n"},
        {"old mac\rends", content_kind::text, "Text (UTF-8)", "old mac\nends"},
        {"caf\xC3\xA9", content_kind::text, "Text (UTF-8)", "caf\xC3\xA9"},
        {"\xEF\xBB\xBFmarked", content_kind::text, "Text (UTF-8)", "marked"},
        // Not UTF-8: each byte is its Latin-1 letter.
        {"caf\xE9 cr\xE8me", content_kind::text, "Text (Latin-1)", "caf\xC3\xA9 cr\xC3\xA8me"},
        // An overlong form and a surrogate are no UTF-8 either.
        {"\xC0\xAF", content_kind::text, "Text (Latin-1)", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", content_kind::text, "Text (Latin-1)", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {std::string("\xFF\xFEh\0i\0\n\0", 8), content_kind::text, "Text (UTF-16 LE)", "hi\n"},
        {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), content_kind::text, "Text (UTF-16 BE)",
         "h\xF0\x9F\x98\x80"},
        {std::string("tab\tand\0zero", 12), content_kind::other, "Binary file", ""},
        {"\x01\x02\x03\x04\x05 mostly control", content_kind::other, "Binary file", ""},
        {png_start, content_kind::picture, "PNG picture", ""},
        {"\xFF\xD8\xFF\xE0 jfif", content_kind::picture, "JPEG picture", ""},
        {"GIF89a....", content_kind::picture, "GIF picture", ""},
        {"BM" + std::string(40, '\0'), content_kind::picture, "BMP picture", ""},
        {std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0'), content_kind::picture, "ICO picture", ""},
        // "BM" alone starts a short text; four zeros and no image, no icon.
        {"BMW", content_kind::text, "Text (UTF-8)", "BMW"},
        {std::string("\0\0\1\0\0\0", 6), content_kind::other, "Binary file", ""},
        {"%PDF-1.7\n", content_kind::other, "PDF document", ""},
        {"PK\3\4rest", content_kind::other, "ZIP archive (or an office document)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        content_look look = look_at_bytes(c.bytes, c.bytes.size());
        EXPECT_EQ(look.kind, c.kind);
        EXPECT_EQ(look.type_name, c.type_name);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.size, c.bytes.size());
        EXPECT_FALSE(look.cut);
    }
}

// Only the first lines are kept, and a prefix that ends inside a UTF-8
// letter is still UTF-8, less the cut letter.
TEST_F(content_kind_test, the_first_lines_of_a_longer_text)
{
    look_limits limits;
    limits.text_lines = 3;
    content_look look = look_at_bytes("1\n2\n3\n4\n5\n", 10, limits);
    EXPECT_EQ(look.text, "1\n2\n3\n");
    EXPECT_EQ(look.lines_shown, 3);
    EXPECT_TRUE(look.cut);

    look = look_at_bytes("1\n2\n3\n", 6, limits);
    EXPECT_EQ(look.lines_shown, 3);
    EXPECT_FALSE(look.cut);

    look = look_at_bytes("caf\xC3", 1000);
    EXPECT_EQ(look.type_name, "Text (UTF-8)");
    EXPECT_EQ(look.text, "caf");
    EXPECT_TRUE(look.cut);
    // The same bytes as a whole file are no UTF-8.
    EXPECT_EQ(look_at_bytes("caf\xC3", 4).type_name, "Text (Latin-1)");
}

// A file of a gibibyte reads no more than the prefix.
TEST_F(content_kind_test, a_huge_file_is_looked_at_from_its_prefix)
{
    fs::path huge = make_file("huge.log", "");
    {
        std::string line = "a line of a long log\n";
        std::string start;
        while (start.size() < 300 * 1024)
            start += line;
        write_bytes(huge, start);
    }
    fs::resize_file(huge, std::uint64_t(1) << 30);  // the rest is a hole of zeros
    content_look look = look_at_file(huge);
    EXPECT_EQ(look.kind, content_kind::text);
    EXPECT_EQ(look.size, std::uint64_t(1) << 30);
    EXPECT_EQ(look.lines_shown, 500);
    EXPECT_TRUE(look.cut);

    EXPECT_THROW(look_at_file(root / "not there"), fs::filesystem_error);
}

TEST_F(content_kind_test, same_bytes_compares_the_whole_files)
{
    std::string big(3 << 20, 'x');
    fs::path a = make_file("a", big);
    std::string other = big;
    other[other.size() - 1] = 'y';  // past the first piece read
    fs::path b = make_file("b", other);
    fs::path c = make_file("c", big);
    EXPECT_TRUE(same_bytes(a, c));
    EXPECT_FALSE(same_bytes(a, b));
    EXPECT_FALSE(same_bytes(a, make_file("short", "x")));
    EXPECT_TRUE(same_bytes(make_file("e1", ""), make_file("e2", "")));
    EXPECT_FALSE(same_bytes(a, root / "not there"));
}

}  // namespace
