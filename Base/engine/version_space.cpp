#include "version_space.h"

#include "disk.h"
#include "messages.h"

#include <wx/filename.h>

space_count space_of(const std::vector<version_entry>& entries)
{
    space_count count;
    for (const version_entry& entry : entries) {
        if (!entry.regular || entry.number <= 0)
            continue;
        ++count.versions;
        count.bytes += entry.size;
    }
    return count;
}

space_count space_below(const fs::path& folder)
{
    space_count count;
    std::vector<fs::path> files = disk().list_files(folder);
    many_looks looks;
    for (const fs::path& file : files) {
        try {
            // A look at the entry itself: a link counts nothing, and is never
            // followed out of the folder.
            if (disk().symlink_status(file).type() != fs::regular_file)
                continue;
            file_stamp stamp = disk().stamp(file);
            ++count.versions;
            count.bytes += stamp.size;
        } catch (const fs::filesystem_error&) {
            // Removed or renamed since the listing: it no longer costs anything here.
        }
    }
    return count;
}

std::string size_text(std::uint64_t bytes)
{
    if (bytes == 1)
        return "1 byte";
    // The toolkit writes small sizes as "3 B".
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    return wxFileName::GetHumanReadableSize(wxULongLong(bytes)).utf8_string();
}

std::string count_text(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    std::string text;
    for (size_t n = 0; n < digits.size(); ++n) {
        if (n > 0 && (digits.size() - n) % 3 == 0)
            text += ',';
        text += digits[n];
    }
    return text;
}

std::string versions_space_text(const space_count& count)
{
    return count_text(count.versions) + (count.versions == 1 ? " version, " : " versions, ") + size_text(count.bytes);
}

std::string versions_folder_space_text(const fs::path& folder)
{
    if (folder.empty())
        return "No versions folder is chosen yet.";
    std::string taken;
    try {
        space_count count = space_below(folder);
        taken = "The versions folder takes " + size_text(count.bytes) + " in " + count_text(count.versions) +
                (count.versions == 1 ? " file" : " files");
    } catch (const fs::filesystem_error& error) {
        return "The versions folder's size could not be counted: " + describe(error);
    }
    try {
        return taken + "; " + size_text(disk().free_bytes(folder)) + " are free on its disk.";
    } catch (const fs::filesystem_error& error) {
        return taken + "; the free space on its disk could not be told: " + describe(error);
    }
}
