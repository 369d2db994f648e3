/*
 * Adds up versions and bytes, either from entries already listed or by looking at the files on
 * disk, and words the totals as text. A count on disk lists the folder once, then goes on in
 * steps, each resuming where the last one stopped. The text functions take the caller's size
 * writer, and a file system error met while wording a folder's line becomes part of that line.
 */
#include "version_space.h"

#include "disk.h"
#include "messages.h"

#include <wx/filename.h>

#include <cstdint>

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

space_counter::space_counter(const fs::path& folder) : files_(disk().list_files(folder)) {}

bool space_counter::count_some(std::size_t files)
{
    many_looks looks;
    // Both counters move in the loop's own step, so a skipped link or a vanished file also uses up
    // the allowance and is not looked at again by the next call.
    for (; files > 0 && next_ < files_.size(); --files, ++next_) {
        const fs::path& file = files_[next_];
        try {
            // A look at the entry itself: a link counts nothing, and is never
            // followed out of the folder.
            if (disk().symlink_status(file).type() != fs::regular_file)
                continue;
            // Read before either total moves: a file that goes between the two looks leaves both
            // unchanged.
            file_stamp stamp = disk().stamp(file);
            ++count_.versions;
            count_.bytes += stamp.size;
        } catch (const fs::filesystem_error&) {
            // Removed or renamed since the listing: it no longer costs anything here.
        }
    }
    return next_ == files_.size();
}

space_count space_below(const fs::path& folder)
{
    space_counter counter(folder);
    counter.count_some(SIZE_MAX);
    return counter.so_far();
}

std::string plain_size_text(std::uint64_t bytes)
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
        // A comma goes in where the digits still to come are a multiple of three: in 1204, three
        // remain at n = 1, giving "1,204". Without n > 0, 123 would become ",123".
        if (n > 0 && (digits.size() - n) % 3 == 0)
            text += ',';
        text += digits[n];
    }
    return text;
}

std::string versions_space_text(const space_count& count, const size_writer& write_size)
{
    return count_text(count.versions) + (count.versions == 1 ? " version, " : " versions, ") + write_size(count.bytes);
}

std::string counted_space_text(const fs::path& folder, const space_count& count, const size_writer& write_size)
{
    std::string taken = "The versions folder takes " + write_size(count.bytes) + " in " + count_text(count.versions) +
                        (count.versions == 1 ? " file" : " files");
    try {
        return taken + "; " + write_size(disk().free_bytes(folder)) + " are free on its disk.";
    } catch (const fs::filesystem_error& error) {
        return taken + "; the free space on its disk could not be told: " + describe(error);
    }
}

std::string not_counted_text(const fs::filesystem_error& error)
{
    return "The versions folder's size could not be counted: " + describe(error);
}

std::string versions_folder_space_text(const fs::path& folder, const size_writer& write_size)
{
    if (folder.empty())
        return "No versions folder is chosen yet.";
    try {
        // A failed listing ends in the catch below; a failed look at the free space is already
        // worded by counted_space_text.
        return counted_space_text(folder, space_below(folder), write_size);
    } catch (const fs::filesystem_error& error) {
        return not_counted_text(error);
    }
}
