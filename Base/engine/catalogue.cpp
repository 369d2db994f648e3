#include "catalogue.h"

#include "capture.h"
#include "disk.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "safe_steps.h"
#include "version_names.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

std::shared_ptr<core> catalogue;

namespace {

bool holds_a_line_break(const fs::path& path)
{
    const fs::path::string_type& text = path.native();
    return text.find(fs::path::value_type('\n')) != text.npos || text.find(fs::path::value_type('\r')) != text.npos;
}

}  // namespace

core::core(const fs::path& folder) : versions_folder(folder)
{
    if (versions_folder.empty())
        throw fs::filesystem_error("create_directory", versions_folder,
                                   boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    disk().create_directory(versions_folder);
    // No step below it ever goes through a link put in a version folder's place.
    confine_below(versions_folder);
}

namespace {

// The elements of a path, without the "." that a trailing separator gives.
std::vector<fs::path> elements_of(const fs::path& path)
{
    std::vector<fs::path> elements;
    for (const fs::path& element : path.lexically_normal())
        if (element != ".")
            elements.push_back(element);
    return elements;
}

bool starts_with(const std::vector<fs::path>& elements, const std::vector<fs::path>& first)
{
    if (first.empty() || elements.size() < first.size())
        return false;
    for (size_t n = 0; n < first.size(); ++n)
        if (!same_file_name(elements[n], first[n]))
            return false;
    return true;
}

// Folders' elements as written and as the system resolves their links
// (none when that cannot be done), each worked out once: that is most of
// what a check of a name costs, and a list's files lie many to a folder.
class known_folders {
public:
    struct facts {
        std::vector<fs::path> written;
        std::vector<fs::path> real;
    };

    const facts& of(const fs::path& folder)
    {
        auto found = known_.find(folder.native());
        if (found != known_.end())
            return found->second;
        facts learnt;
        learnt.written = elements_of(folder);
        boost::system::error_code unknown;
        fs::path real = resolved_path(folder, unknown);
        if (!unknown)
            learnt.real = elements_of(real);
        return known_.emplace(folder.native(), std::move(learnt)).first->second;
    }

private:
    std::unordered_map<fs::path::string_type, facts> known_;
};

}  // namespace

// What a run of adds already knows: which record uses each version folder
// (by the versions folder's rule for names, version_folder_key), and where
// each folder's links lead.
struct core::add_index {
    std::unordered_map<fs::path::string_type, size_t> folder_users;
    known_folders folders;
};

core::adding_many::adding_many(core& list) : list_(list)
{
    list_.add_index_ = std::make_unique<add_index>();
    for (size_t n = 0; n < list_.files.size(); ++n)
        list_.note_folder_user(n);
}

core::adding_many::~adding_many()
{
    list_.add_index_.reset();
}

void core::note_folder_user(size_t index)
{
    add_index_->folder_users.emplace(version_folder_key(files[index].version_folder), index);
}

void core::append(monitored_file&& record)
{
    files.push_back(std::move(record));
    ++membership_changes_;
    if (add_index_)
        note_folder_user(files.size() - 1);
}

// Version folders are names in the versions folder: two that its file system
// takes for one name are one folder, whatever the system's rule for names
// elsewhere. Asked of the file system once, when a name is first compared.
fs::path::string_type core::version_folder_key(const fs::path& folder) const
{
    if (!version_names_ignore_case_)
        version_names_ignore_case_ = disk().names_ignore_case(versions_folder);
    return *version_names_ignore_case_ ? file_name_key_ignoring_case(folder) : file_name_key(folder);
}

core::~core()
{
    // The versions folder stays open for this run over every record.
    many_looks looks;
    std::vector<fs::path> shadow_copies = std::move(removed_shadow_copies);
    for (const monitored_file& record : files)
        shadow_copies.push_back(record.shadow_copy);
    for (const fs::path& shadow_copy : shadow_copies) {
        if (std::find(shadow_copies_left_in_place.begin(), shadow_copies_left_in_place.end(), shadow_copy) !=
            shadow_copies_left_in_place.end())
            continue;
        try {
            // Through a version folder that is a link, the name is a file
            // outside the versions folder, and not ours.
            if (disk().symlink_status(shadow_copy.parent_path()).type() != fs::symlink_file)
                disk().remove(shadow_copy);
        } catch (const fs::filesystem_error& error) {
            // A name too long for the system names no copy we could have made.
            if (error.code() != boost::system::errc::filename_too_long)
                notices().error(describe_failure("Could not delete the hidden copy", error));
        }
    }
}

void core::leave_shadow_copy_in_place(const fs::path& shadow_copy)
{
    shadow_copies_left_in_place.push_back(shadow_copy);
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
        throw fs::filesystem_error("open", file_path, not_a_regular_file());
}

// As written, and as the system resolves links: a file reached through a
// link to the versions folder lies inside it all the same. The file's name
// must be one of its own (not "." or ".."; see has_stem_of_its_own), so
// that the file lies within the folder exactly when its parent is the
// folder or lies within it.
bool lies_within_on_disk(const fs::path& file, const fs::path& folder, known_folders& known)
{
    const known_folders::facts& parent = known.of(file.parent_path());
    const known_folders::facts& versions = known.of(folder);
    return starts_with(parent.written, versions.written) || starts_with(parent.real, versions.real);
}

// Creates the version folder unless it is there; tells whether it did. A
// link in its place is not followed: the shadow copy would land outside.
bool make_version_folder(const fs::path& folder)
{
    fs::file_status status = disk().symlink_status(folder);
    if (status.type() == fs::directory_file)
        return false;
    if (status.type() == fs::symlink_file)
        throw fs::filesystem_error("create_directory", folder, link_not_folder());
    if (status.type() != fs::file_not_found)
        throw fs::filesystem_error("create_directory", folder,
                                   boost::system::errc::make_error_code(boost::system::errc::not_a_directory));
    disk().create_directory(folder);
    return true;
}

// A shadow copy is written under a temporary and renamed into place, so a
// shadow copy a crash leaves is always whole (unless a power cut took
// content that was never flushed: see leftover_shadow_copies.cpp). The exit
// removes every shadow copy, so a start mostly finds none, and the rename
// that refuses an existing name is all it costs to learn so. One that is
// there is a state the run before may never have kept: a regular file is
// left in place (`found_leftover` is set, the fresh copy discarded), for the
// start to decide on once the record has its count; anything else there is
// replaced, never followed. Returns the file's last write time as the copy
// found it.
std::int32_t make_shadow_copy(const fs::path& file_path, const fs::path& shadow_copy, core::add_mode mode,
                              bool& found_leftover)
{
    if (mode == core::add_mode::durable)
        return copy_into_place(file_path, shadow_copy);
    fs::path temp = temp_path_beside(shadow_copy);
    std::int32_t write_time = disk().copy_new_file(file_path, temp);
    try {
        try {
            disk().rename_no_replace(temp, shadow_copy);
        } catch (const fs::filesystem_error& error) {
            if (error.code() != boost::system::errc::file_exists)
                throw;
            if (disk().symlink_status(shadow_copy).type() != fs::regular_file) {
                disk().rename_replace(temp, shadow_copy);
                return write_time;
            }
            found_leftover = true;
            discard_temporary(temp);
        }
    } catch (...) {
        discard_temporary(temp);
        throw;
    }
    return write_time;
}

}  // namespace

