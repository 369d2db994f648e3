/*
 * Tells from a file's first bytes whether it is a picture, text or something else, turns text into
 * UTF-8, and compares two files byte by byte. look_at_file reads a bounded prefix and hands it
 * with the full size to look_at_bytes, which tries picture marks, byte order marks, other known
 * marks and last the plain-text guess. text_as_utf8 runs the same decoders on whole contents
 * without judging the kind. The two comparisons read both files in step but treat failure
 * differently: first_difference raises, same_bytes answers false.
 */
#include "content_kind.h"

#include "names.h"

#include <boost/filesystem/fstream.hpp>

#include <algorithm>
#include <optional>
#include <cstring>
#include <vector>

namespace {

bool starts_with(const std::string& bytes, const char* mark, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), mark, length) == 0;
}

struct known_start {
    const char* mark;
    // Stated beside the mark because a mark may hold zero bytes, as the icon's does, where strlen
    // would stop early.
    size_t length;
    const char* name;
};

// The pictures the toolkit reads; the preview shows them as pictures.
const known_start pictures[] = {
    {"\x89PNG\r\n\x1a\n", 8, "PNG picture"},
    {"\xFF\xD8\xFF", 3, "JPEG picture"},
    {"GIF87a", 6, "GIF picture"},
    {"GIF89a", 6, "GIF picture"},
    {"BM", 2, "BMP picture"},
    {"\0\0\1\0", 4, "ICO picture"},
};

// A few common kinds more, named for what they are; the rest is "Binary file".
const known_start others[] = {
    {"%PDF-", 5, "PDF document"},
    {"PK\3\4", 4, "ZIP archive (or an office document)"},
    {"\x1F\x8B", 2, "gzip archive"},
    {"\x7F" "ELF", 4, "Program (ELF)"},
    {"MZ", 2, "Program (Windows)"},
    {"7z\xBC\xAF\x27\x1C", 6, "7-Zip archive"},
    {"Rar!\x1A\x07", 6, "RAR archive"},
    {"RIFF", 4, "RIFF file (sound or video)"},
    {"ID3", 3, "MP3 sound"},
    {"OggS", 4, "Ogg sound or video"},
    {"fLaC", 4, "FLAC sound"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, "Office document (older format)"},
    {"SQLite format 3", 15, "SQLite database"},
};

const char* picture_name(const std::string& bytes)
{
    for (const known_start& start : pictures) {
        if (!starts_with(bytes, start.mark, start.length))
            continue;
        // "BM" and four zero bytes start many files: a bitmap's header
        // also says where its pixels begin, an icon how many images it has.
        if (start.length == 2 && bytes.size() < 26)
            continue;
        // The size is tested before bytes 4 and 5 are read. The bytes 00 00 01 00 02 00 pass, with
        // a count of two; the first four alone do not.
        if (start.length == 4 && std::strcmp(start.name, "ICO picture") == 0 &&
            (bytes.size() < 6 || (bytes[4] == 0 && bytes[5] == 0)))
            continue;
        return start.name;
    }
    return nullptr;
}

const char* other_name(const std::string& bytes)
{
    for (const known_start& start : others) {
        if (starts_with(bytes, start.mark, start.length))
            return start.name;
    }
    return nullptr;
}

