// Copies and writes that never leave a partial file, the temporaries they go
// through, and the folders flushed once each.
#include "safe_steps.h"

#include "names.h"
#include "session.h"

#include <atomic>
#include <random>

const char* const temp_prefix = ".orlendax-temp-";

namespace {

std::atomic<unsigned> temp_counter{0};

// Drawn once per process: a process id is used again after its process
// ended, and a temporary that process left must not be taken for one of
// this process's (nor be replaced by one).
const std::string& run_token()
{
    static const std::string token = [] {
        std::random_device source;
        std::uint64_t value = (std::uint64_t(source()) << 32) ^ source();
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (int i = 0; i < 16; ++i, value >>= 4)
            text += digits[value & 15];
        return text;
    }();
    return token;
}

// Skips a run of at least one lowercase hexadecimal digit; npos when there
// is none.
size_t after_hex_digits(const fs::path::string_type& text, size_t at)
{
    size_t start = at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || (text[at] >= 'a' && text[at] <= 'f')))
        ++at;
    return at > start ? at : fs::path::string_type::npos;
}

// Skips a run of at least one decimal digit; npos when there is none.
size_t after_digits(const fs::path::string_type& text, size_t at)
{
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at > start ? at : fs::path::string_type::npos;
}

}  // namespace

bool is_temp_name(const fs::path& file)
{
    // Asked of every listed file at every Refresh: look at the last name in
    // place instead of building it. Only the exact form temp_path_beside
    // makes counts: prefix, process id, "-", counter, "-", the run's token
    // (or no token, as earlier versions of the program named them).
    static const fs::path::string_type prefix = fs::path(temp_prefix).native();
    static const fs::path::value_type separators[] = {'/', fs::path::preferred_separator, 0};
    const fs::path::string_type& text = file.native();
    size_t separator = text.find_last_of(separators);
    size_t at = separator == fs::path::string_type::npos ? 0 : separator + 1;
    if (text.compare(at, prefix.size(), prefix) != 0)
        return false;
    at = after_digits(text, at + prefix.size());  // the process id
    if (at == fs::path::string_type::npos || at == text.size() || text[at] != '-')
        return false;
    at = after_digits(text, at + 1);  // the counter
    if (at == text.size())
        return true;
    if (at == fs::path::string_type::npos || text[at] != '-')
        return false;
    return after_hex_digits(text, at + 1) == text.size();  // the run's token
}

fs::path temp_path_beside(const fs::path& target)
{
    std::string name = std::string(temp_prefix) + std::to_string(process_id()) + "-" +
                       std::to_string(temp_counter.fetch_add(1)) + "-" + run_token();
    return target.parent_path() / name;
}

void discard_temporary(const fs::path& temp)
{
    try {
        disk().remove(temp);
    } catch (const fs::filesystem_error&) {
    }
}

namespace {

// Copies to a temporary beside `to`, then hands the finished copy to
// `publish`; the temporary never outlives a failure.
template <typename Publish>
std::int32_t copy_through_temporary(const fs::path& from, const fs::path& to, Publish publish)
{
    fs::path temp = temp_path_beside(to);
    std::int32_t write_time = disk().copy_new_file(from, temp);
    try {
        publish(temp, to);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    return write_time;
}

}  // namespace

std::int32_t copy_into_place(const fs::path& from, const fs::path& to)
{
    return copy_through_temporary(from, to, [](const fs::path& temp, const fs::path& target) {
        disk().rename_replace(temp, target);
    });
}

std::int32_t copy_as_new(const fs::path& from, const fs::path& to)
{
    return copy_through_temporary(from, to, [](const fs::path& temp, const fs::path& target) {
        disk().rename_no_replace(temp, target);
    });
}

void write_into_place(const fs::path& path, const std::string& bytes)
{
    fs::path temp = temp_path_beside(path);
    try {
        disk().write_file(temp, bytes);
        disk().rename_replace(temp, path);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    disk().sync_folder(path.parent_path());
}

void folders_to_flush::add(const fs::path& folder)
{
    if (seen_.insert(folder.native()).second)
        folders_.push_back(folder);
}

void folders_to_flush::add_file_content(const fs::path& file)
{
    files_.push_back(file);
}

void folders_to_flush::flush(file_system::whole_flush* whole)
{
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    files.swap(files_);
    folders.swap(folders_);
    seen_.clear();
    if (whole != nullptr && files.size() + folders.size() >= paths_worth_a_whole_flush) {
        std::vector<fs::path> paths = files;
        paths.insert(paths.end(), folders.begin(), folders.end());
        try {
            if (whole->finish(paths))
                return;
        } catch (const fs::filesystem_error&) {
            // Flushing each one tells which one failed.
        }
    }
    for (const fs::path& file : files)
        disk().sync_file(file);
    for (const fs::path& folder : folders)
        disk().sync_folder(folder);
}

void remove_stale_temporaries(const fs::path& folder)
{
    boost::system::error_code ignored;
    for (fs::directory_iterator it(system_path(folder), ignored), end; !ignored && it != end; it.increment(ignored)) {
        fs::path name = it->path().filename();
        if (is_temp_name(name))
            disk().remove(folder / name);
    }
}

