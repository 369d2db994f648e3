/*
 * Builds the list of monitored files and the disk layout behind it: one folder per file name stem,
 * holding that file's versions and a hidden copy of its content. Adding a file checks it, makes or
 * reuses its folder, copies the file in, and appends the record only once all of that has worked.
 * Destroying the list deletes the hidden copies of the records it still holds. Most disk work goes
 * through disk(), whose failures surface as filesystem errors.
 */
#include "catalogue.h"

#include "notices.h"

#include <algorithm>
#include <stdexcept>

fs::path home_folder;
fs::path data_folder;
fs::path homefolder_db;
fs::path file_path_db;
fs::path total_versions_db;

std::shared_ptr<core> catalogue;

void compute_paths()
{
    // The store paths are built from data_folder, so it is set first. The global home_folder is
    // not touched here.
    data_folder = user_data_folder();
    homefolder_db = data_folder / "homefolder.db";
    file_path_db = data_folder / "file_path.db";
    total_versions_db = data_folder / "total_versions.db";
}

fs::path version_folder_for(const fs::path& versions_folder, const fs::path& file_path)
{
    // Only the last extension goes: "notes.tar.gz" gets the folder "notes.tar". The directory
    // plays no part, so "a/plan.txt" and "b/plan.doc" both map to "plan".
    return versions_folder / file_path.filename().stem();
}

fs::path shadow_copy_for(const fs::path& version_folder, const fs::path& file_path)
{
    return (version_folder / file_path.filename()).replace_extension("~");
}

std::int32_t count_versions_in_folder(const fs::path& version_folder)
{
    std::vector<fs::path> listed = disk().list_files(version_folder);
    auto files = std::count_if(listed.begin(), listed.end(), [](const fs::path& p) { return !is_temp_name(p); });
    // One file is taken off for the shadow copy: 4 files give 3 versions. An empty folder gives
    // -1, which is raised to 0.
    return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(files - 1, 0));
}

monitored_file::monitored_file(const fs::path& file_path)
    : path(file_path), write_time(disk().last_write_time(file_path)), version_count(0)
{
}

void monitored_file::update_write_time()
{
    write_time = disk().last_write_time(path);
}

// Inside the class, home_folder is this member, which hides the global of the same name.
core::core(const fs::path& versions_folder) : home_folder(versions_folder)
{
    if (home_folder.empty())
        throw fs::filesystem_error("create_directory", home_folder,
                                   boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    disk().create_directory(home_folder);
}

core::~core()
{
    // Each removal has its own try, so one failure neither skips the remaining copies nor escapes
    // the destructor.
    for (const monitored_file& record : files) {
        try {
            disk().remove(record.shadow_copy);
        } catch (const fs::filesystem_error& error) {
            notices().error(describe_failure("Could not delete the hidden copy", error));
        }
    }
}

namespace {

void require_regular_file(const fs::path& file_path)
{
    // The system reads a name only up to a NUL byte, so a stored path holding
    // one would open another file: it names none.
    if (file_path.string().find('\0') != std::string::npos)
        throw fs::filesystem_error("open", file_path,
                                   boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    fs::file_status status = disk().status(file_path);
    if (status.type() == fs::file_not_found)
        throw fs::filesystem_error("open", file_path,
                                   boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    if (status.type() == fs::directory_file)
        throw fs::filesystem_error("open", file_path,
                                   boost::system::errc::make_error_code(boost::system::errc::is_a_directory));
    if (status.type() != fs::regular_file)
        throw fs::filesystem_error("open", file_path,
                                   boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
}

// Creates the version folder unless it is there; tells whether it did.
bool make_version_folder(const fs::path& folder)
{
    fs::file_status status = disk().status(folder);
    // False tells add_file that the folder was there before, so a failed add must not remove it.
    if (status.type() == fs::directory_file)
        return false;
    if (status.type() != fs::file_not_found)
        throw fs::filesystem_error("create_directory", folder,
                                   boost::system::errc::make_error_code(boost::system::errc::not_a_directory));
    disk().create_directory(folder);
    return true;
}

}  // namespace

void core::add_file(const fs::path& file_path, add_mode mode)
{
    require_regular_file(file_path);
    // The write time is read before the copy is made, so a save landing in between leaves the
    // record with a time that differs from the file's.
    monitored_file record(file_path);
    record.version_folder = version_folder_for(home_folder, file_path);
    bool made_folder = make_version_folder(record.version_folder);
    bool copied = false;
    try {
        record.shadow_copy = shadow_copy_for(record.version_folder, file_path);
        copy_into_place(file_path, record.shadow_copy);
        copied = true;
        set_hidden_attribute(record.shadow_copy);
        if (mode == add_mode::durable) {
            // Content first, then the folder entry naming it, then the parent's entry if the
            // folder is new.
            disk().sync_file(record.shadow_copy);
            disk().sync_folder(record.version_folder);
            if (made_folder)
                disk().sync_folder(home_folder);
        }
    } catch (...) {
        // Set only after the copy returned, so a failed copy leaves whatever already had that name
        // alone.
        if (copied)
            discard_temporary(record.shadow_copy);
        // An empty folder left behind would make the next Add File of the
        // same file refuse it as a name clash.
        if (made_folder) {
            // The error code overload does not throw, so the original failure is the one passed
            // on. A folder that still holds something is not removed.
            boost::system::error_code ignored;
            fs::remove(record.version_folder, ignored);
        }
        throw;
    }
    files.push_back(std::move(record));
}

void core::remove_file(std::int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= files.size())
        throw std::out_of_range("remove_file: no record at that index");
    // Later records move down one place, so indexes past this one are stale afterwards.
    files.erase(files.begin() + index);
}