void core::add_file(const fs::path& file_path, add_mode mode)
{
    // The copy refuses anything but a regular file before reading a byte;
    // Add File looks first, so that it makes no version folder for one.
    if (mode == add_mode::durable)
        require_regular_file(file_path);
    // The write time is the one the copy saw before reading: read apart, it
    // would cost every file of a start one more look.
    monitored_file record(file_path, 0);
    record.version_folder = version_folder_for(versions_folder, file_path);
    bool made_folder = make_version_folder(record.version_folder);
    bool copied = false;
    bool found_leftover = false;
    try {
        record.shadow_copy = shadow_copy_for(record.version_folder, file_path);
        record.copied_at(make_shadow_copy(file_path, record.shadow_copy, mode, found_leftover));
        if (found_leftover) {
            leftovers.push_back(leftover{files.size(), true});
            append(std::move(record));
            return;
        }
        copied = true;
        set_hidden_attribute(record.shadow_copy);
        if (mode == add_mode::durable) {
            disk().sync_file(record.shadow_copy);
            disk().sync_folder(record.version_folder);
            if (made_folder)
                disk().sync_folder(versions_folder);
        }
    } catch (...) {
        if (copied)
            discard_temporary(record.shadow_copy);
        // An empty folder left behind would make the next Add File of the
        // same file refuse it as a name clash.
        if (made_folder) {
            boost::system::error_code ignored;
            fs::remove(system_path(record.version_folder), ignored);
        }
        throw;
    }
    append(std::move(record));
}

void core::keep_unavailable_file(const fs::path& file_path)
{
    std::int32_t write_time = 0;
    try {
        write_time = disk().last_write_time(file_path);
    } catch (const fs::filesystem_error&) {
        // Unknown: any time read later differs, and the missing shadow copy
        // is made before that can count as a change.
    }
    monitored_file record(file_path, write_time);
    record.version_folder = version_folder_for(versions_folder, file_path);
    record.shadow_copy = shadow_copy_for(record.version_folder, file_path);
    record.shadow_copy_unproven = true;
    // A shadow copy a run left may hold the only copy of a state of a file
    // now gone or unreadable: the start decides on it as on any leftover.
    try {
        if (disk().symlink_status(record.shadow_copy).type() == fs::regular_file)
            leftovers.push_back(leftover{files.size(), false});
    } catch (const fs::filesystem_error&) {
        // Nothing the start can look at: nothing it can keep.
    }
    append(std::move(record));
}

