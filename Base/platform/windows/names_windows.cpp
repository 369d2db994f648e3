// The Windows rules for names (names.h): names compared and keyed without
// regard to case, the trailing spaces and dots the system drops, the long
// form for Boost's calls, paths in the store files as UTF-8 with the ANSI
// code page of older stores as the fallback, CR LF line ends, and the
// system's own table of letters.
#include "names.h"

#include "windows_calls.h"

#include <windows.h>

#include <algorithm>

namespace {

bool same_text_ignoring_case(const std::wstring& x, const std::wstring& y)
{
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                  TRUE) == CSTR_EQUAL;
}

std::wstring wide(const std::string& text, UINT code_page, DWORD flags)
{
    if (text.empty())
        return std::wstring();
    int size = ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring result(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

}  // namespace

std::size_t longest_file_name(const fs::path&)
{
    return 255;  // NTFS, FAT's long names and exFAT alike
}

std::size_t longest_path_to_open()
{
    return MAX_PATH - 1;
}

fs::path::string_type cut_between_characters(const fs::path::string_type& text, std::size_t units)
{
    if (text.size() <= units)
        return text;
    // A low surrogate finishes the character its high surrogate began.
    std::size_t end = units;
    if (end > 0 && text[end] >= 0xDC00 && text[end] <= 0xDFFF)
        --end;
    return text.substr(0, end);
}

fs::path system_file_name(const fs::path& name)
{
    std::wstring text = name.native();
    size_t kept = text.find_last_not_of(L" .");
    text.erase(kept == std::wstring::npos ? 0 : kept + 1);
    return fs::path(text);
}

fs::path system_path(const fs::path& path)
{
    return fs::path(system_name(path));
}

fs::path resolved_path(const fs::path& path, boost::system::error_code& error)
{
    return ordinary_form(fs::canonical(system_path(path), error));
}

bool same_file_name(const fs::path& a, const fs::path& b)
{
    // Asked of every listed file at every Refresh: the text as it is first,
    // and only a name spelt with "/" made over.
    if (same_text_ignoring_case(a.native(), b.native()))
        return true;
    if (a.native().find(L'/') == std::wstring::npos && b.native().find(L'/') == std::wstring::npos)
        return false;
    fs::path left = a, right = b;
    return same_text_ignoring_case(left.make_preferred().native(), right.make_preferred().native());
}

fs::path::string_type file_name_key_ignoring_case(const fs::path& path)
{
    return file_name_key(path);
}

fs::path::string_type file_name_key(const fs::path& path)
{
    // Upper case by the invariant table, as the comparison above folds it,
    // with "/" spelt "\\".
    fs::path preferred = path;
    preferred.make_preferred();
    std::wstring key = preferred.native();
    if (!key.empty())
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, preferred.native().c_str(),
                        static_cast<int>(key.size()), &key[0], static_cast<int>(key.size()), nullptr, nullptr, 0);
    return key;
}

std::string store_text(const fs::path& path)
{
    const std::wstring& name = path.native();
    if (name.empty())
        return std::string();
    int size = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &text[0], size, nullptr, nullptr);
    return text;
}

fs::path path_from_store_text(const std::string& text)
{
    std::wstring name = wide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (name.empty())
        name = wide(text, CP_ACP, 0);
    return fs::path(name);
}

const char* const store_line_end = "\r\n";

bool is_letter_or_digit(char32_t code_point)
{
    // Characters beyond the Basic Multilingual Plane keep the rule for
    // other characters.
    return code_point <= 0xFFFF && ::IsCharAlphaNumericW(static_cast<wchar_t>(code_point));
}
