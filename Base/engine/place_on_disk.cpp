// Where a path the person names lands, whatever its spelling.
#include "place_on_disk.h"

#include "disk.h"
#include "names.h"

namespace {

bool is_separator(fs::path::value_type c)
{
    return c == '/' || c == fs::path::preferred_separator;
}

// Whether the folder a place lies in takes names that differ in case alone
// for one; a folder the disk cannot tell about is taken to keep case.
bool ignores_case(const fs::path& place)
{
    try {
        return disk().names_ignore_case(place.parent_path());
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

fs::path as_found(const fs::path& path)
{
    fs::path name = path.filename();
    bool named = !name.empty() && name != "." && name != "..";
    fs::path folder = named ? path.parent_path() : path;
    boost::system::error_code error;
    fs::path real = resolved_path(folder.empty() ? fs::path(".") : folder, error);
    if (error)
        real = folder.lexically_normal();
    return named ? real / name : real;
}

place_on_disk::place_on_disk(const fs::path& path)
    : written_(path.lexically_normal()), found_(as_found(path)), ignore_case_(ignores_case(found_))
{
}

bool place_on_disk::is(const fs::path& other) const
{
    if (key(other.filename()) != key(found_.filename()))
        return false;  // the cheap look spares resolving the other's folder
    return key(other.lexically_normal()) == key(written_) || key(as_found(other)) == key(found_);
}

bool place_on_disk::lies_in(const fs::path& folder) const
{
    return within(written_, folder.lexically_normal()) || within(found_, as_found(folder));
}

bool place_on_disk::holds(const fs::path& folder) const
{
    fs::path written = folder.lexically_normal();
    fs::path found = as_found(folder);
    return (within(written, written_) && key(written) != key(written_)) ||
           (within(found, found_) && key(found) != key(found_));
}

fs::path::string_type place_on_disk::key(const fs::path& path) const
{
    fs::path::string_type text = ignore_case_ ? file_name_key_ignoring_case(path) : file_name_key(path);
    while (text.size() > 1 && is_separator(text.back()))
        text.pop_back();  // "a/b/" is "a/b"
    return text;
}

bool place_on_disk::within(const fs::path& inner, const fs::path& outer) const
{
    fs::path::string_type in = key(inner);
    fs::path::string_type out = key(outer);
    if (out.empty() || in.compare(0, out.size(), out) != 0)
        return false;
    return in.size() == out.size() || is_separator(in[out.size()]) || is_separator(out.back());
}
