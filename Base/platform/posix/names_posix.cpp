// Linux's rules for names: a name is its bytes, compared byte for byte,
// kept as it is given, of any length, and written into the store files as
// it is; case is folded and letters told by the Unicode tables of the
// C.UTF-8 locale, whatever the user's own locale.
#include "names.h"

#include <wx/string.h>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <string>
#include <climits>
#include <unistd.h>

// ---- Names of files ----------------------------------------------------------

std::size_t longest_file_name(const fs::path& folder)
{
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;  // NAME_MAX where it cannot tell
}

std::size_t longest_path_to_open()
{
    return PATH_MAX - 1;
}

fs::path::string_type cut_between_characters(const fs::path::string_type& text, std::size_t units)
{
    if (text.size() <= units)
        return text;
    // A UTF-8 byte 10xxxxxx continues the character before it, three at
    // most; a name that is not UTF-8 is cut about where the bytes fall.
    std::size_t end = units;
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step)
        --end;
    return text.substr(0, end);
}

bool same_file_name(const fs::path& a, const fs::path& b)
{
    return a.native() == b.native();
}

fs::path::string_type file_name_key(const fs::path& path)
{
    return path.native();
}

fs::path::string_type file_name_key_ignoring_case(const fs::path& path)
{
    // The C.UTF-8 locale carries the Unicode case tables whatever the
    // user's locale is; without it only ASCII letters are folded.
    static locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const std::string& text = path.native();
    std::wstring letters = wxString::FromUTF8(text.data(), text.size()).ToStdWstring();
    if (letters.empty() || unicode == static_cast<locale_t>(0)) {
        // A name that is not UTF-8 keeps its other bytes as they are.
        std::string key = text;
        for (char& c : key)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        return key;
    }
    for (wchar_t& letter : letters)
        letter = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(letter), unicode));
    return std::string(wxString(letters).utf8_str());
}

fs::path system_file_name(const fs::path& name)
{
    return name;
}

// Linux takes paths of any length as they are.
fs::path system_path(const fs::path& path)
{
    return path;
}

fs::path resolved_path(const fs::path& path, boost::system::error_code& error)
{
    return fs::canonical(path, error);
}

// ---- Paths in the store files ------------------------------------------------

std::string store_text(const fs::path& path)
{
    return path.native();
}

fs::path path_from_store_text(const std::string& text)
{
    return fs::path(text);
}

const char* const store_line_end = "\n";

// ---- Letters -----------------------------------------------------------------

bool is_letter_or_digit(char32_t code_point)
{
    // The C.UTF-8 locale carries the Unicode classes whatever the user's
    // locale is; without it only ASCII counts.
    static locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode == static_cast<locale_t>(0))
        return code_point < 0x80 && std::isalnum(static_cast<int>(code_point));
    return ::iswalnum_l(static_cast<wint_t>(code_point), unicode) != 0;
}
