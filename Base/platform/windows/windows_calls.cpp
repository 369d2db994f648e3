// How the Windows files of this layer hand a path to the system: UTF-8 for
// every path's narrow text, the long "\\?\" form beyond MAX_PATH and its
// reading back, and a failed call raised with the system's error.
#include "windows_calls.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>

#include <locale>

namespace {

// Before main(): every path conversion between narrow text and wide names
// from here on is UTF-8 rather than the ANSI code page.
//
// It lives in this file because nothing refers to it: the linker takes an
// object file out of the static library only when the program refers to
// something in it, and an object file left out takes its initialiser
// along. Every other Windows file of the layer (the names, the disk, the
// folder lock) calls system_name() below, so this file is linked into any
// program that reaches a path through the layer.
const struct utf8_paths {
    utf8_paths() { fs::path::imbue(std::locale(std::locale(), new fs::detail::utf8_codecvt_facet)); }
} utf8_paths_installed;

const std::wstring long_form_prefix = L"\\\\?\\";
const std::wstring long_form_unc_prefix = L"\\\\?\\UNC\\";

// The path as the system reads a path given the ordinary way: made
// absolute, "/" read as "\\", "." and ".." resolved, and a name's trailing
// spaces and dots dropped. Empty when the system cannot read it.
std::wstring full_path_name(const std::wstring& path)
{
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::wstring();
    std::wstring full(size, L'\0');
    DWORD written = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (written == 0 || written >= size)
        return std::wstring();
    full.resize(written);
    return full;
}

// "\\?\..." or "\\.\...": the system takes such a name word for word.
bool is_long_or_device_form(const std::wstring& name)
{
    return name.size() > 3 && name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.') &&
           name[3] == L'\\';
}

}  // namespace

[[noreturn]] void fail(const char* step, const fs::path& path, DWORD error)
{
    throw fs::filesystem_error(step, path,
                               boost::system::error_code(static_cast<int>(error), boost::system::system_category()));
}

[[noreturn]] void fail(const char* step, const fs::path& from, const fs::path& to, DWORD error)
{
    throw fs::filesystem_error(step, from, to,
                               boost::system::error_code(static_cast<int>(error), boost::system::system_category()));
}

std::wstring system_name(const fs::path& path)
{
    const std::wstring& plain = path.native();
    // Room for the 8.3 name a folder's entries may need (MAX_PATH - 12).
    if (plain.size() < 248 || is_long_or_device_form(plain))
        return plain;
    std::wstring full = full_path_name(plain);
    if (full.empty())
        return plain;  // refused the ordinary way too, with the system's reason
    if (full.compare(0, 2, L"\\\\") == 0)
        return long_form_unc_prefix + full.substr(2);  // \\server\share\...
    return long_form_prefix + full;
}

fs::path ordinary_form(const fs::path& path)
{
    const std::wstring& name = path.native();
    if (name.compare(0, long_form_unc_prefix.size(), long_form_unc_prefix) == 0)
        return fs::path(L"\\\\" + name.substr(long_form_unc_prefix.size()));
    if (name.compare(0, long_form_prefix.size(), long_form_prefix) == 0)
        return fs::path(name.substr(long_form_prefix.size()));
    return path;
}

std::int64_t nanoseconds_since_1970(const FILETIME& time)
{
    std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

file_stamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    std::int64_t written = nanoseconds_since_1970(info.ftLastWriteTime);
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, written, written,
            info.nNumberOfLinks,
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0};
}