// Puts six bits in each byte after the first: U+20AC becomes 0xE2 0x82 0xAC. Expects a code point
// up to U+10FFFF that is no surrogate, which both callers give.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `at`; 0 when there is
// none; -1 when `bytes` ends inside one (a prefix cut there).
int utf8_length(const std::string& bytes, size_t at)
{
    const auto byte = [&](size_t n) { return static_cast<unsigned char>(bytes[n]); };
    unsigned char first = byte(at);
    if (first < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above would pass U+10FFFF, so
    // they get 0, as does a stray continuation byte.
    int length = first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                                                  : first >= 0xF0 && first <= 0xF4 ? 4
                                                                                   : 0;
    if (length == 0)
        return 0;
    for (int n = 1; n < length; ++n) {
        // Reached only when the bytes so far were valid: a final E2 82 gives -1, while E2 41 gives
        // 0.
        if (at + n >= bytes.size())
            return -1;
        unsigned char next = byte(at + n);
        if ((next & 0xC0) != 0x80)
            return 0;
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if (n == 1 && ((first == 0xE0 && next < 0xA0) || (first == 0xED && next > 0x9F) ||
                       (first == 0xF0 && next < 0x90) || (first == 0xF4 && next > 0x8F)))
            return 0;
    }
    return length;
}

// The bytes from `from` as UTF-8 text; none when they are not (a sequence
// cut by the end of a prefix is dropped).
std::optional<std::string> as_utf8(const std::string& bytes, size_t from, bool prefix_cut)
{
    for (size_t at = from; at < bytes.size();) {
        int length = utf8_length(bytes, at);
        // A broken-off sequence is forgiven only when the file goes on past the prefix. In whole
        // contents the same -1 falls to the refusal below.
        if (length == -1 && prefix_cut)
            return bytes.substr(from, at - from);
        if (length <= 0)
            return std::nullopt;
        at += static_cast<size_t>(length);
    }
    return bytes.substr(from);
}

// Latin-1 values equal the first 256 code points, so 0xE9 becomes 0xC3 0xA9. No byte is refused,
// which makes this the fallback when as_utf8 gives none. The cast to unsigned char keeps bytes
// from 0x80 on from turning into huge codes.
std::string from_latin1(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string from_utf16(const std::string& bytes, size_t from, bool big_endian)
{
    std::string out;
    const auto unit = [&](size_t at) {
        unsigned a = static_cast<unsigned char>(bytes[at]);
        unsigned b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    // The bound leaves out an odd last byte, since unit() reads two.
    for (size_t at = from; at + 1 < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        // The low half must be wholly present before it is read; a high half at the very end
        // becomes the replacement sign below.
        if (code >= 0xD800 && code <= 0xDBFF && at + 3 < bytes.size()) {
            std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                // Passes one half of the pair; the loop's own step passes the other.
                at += 2;
                continue;
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;  // half a pair: shown as the replacement sign
        append_utf8(out, code);
    }
    return out;
}

// Text has no zero bytes and few control characters other than tab,
// line ends and form feed; Latin-1 text may hold any byte from 0xA0 on.
bool looks_like_text(const std::string& bytes, size_t from)
{
    size_t controls = 0;
    for (size_t at = from; at < bytes.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c == 0)
            return false;
        // Escape (0x1B) is not counted either, so text with terminal colour codes still passes.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F)
            ++controls;
    }
    // 200 bytes may hold two control characters but not three, and under 100 bytes a single one is
    // too many. With no bytes, 0 <= 0 holds, so an empty file counts as text.
    return controls * 100 <= (bytes.size() - from);  // at most one in a hundred
}

// The first `most` lines of `text`, each line end ("\r\n", "\r", "\n")
// made "\n".
void take_lines(const std::string& text, int most, content_look& look)
{
    std::string& out = look.text;
    // Only a first reservation, capped at 1 MiB because `most` may keep far less than the whole
    // text.
    out.reserve(std::min<size_t>(text.size(), 1 << 20));
    int lines = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Checked only while text remains: with `most` at 2, "a\nb\n" is not cut, but "a\nb\nc"
        // is.
        if (lines == most) {
            look.cut = true;
            break;
        }
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            out.append(text, at, std::string::npos);
            ++lines;
            at = text.size();
            break;
        }
        out.append(text, at, end - at);
        out += '\n';
        ++lines;
        // "\r\n" is stepped over as one line end, or it would add an empty line. compare() clips
        // at the end of the text, so a final lone "\r" counts as one.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    look.lines_shown = lines;
}

// Callers use the returned name only as a yes or no, and tell the byte order by `big_endian`,
// which is set only when a mark is found.
std::string utf16_start(const std::string& bytes, bool& big_endian)
{
    if (starts_with(bytes, "\xFF\xFE", 2)) {
        big_endian = false;
        return "UTF-16";
    }
    if (starts_with(bytes, "\xFE\xFF", 2)) {
        big_endian = true;
        return "UTF-16";
    }
    return {};
}

}  // namespace

content_look look_at_bytes(const std::string& start, std::uint64_t size, const look_limits& limits)
{
    content_look look;
    look.size = size;
    const bool prefix_cut = start.size() < size;
    if (const char* name = picture_name(start)) {
        look.kind = content_kind::picture;
        look.type_name = name;
        return look;
    }
    std::string text;
    std::string encoding;
    bool big_endian = false;
    if (starts_with(start, "\xEF\xBB\xBF", 3)) {
        std::optional<std::string> decoded = as_utf8(start, 3, prefix_cut);
        text = decoded ? *decoded : from_latin1(start.substr(3));
        encoding = "UTF-8";
    } else if (!utf16_start(start, big_endian).empty()) {
        // Must come before looks_like_text, which would refuse UTF-16 for the zero byte in every
        // ASCII letter.
        text = from_utf16(start, 2, big_endian);
        encoding = big_endian ? "UTF-16 BE" : "UTF-16 LE";
    } else if (const char* name = other_name(start)) {
        look.type_name = name;
        return look;
    } else if (!looks_like_text(start, 0)) {
        look.type_name = "Binary file";
        return look;
    } else if (std::optional<std::string> decoded = as_utf8(start, 0, prefix_cut)) {
        text = *decoded;
        encoding = "UTF-8";
    } else {
        // Reached by bytes that pass as text but are not valid UTF-8, such as a lone 0xE9 between
        // ASCII letters.
        text = from_latin1(start);
        encoding = "Latin-1";
    }
    look.kind = content_kind::text;
    look.type_name = "Text (" + encoding + ")";
    take_lines(text, limits.text_lines, look);
    // A prefix shorter than the file counts as cut even when all its lines fit.
    look.cut = look.cut || prefix_cut;
    return look;
}

content_look look_at_file(const fs::path& file, const look_limits& limits)
{
    boost::system::error_code failed;
    std::uint64_t size = fs::file_size(system_path(file), failed);
    if (failed)
        throw fs::filesystem_error("stat", file, failed);
    fs::ifstream in(system_path(file), std::ios::binary);
    if (!in)
        throw fs::filesystem_error("open", file, boost::system::errc::make_error_code(boost::system::errc::io_error));
    std::string start(static_cast<size_t>(std::min<std::uint64_t>(size, limits.prefix_bytes)), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // Drops the zero filling when less was read than the size promised, as when the file shrank
    // meanwhile; left in, those zeros would make text look binary.
    start.resize(static_cast<size_t>(in.gcount()));
    return look_at_bytes(start, size, limits);
}

// The bytes are taken as whole contents, so a sequence broken off at the end sends all of them to
// Latin-1 instead of being dropped.
std::string text_as_utf8(const std::string& bytes)
{
    bool big_endian = false;
    if (starts_with(bytes, "\xEF\xBB\xBF", 3)) {
        std::optional<std::string> decoded = as_utf8(bytes, 3, false);
        return decoded ? *decoded : from_latin1(bytes.substr(3));
    }
    if (!utf16_start(bytes, big_endian).empty())
        return from_utf16(bytes, 2, big_endian);
    std::optional<std::string> decoded = as_utf8(bytes, 0, false);
    return decoded ? *decoded : from_latin1(bytes);
}

namespace {

void open_or_raise(fs::ifstream& in, const fs::path& file)
{
    in.open(system_path(file), std::ios::binary);
    if (!in)
        throw fs::filesystem_error("open", file, boost::system::errc::make_error_code(boost::system::errc::io_error));
}

}  // namespace

// The position counts from 1. When one file is the start of the other, it is the byte just past
// the shorter: "abc" and "abcd" give 4.
std::optional<std::uint64_t> first_difference(const fs::path& a, const fs::path& b)
{
    fs::ifstream in_a;
    fs::ifstream in_b;
    open_or_raise(in_a, a);
    open_or_raise(in_b, b);
    std::vector<char> piece_a(1 << 20);
    std::vector<char> piece_b(piece_a.size());
    std::uint64_t offset = 0;
    for (;;) {
        in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
        in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
        // A short last piece sets the fail and end flags, which is normal here; only bad() tells
        // of a read error.
        if (in_a.bad() || in_b.bad())
            throw fs::filesystem_error("read", a, b, boost::system::errc::make_error_code(boost::system::errc::io_error));
        size_t got_a = static_cast<size_t>(in_a.gcount());
        size_t got_b = static_cast<size_t>(in_b.gcount());
        size_t common = std::min(got_a, got_b);
        auto mismatch = std::mismatch(piece_a.begin(), piece_a.begin() + static_cast<long>(common), piece_b.begin());
        if (mismatch.first != piece_a.begin() + static_cast<long>(common))
            return offset + static_cast<std::uint64_t>(mismatch.first - piece_a.begin()) + 1;
        if (got_a != got_b)
            return offset + common + 1;
        // Both files ended together. If their size is an exact multiple of the piece, one more
        // round reads nothing and ends here.
        if (got_a < piece_a.size())
            return std::nullopt;
        offset += got_a;
    }
}

// False may also mean that a file could not be read; true means both were read to the end and
// agreed.
bool same_bytes(const fs::path& a, const fs::path& b)
{
    boost::system::error_code failed_a;
    boost::system::error_code failed_b;
    std::uint64_t size_a = fs::file_size(system_path(a), failed_a);
    std::uint64_t size_b = fs::file_size(system_path(b), failed_b);
    if (failed_a || failed_b || size_a != size_b)
        return false;
    fs::ifstream in_a(system_path(a), std::ios::binary);
    fs::ifstream in_b(system_path(b), std::ios::binary);
    if (!in_a || !in_b)
        return false;
    // The extra byte makes the first read of a file under 1 MiB fall short, so one round is
    // enough: 10 bytes are read into a piece of 11.
    std::vector<char> piece_a(static_cast<size_t>(std::min<std::uint64_t>(size_a, 1 << 20)) + 1);
    std::vector<char> piece_b(piece_a.size());
    for (;;) {
        in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
        in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
        std::streamsize got = in_a.gcount();
        if (got != in_b.gcount() || std::memcmp(piece_a.data(), piece_b.data(), static_cast<size_t>(got)) != 0)
            return false;
        // The counts are equal here, so both reads fell short at once; bad() tells a read error
        // from the true end.
        if (got < static_cast<std::streamsize>(piece_a.size()))
            return !in_a.bad() && !in_b.bad();
    }
}
