// A version folder brought back in line with its record: temporaries a crash
// left are swept away, a missing shadow copy is taken afresh, and versions
// the person deleted leave no gap in the numbers.
//
// No file in a version folder is ever replaced: every rename refuses an
// existing name.
#include "repair.h"

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "notices.h"
#include "safe_steps.h"
#include "version_names.h"

#include <algorithm>
#include <tuple>
#include <utility>

const char* const repair_busy_text =
    "Some file versions are found to be missing. Correcting the sequence of version numbers now, please wait...";

namespace {

// Every file of the version folder and its sub-folders, hidden files
// included, temporaries left out; nothing when the folder does not exist.
// One read of each folder: temporaries a crash left behind are taken from
// the same listing and removed.
struct version_listing {
    std::vector<fs::path> files;
    std::vector<fs::path> sub_folders;
    bool removed_temporaries = false;
};

version_listing list_version_folder(const fs::path& folder)
{
    folder_listing listed;
    try {
        listed = disk().list_folder(folder);
    } catch (const fs::filesystem_error& error) {
        // A link put in the folder's place since it was looked at reads as
        // "not a folder": it is a link, never a missing folder to make again
        // (which would write the shadow copy into the link's target).
        if (is_not_found(error.code()) && disk().symlink_status(folder).type() != fs::symlink_file)
            return {};
        if (is_not_found(error.code()))
            throw step_error("listing", fs::filesystem_error("", folder, link_not_folder()));
        throw step_error("listing", error);
    }
    std::vector<fs::path>& files = listed.files;
    auto temporaries =
        std::stable_partition(files.begin(), files.end(), [](const fs::path& p) { return !is_temp_name(p); });
    bool removed = false;
    for (auto temp = temporaries; temp != files.end(); ++temp) {
        // Captures make their temporaries directly in the version folder;
        // a name like that deeper down is the user's own file.
        if (temp->parent_path() == folder) {
            during("removing a leftover temporary", [&] { disk().remove(*temp); });
            removed = true;
        }
    }
    files.erase(temporaries, files.end());
    return {std::move(files), std::move(listed.sub_folders), removed};
}

// A version folder that is a symbolic link leads out of the versions folder
// (to the user's pictures, say): nothing in it is counted, renamed or
// written. The record waits, reported, until it is a folder again.
void refuse_linked_version_folder(const monitored_file& record)
{
    fs::file_status status = during("looking at the version folder",
                                    [&] { return disk().symlink_status(record.version_folder); });
    if (status.type() == fs::symlink_file)
        throw step_error("looking at the version folder",
                         fs::filesystem_error("", record.version_folder, link_not_folder()));
}

// A shadow copy that is not a regular file (a link, a pipe, a device) was
// not made by us and is never kept as a version: the entry is removed (a
// link's target is left alone) and a fresh copy taken. A folder in its
// place may hold the user's files: it stays, and the record waits.
// Returns whether an entry was removed.
bool remove_irregular_shadow_copy(const monitored_file& record)
{
    fs::file_status status = during("looking at the hidden copy",
                                    [&] { return disk().symlink_status(record.shadow_copy); });
    if (status.type() == fs::regular_file || status.type() == fs::file_not_found)
        return false;
    if (status.type() == fs::directory_file)
        throw step_error("looking at the hidden copy",
                         fs::filesystem_error("", record.shadow_copy, not_a_regular_file()));
    during("removing", [&] { disk().remove(record.shadow_copy); });
    return true;
}

// copy_owed: the record had no shadow copy it could vouch for (its last one
// became a version, or could not be made, and the user was told then): the
// fresh copy is the one owed, and no state was lost with a copy.
enum class renewal_cause { copy_missing, copy_owed, folder_empty, copy_not_regular };

// Takes a fresh shadow copy when the old one is gone, so the next change of
// the file can be captured again. The content the lost copy held cannot be
// kept any more; the file as it is now becomes the new starting point.
// Returns false when the monitored file is gone too: the walk reports that.
bool renew_shadow_copy(monitored_file& record, renewal_cause cause, folders_to_flush& changed)
{
    if (during("checking", [&] { return !exists_on_disk(record.path); }))
        return false;
    during("making the folder", [&] { disk().create_directory(record.version_folder); });
    std::int32_t copied_at = during("copying", [&] { return copy_as_new(record.path, record.shadow_copy); });
    set_hidden_attribute(record.shadow_copy);
    during("flushing", [&] { disk().sync_file(record.shadow_copy); });
    record.shadow_copy_unproven = false;
    changed.add(record.version_folder);
    // The folder itself may be new: then its name lives in the versions folder.
    if (cause == renewal_cause::folder_empty)
        changed.add(record.version_folder.parent_path());
    record.copied_at(copied_at);
    if (cause == renewal_cause::copy_not_regular) {
        notices().error("The hidden copy " + quoted(record.shadow_copy) + " of " + quoted(record.path) +
                        " was not a regular file (a link, a pipe or a device): it was removed, without touching "
                        "what it pointed to, and a fresh one has been made from the file as it is now.");
    } else if (cause == renewal_cause::folder_empty) {
        record.version_count = 0;
        notices().error("The version folder " + quoted(record.version_folder) + " of " + quoted(record.path) +
                        " was missing or held no file at all.\nIt has been made again with a fresh hidden copy "
                        "of the file as it is now; its versions count from 0 again.");
    } else if (cause == renewal_cause::copy_owed) {
        notices().error("A fresh hidden copy of " + quoted(record.path) + " has been made in " +
                        quoted(record.version_folder) + " from the file as it is now.");
    } else {
        notices().error("The hidden copy of " + quoted(record.path) + " was missing from " +
                        quoted(record.version_folder) +
                        ".\nA fresh one has been made from the file as it is now; the file's state before "
                        "this Refresh could not be kept as a version.");
    }
    return true;
}

struct numbered_file {
    std::int32_t number;
    std::string name;
};

// The listed files that carry a version number, in a fixed order: by
// number, and files of the same number by name.
std::vector<numbered_file> numbered_files(const std::vector<fs::path>& listed)
{
    std::vector<numbered_file> versions;
    for (const fs::path& file : listed) {
        numbered_file version{0, file.string()};
        if (read_version_number(version.name, version.number))
            versions.push_back(std::move(version));
    }
    std::sort(versions.begin(), versions.end(), [](const numbered_file& a, const numbered_file& b) {
        return std::tie(a.number, a.name) < std::tie(b.number, b.name);
    });
    return versions;
}

void rename_version(const rename_entry& entry)
{
    try {
        disk().rename_no_replace(entry.old_name, entry.new_name);
    } catch (const fs::filesystem_error& error) {
        if (error.code() != boost::system::errc::file_exists)
            throw step_error("renumbering", error);
        // Only two files of the same number can lead here; neither is lost.
        notices().error(describe_failure("A version file keeps its number, since the new name is taken: renaming",
                                         error));
    }
}

// Renames so that no rename meets a name still in use: files that move to a
// lower number go first, lowest first; then files that move up (only files
// sharing a number do), highest first. Each rename refuses an existing name
// all the same.
void apply_renames(const std::vector<rename_entry>& moving_down, const std::vector<rename_entry>& moving_up)
{
    for (const rename_entry& entry : moving_down)
        rename_version(entry);
    for (auto entry = moving_up.rbegin(); entry != moving_up.rend(); ++entry)
        rename_version(*entry);
}

// The listing of a version folder that the cache watches from its start;
// unless remembered in the end, the folder is forgotten, so that no watch
// outlives a listing that did not count.
class watched_listing {
public:
    watched_listing(version_folder_cache* cache, const fs::path& folder) : cache_(cache), folder_(folder)
    {
        if (cache_ != nullptr)
            cache_->listing_begins(folder_);
    }
    ~watched_listing()
    {
        if (cache_ != nullptr && !remembered_)
            cache_->forget(folder_);
    }
    watched_listing(const watched_listing&) = delete;
    watched_listing& operator=(const watched_listing&) = delete;

