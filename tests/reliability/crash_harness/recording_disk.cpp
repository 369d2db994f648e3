/*
 * Hands disk calls to hooked_disk or, when a flag asks, puts an unsafe substitute in place of one
 * step, so that a kill can leave damage for the harness to find. The substitutes for captures and
 * saves bypass the base call, so they announce themselves through before(). In-place saving spans
 * three overrides: the write does all the work, while the sync and the rename are announced and do
 * nothing.
 */
#include "recording_disk.h"

#include "safe_steps.h"
#include "version_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/syscall.h>
#include <unistd.h>

namespace crash_harness {

namespace {

// Opening truncates, so a kill before the first write leaves an empty file.
void rewrite_in_place(const fs::path& file, const std::string& bytes)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // 40 bytes go out as 16, 16 and 8: a kill between writes leaves 16 or 32 of them.
    for (size_t done = 0; done < bytes.size(); done += 16)
        if (::write(fd, bytes.data() + done, std::min<size_t>(16, bytes.size() - done)) < 0)
            break;
    ::close(fd);
}

std::string read_everything(const fs::path& file, bool& present)
{
    std::ifstream in(file.string(), std::ios::binary);
    present = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string short_name(const fs::path& path)
{
    if (path.empty())
        return "";
    return is_temp_name(path) ? "<temporary>" : path.filename().string();
}

void recording_disk::before(const char* call, const fs::path& path, const fs::path& to)
{
    char number[16] = "";
    // The third call of a unit gets "03 "; with numbering off the prefix stays empty.
    if (numbered)
        std::snprintf(number, sizeof number, "%02d ", ++ordinal_);
    std::string name = number + std::string(call);
    if (!path.empty())
        name += " " + path_name(path);
    if (!to.empty())
        name += " -> " + path_name(to);
    recorder_.enter(name);
}

void recording_disk::rename_no_replace(const fs::path& from, const fs::path& to)
{
    std::int32_t number = 0;
    std::int32_t to_number = 0;
    // Moving version 5 to 4 qualifies; a move to 1 does not, as no version lies below it to trade
    // with.
    if (scramble_renumbering && read_version_number(from.string(), number) &&
        read_version_number(to.string(), to_number) && to_number < number && to_number > 1) {
        hooked_disk::rename_no_replace(from, to);
        // Once 5 has become 4, the exchange with 3 leaves the old 5 below the old 3.
        std::string below = check_version_name(to.string(), to_number - 1).new_name;
        ::syscall(SYS_renameat2, AT_FDCWD, to.c_str(), AT_FDCWD, below.c_str(), 2u /* RENAME_EXCHANGE */);
        return;
    }
    // A capture is known by its ".~" source and numbered target.
    if (!copy_captures || from.extension() != ".~" || !read_version_number(to.string(), number))
        return hooked_disk::rename_no_replace(from, to);
    before("rename_no_replace", from, to);
    bool present = false;
    std::string bytes = read_everything(from, present);
    rewrite_in_place(to, bytes);
    ::unlink(from.c_str());
}

void recording_disk::write_file(const fs::path& path, const std::string& bytes)
{
    if (!in_place || path.extension() != ".new")
        return hooked_disk::write_file(path, bytes);
    before("write_file", path, {});
    // The stem of "file_path.db.new" is "file_path.db", the real file.
    rewrite_in_place(path.parent_path() / path.stem(), bytes);
}

void recording_disk::write_file_unflushed(const fs::path& path, const std::string& bytes)
{
    if (!in_place || path.extension() != ".new")
        return hooked_disk::write_file_unflushed(path, bytes);
    before("write_file_unflushed", path, {});
    rewrite_in_place(path.parent_path() / path.stem(), bytes);
}

void recording_disk::sync_file(const fs::path& path)
{
    if (!in_place || path.extension() != ".new")
        return hooked_disk::sync_file(path);
    before("sync_file", path, {});
}

void recording_disk::rename_replace(const fs::path& from, const fs::path& to)
{
    if (!in_place || from.extension() != ".new")
        return hooked_disk::rename_replace(from, to);
    // No pending file exists to rename; the target already holds the bytes.
    before("rename_replace", from, to);
}

}  // namespace crash_harness