void core::let_go(monitored_file& record)
{
    if (keep_last_capture_if_changed(record))
        removed_shadow_copies.push_back(record.shadow_copy);
    listed_folders.forget(record.version_folder);  // and stop watching it
    let_go_.push_back(record);
}

void core::remove_file(std::int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= files.size())
        throw std::out_of_range("remove_file: no record at that index");
    let_go(files[static_cast<size_t>(index)]);
    files.erase(files.begin() + index);
    ++membership_changes_;
    add_index_.reset();  // its places are out of date
}

core::removing_many::removing_many(core& list) : list_(list) {}

core::removing_many::~removing_many()
{
    finish();
}

void core::removing_many::remove(size_t index)
{
    if (finished_ || index >= list_.files.size())
        throw std::out_of_range("remove: no record at that index");
    if (std::binary_search(removed_.begin(), removed_.end(), index))
        return;
    list_.let_go(list_.files[index]);
    removed_.insert(std::upper_bound(removed_.begin(), removed_.end(), index), index);
}

size_t core::removing_many::index_after(size_t index) const
{
    return index - static_cast<size_t>(std::lower_bound(removed_.begin(), removed_.end(), index) - removed_.begin());
}

void core::removing_many::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (removed_.empty())
        return;
    // One pass: each kept record moves down past the removed ones before it.
    std::vector<monitored_file>& files = list_.files;
    size_t kept = 0;
    auto next_removed = removed_.begin();
    for (size_t n = 0; n < files.size(); ++n) {
        if (next_removed != removed_.end() && *next_removed == n) {
            ++next_removed;
            continue;
        }
        if (kept != n)
            files[kept] = std::move(files[n]);
        ++kept;
    }
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
    list_.membership_changes_ += removed_.size();
    list_.add_index_.reset();  // its places are out of date
}

name_problem core::check_name(const fs::path& file_path, const monitored_file** user) const
{
    if (!has_stem_of_its_own(file_path))
        return name_problem::no_stem_of_its_own;
    known_folders looked_at_once;
    if (lies_within_on_disk(file_path, versions_folder, add_index_ ? add_index_->folders : looked_at_once))
        return name_problem::inside_versions_folder;
    fs::path folder = version_folder_for(versions_folder, file_path);
    fs::path::string_type key = version_folder_key(folder);
    if (add_index_) {
        auto found = add_index_->folder_users.find(key);
        if (found == add_index_->folder_users.end())
            return name_problem::none;
        if (user != nullptr)
            *user = &files.at(found->second);
        return name_problem::folder_in_use;
    }
    for (const monitored_file& record : files) {
        if (version_folder_key(record.version_folder) == key) {
            if (user != nullptr)
                *user = &record;
            return name_problem::folder_in_use;
        }
    }
    return name_problem::none;
}

std::string core::why_not_addable(const fs::path& file_path) const
{
    const std::string name_clash =
        "This file is already present in the Orlendax folder. Please delete or move it to another location "
        "before trying to add the same file.";
    const std::string file = quoted(file_path);
    if (holds_a_line_break(file_path))
        return "The path " + file + " holds a line break, which the list of monitored files cannot store "
               "(it keeps one path per line). Please rename the file or its folder first.";
    switch (check_name(file_path)) {
    case name_problem::no_stem_of_its_own:
        return "The name of " + file + " has nothing but dots before its extension, so its versions cannot "
               "have a folder of their own in the Orlendax folder. Please rename the file first.";
    case name_problem::inside_versions_folder:
        return file + " lies inside the Orlendax folder " + quoted(versions_folder) +
               ", which holds versions and hidden copies. A file there cannot be monitored itself; "
               "copy it to another location first.";
    case name_problem::folder_in_use:
        return name_clash;
    case name_problem::none:
        break;
    }
    // The longest name a version of it can have; a name that cannot fit
    // would be accepted now and fail at every Refresh.
    fs::path longest_version = version_file_name(file_path, std::numeric_limits<std::int32_t>::max());
    std::size_t limit = longest_file_name(versions_folder);
    if (longest_version.native().size() > limit)
        return "The name of " + file + " is too long for the names of its versions: " +
               quoted(longest_version) + " would pass the file system's limit of " +
               std::to_string(limit) + " characters. Please rename the file first.";
    return exists_on_disk(version_folder_for(versions_folder, file_path)) ? name_clash : "";
}
