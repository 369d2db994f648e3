// The disk in use, and what every system's disk shares: the program's own
// reasons for refusing an entry, and the steps built from one primitive.
#include "disk.h"

namespace {

// Calls reach the disk through one shared pointer, which starts at a built-in instance of the base
// class and can be swapped for another. The steps shared by every disk are built on virtual
// members, so a replacement's overrides take effect inside them too.
class real_file_system final : public file_system {};

real_file_system real_disk;
file_system* current_disk = &real_disk;

}  // namespace

file_system& disk()
{
    return *current_disk;
}

file_system* set_disk(file_system* replacement)
{
    file_system* previous = current_disk;
    // Null becomes the real disk here, so disk() can dereference the pointer without a check.
    current_disk = replacement != nullptr ? replacement : &real_disk;
    return previous;
}

bool file_system::looks_one_at_a_time() const
{
    // Compares identity, not type: a second plain file_system would also be asked path by path.
    return this != &real_disk;
}

void file_system::look_at_files(const std::vector<fs::path>& paths, const std::vector<bool>& lone,
                                std::vector<path_look>& looks)
{
    looks.assign(paths.size(), path_look{});
    if (!looks_one_at_a_time() && look_at_files_together(paths, lone, looks))
        return;
    for (size_t n = 0; n < paths.size(); ++n) {
        try {
            looks[n].write_time = last_write_time(paths[n]);
            // A `lone` shorter than `paths` is allowed; paths past its end are not asked.
            if (n < lone.size() && lone[n]) {
                file_stamp own = stamp(paths[n]);
                looks[n].lone_regular_file = own.regular_file && own.links == 1;
            }
        } catch (const fs::filesystem_error& error) {
            // One failure does not stop the run. If stamp() fails after last_write_time()
            // succeeded, `write_time` is already filled, so `error` must be checked first.
            looks[n].error = error.code();
        }
    }
}

many_looks::many_looks() : disk_(disk())
{
    disk_.keep_folders_open(true);
}

many_looks::~many_looks()
{
    // Uses the reference taken at construction, so the same disk is switched back even if
    // set_disk() ran in between.
    disk_.keep_folders_open(false);
}

namespace {

// The program's own reasons for refusing an entry, told like the system's.
class entry_category final : public boost::system::error_category {
public:
    // Starts at 1 because an error_code of value 0 means success.
    enum code { not_regular = 1, link_not_folder };
    const char* name() const noexcept override { return "orlendax entry"; }
    std::string message(int value) const override
    {
        return value == not_regular ? "not a regular file" : "is a link, not a folder; Orlendax does not follow it";
    }
};

const entry_category entry_errors;

}  // namespace

boost::system::error_code not_a_regular_file()
{
    return {entry_category::not_regular, entry_errors};
}

boost::system::error_code link_not_folder()
{
    return {entry_category::link_not_folder, entry_errors};
}

std::vector<fs::path> file_system::list_files(const fs::path& folder)
{
    return list_folder(folder).files;
}

bool operator==(const file_stamp& a, const file_stamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
           a.changed_ns == b.changed_ns;
}

bool operator!=(const file_stamp& a, const file_stamp& b)
{
    return !(a == b);
}

bool exists_on_disk(const fs::path& path)
{
    return disk().status(path).type() != fs::file_not_found;
}
bool is_not_found(const boost::system::error_code& error)
{
    // The second case arises when a parent is no folder: "a/b" where "a" is a file.
    return error == boost::system::errc::no_such_file_or_directory ||
           error == boost::system::errc::not_a_directory;
}

std::unique_ptr<file_system::whole_flush> file_system::begin_whole_flush(const fs::path& folder)
{
    if (!whole_flush_reaches_disk(folder))
        return nullptr;
    return start_whole_flush(folder);
}