    void remember(const std::vector<fs::path>& files, const std::vector<fs::path>& sub_folders,
                  std::int32_t version_count, std::int64_t listed_at)
    {
        if (cache_ == nullptr)
            return;
        cache_->remember(folder_, files, sub_folders, version_count, listed_at);
        remembered_ = true;
    }

private:
    version_folder_cache* cache_;
    const fs::path& folder_;
    bool remembered_ = false;
};

}  // namespace

void repair(monitored_file& record, repair_notice& busy, version_folder_cache* cache, folders_to_flush& changed)
{
    // The cache only ever holds folders of records with a folder of their
    // own (the check below), and it answers for most records: asked first,
    // it spares each of them taking its name apart at every Refresh.
    if (!record.shadow_copy_unproven && cache != nullptr &&
        cache->in_order_as_before(record.version_folder, record.version_count))
        return;
    if (!has_own_version_folder(record))
        return;
    refuse_linked_version_folder(record);
    bool copy_removed = remove_irregular_shadow_copy(record);
    // A shadow copy the record cannot vouch for goes too, and a fresh one
    // is taken below: it may have been cut short.
    if (record.shadow_copy_unproven && !copy_removed)
        during("removing", [&] { disk().remove(record.shadow_copy); });
    std::int64_t listed_at = disk().clock_ns();
    watched_listing watched(cache, record.version_folder);
    version_listing listing = list_version_folder(record.version_folder);
    std::vector<fs::path>& listed = listing.files;
    // The listing spells each path as folder / name, as shadow_copy is spelt,
    // so comparing the text is enough (and far cheaper than element-wise),
    // by the system's rule for names: a record may spell its name in
    // another case than the files on disk where case does not matter.
    bool shadow_missing = std::none_of(listed.begin(), listed.end(),
                                       [&](const fs::path& p) { return same_file_name(p, record.shadow_copy); });
    if (shadow_missing) {
        renewal_cause cause = copy_removed                ? renewal_cause::copy_not_regular
                              : listed.empty()            ? renewal_cause::folder_empty
                              : record.shadow_copy_unproven ? renewal_cause::copy_owed
                                                          : renewal_cause::copy_missing;
        if (!renew_shadow_copy(record, cause, changed))
            return;
        listing = list_version_folder(record.version_folder);
        if (listed.empty())
            return;
    }

    // One file is the shadow copy; every other one counts as a version.
    std::int32_t versions_found = static_cast<std::int32_t>(listed.size()) - 1;
    if (versions_found == record.version_count) {
        // Only a folder this listing saw as it stays may be skipped later.
        if (!shadow_missing && !listing.removed_temporaries)
            watched.remember(listing.files, listing.sub_folders, versions_found, listed_at);
        return;
    }

    std::vector<numbered_file> versions = numbered_files(listed);
    size_t places = std::min(versions.size(), static_cast<size_t>(versions_found));
    std::vector<rename_entry> moving_down;
    std::vector<rename_entry> moving_up;
    for (size_t place = 1; place <= places; ++place) {
        const numbered_file& version = versions[place - 1];
        rename_entry entry = check_version_name(version.name, static_cast<std::int32_t>(place));
        if (entry.needs_rename)
            (version.number > static_cast<std::int32_t>(place) ? moving_down : moving_up).push_back(entry);
    }

    for (const auto* entries : {&moving_down, &moving_up})
        for (const rename_entry& entry : *entries)
            changed.add(fs::path(entry.new_name).parent_path());

    busy.show();
    apply_renames(moving_down, moving_up);
    record.version_count = versions_found;
}

void repair_versions(monitored_file& record)
{
    folders_to_flush changed;
    repair_notice busy;
    repair(record, busy, nullptr, changed);
    busy.finish();
    changed.flush();
}

std::int32_t count_versions_in_folder(const fs::path& version_folder)
{
    std::vector<fs::path> listed = disk().list_files(version_folder);
    auto files = std::count_if(listed.begin(), listed.end(), [](const fs::path& p) { return !is_temp_name(p); });
    return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(files - 1, 0));
}
