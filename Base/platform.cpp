// The parts of the platform layer that every system shares: which disk is
// in use, and the safe file steps built from its primitives.
#include "platform.h"

namespace {

// Adds nothing of its own: the base class's functions are the real disk's behaviour, and a
// replacement overrides those it wants to change.
class real_file_system final : public file_system {};

real_file_system real_disk;
// Never null, since set_disk turns null into the real disk; disk() relies on that. The pointer
// owns nothing, so a replacement must outlive its time here.
file_system* current_disk = &real_disk;

fs::path test_data_folder;

}  // namespace

fs::path user_data_folder()
{
    if (!test_data_folder.empty())
        return test_data_folder;
    return system_user_data_folder();
}

void set_user_data_folder(const fs::path& folder)
{
    test_data_folder = folder;
}

file_system& disk()
{
    return *current_disk;
}

file_system* set_disk(file_system* replacement)
{
    file_system* previous = current_disk;
    current_disk = replacement != nullptr ? replacement : &real_disk;
    return previous;
}

bool exists_on_disk(const fs::path& path)
{
    // A link is followed here, so one whose target is gone counts as nothing there.
    return disk().status(path).type() != fs::file_not_found;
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
void copy_through_temporary(const fs::path& from, const fs::path& to, Publish publish)
{
    fs::path temp = temp_path_beside(to);
    // Outside the try because a failed copy removes what it started itself.
    disk().copy_new_file(from, temp);
    try {
        publish(temp, to);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
}

}  // namespace

void copy_into_place(const fs::path& from, const fs::path& to)
{
    copy_through_temporary(from, to, [](const fs::path& temp, const fs::path& target) {
        disk().rename_replace(temp, target);
    });
}

void copy_as_new(const fs::path& from, const fs::path& to)
{
    copy_through_temporary(from, to, [](const fs::path& temp, const fs::path& target) {
        // The rename itself refuses an existing target, so a file that appears at `to` during the
        // copy is kept too.
        disk().rename_no_replace(temp, target);
    });
}

void write_into_place(const fs::path& path, const std::string& bytes)
{
    fs::path temp = temp_path_beside(path);
    try {
        // Flushed before the rename, so that `path` never names content that has not reached the
        // disk.
        disk().write_file(temp, bytes);
        disk().rename_replace(temp, path);
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    // A failure here still raises, though the new content is already in place and no temporary is
    // left to discard.
    disk().sync_folder(path.parent_path());
}

void remove_stale_temporaries(const fs::path& folder)
{
    boost::system::error_code ignored;
    // A folder that cannot be opened or read further ends the loop quietly; a failed removal below
    // raises.
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
        if (is_temp_name(it->path()))
            disk().remove(it->path());
    }
}

std::string describe_failure(const std::string& step, const fs::filesystem_error& error)
{
    // With step "Could not copy" and paths a and b, this gives: Could not copy "a" to "b":
    // followed by the system's reason. An empty path is left out.
    std::string text = step;
    if (!error.path1().empty())
        text += " \"" + error.path1().string() + "\"";
    if (!error.path2().empty())
        text += " to \"" + error.path2().string() + "\"";
    return text + ": " + error.code().message();
}
