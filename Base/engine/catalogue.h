// The monitored files: one `monitored_file` record per file, held in order by
// the one `core` object, and the global paths the program works with.
#pragma once

#include "folder_cache.h"
#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The versions folder, the data folder and the three store files in it.
extern fs::path home_folder;
extern fs::path data_folder;
extern fs::path homefolder_db;
extern fs::path file_path_db;
extern fs::path total_versions_db;

// Sets data_folder and the three store file paths; calling it again gives the
// same values. Raises std::runtime_error, with a text for the user, when the
// system names no data folder.
void compute_paths();
// Warns, naming owner and mode, when other users can change the versions
// folder or the data folder. Nothing stops: the user may have chosen so.
void warn_about_exposed_folders();

class monitored_file {
public:
    // Reads the file's last write time; raises when it cannot be read.
    explicit monitored_file(const fs::path& file_path);
    // A record whose write time is already known (0: unknown).
    monitored_file(const fs::path& file_path, std::int32_t known_write_time);

    void update_write_time();
    // Takes the file's time as a new hidden copy found it (see
    // saved_near_copy).
    void copied_at(std::int32_t file_time);
    // Brings version_count and the version numbers back in line with what the
    // version folder holds, and flushes the folders it changed.
    void repair_versions();
    // The same, leaving the folders it changed in `changed` to be flushed
    // together with a Refresh's others.
    void repair_versions(folders_to_flush& changed);

    fs::path path;
    fs::path version_folder;
    fs::path shadow_copy;
    std::int32_t write_time;
    std::int32_t version_count;
    // Set when the record was kept without a hidden copy made by this run:
    // whatever has the hidden copy's name (a crash's leftover, a copy cut
    // short) may not hold the file's content, and is never made a version.
    // Refresh replaces it with a fresh copy, which clears this.
    bool shadow_copy_unproven = false;
    // Set when the hidden copy was taken within a step of the file system's
    // clock after the file's last save: a second save in that step leaves
    // the time as it was, so the next Refresh compares the file's bytes
    // with the hidden copy as well. Never stored: each start copies afresh.
    bool saved_near_copy = false;
};

// Why a file cannot have a record beside the ones the catalogue holds.
enum class name_problem {
    none,
    no_stem_of_its_own,      // the stem is empty, "." or "..": no folder of its own
    inside_versions_folder,  // a version or hidden copy, or anything else in there
    folder_in_use,           // another record keeps its versions in the same folder
};

class core {
public:
    // Creates the versions folder when it is missing (its parent must exist).
    explicit core(const fs::path& versions_folder);
    // Deletes every record's shadow copy; the version files stay.
    ~core();
    core(const core&) = delete;
    core& operator=(const core&) = delete;

    // Whether add_file waits until the shadow copy and the folder's entries
    // are on disk. A start makes every shadow copy afresh and need not: a
    // copy a power cut takes is made again at the next start, and a shadow
    // copy is flushed before it becomes a version.
    enum class add_mode { durable, made_at_every_start };
    // Appends a record with its version folder and a fresh shadow copy.
    // Raises on failure, and then nothing of the new record is left behind.
    void add_file(const fs::path& file_path, add_mode mode = add_mode::durable);
    // Appends a record for a file that cannot be read or copied now, with no
    // shadow copy it can trust. Refresh makes the copy once it can, or drops
    // the record when the file is gone.
    void keep_unavailable_file(const fs::path& file_path);
    // Stops monitoring a file; its versions stay. When the file changed
    // since its last capture or is gone, the hidden copy becomes its next
    // version first (keep_last_capture_if_changed); otherwise it goes at
    // exit like the others, and one that could not be kept stays in place.
    void remove_file(std::int32_t index);
    // Whether `file_path` can be monitored beside the present records; when
    // the folder is in use, `user` is set to the record that uses it.
    name_problem check_name(const fs::path& file_path, const monitored_file** user = nullptr) const;
    // Why the Add File command refuses `file_path`, as the text to show the
    // user; empty when it may be added. Besides the rules of check_name, a
    // name with a line break cannot be stored, and the version folder must
    // not be on disk already. Raises when the disk cannot tell.
    std::string why_not_addable(const fs::path& file_path) const;
    // Repairs every version sequence, captures changed files, drops missing
    // ones and saves the catalogue.
    void refresh();
    // Before the hidden copies are deleted at exit: every file changed since
    // its last capture (or gone) has its hidden copy kept as its next
    // version, as Refresh keeps it, and the counts are saved. No new hidden
    // copy is taken: the next start makes them all.
    void keep_changes_at_exit();

    // Loading the list adds thousands of records in a row. While an
    // `adding_many` lives, check_name finds a folder in use through an index
    // of the records' folders instead of comparing with every record, and
    // resolves the links of each folder once. Only add_file and
    // keep_unavailable_file may change `files` meanwhile (remove_file ends
    // the index early).
    class adding_many {
    public:
        explicit adding_many(core& catalogue);
        ~adding_many();
        adding_many(const adding_many&) = delete;
        adding_many& operator=(const adding_many&) = delete;

    private:
        core& catalogue_;
    };

    std::vector<monitored_file> files;
    fs::path home_folder;
    // Which version folders need no listing at the next Refresh; empty at
    // start, so the first Refresh lists every one.
    version_folder_cache listed_folders;

private:
    struct add_index;
    void append(monitored_file&& record);
    void note_folder_user(size_t index);
    fs::path::string_type version_folder_key(const fs::path& folder) const;

    // Whether the versions folder's file system takes names that differ in
    // case alone for one; unknown until first needed.
    mutable std::optional<bool> version_names_ignore_case_;

    std::vector<fs::path> removed_shadow_copies;
    std::unique_ptr<add_index> add_index_;
};

extern std::shared_ptr<core> catalogue;

// The stem and the extension of a file's name, as versions are named after
// them: everything before the last dot, and the rest. A name whose only dot
// is its first character (".bashrc") is a stem of its own without extension.
fs::path name_stem(const fs::path& file_path);
fs::path name_extension(const fs::path& file_path);
// False when the stem is empty, "." or ".." (a name like "...txt"), or is
// nothing as the system keeps names (on Windows, a stem of dots and spaces):
// joined to the versions folder it would name that folder itself or its
// parent.
bool has_stem_of_its_own(const fs::path& file_path);
// The folder a file's versions live in: the versions folder joined with the
// stem of the file's name, as the system keeps that name (system_file_name).
fs::path version_folder_for(const fs::path& versions_folder, const fs::path& file_path);
// The file holding a record's last captured content: "stem.~" in its folder.
fs::path shadow_copy_for(const fs::path& version_folder, const fs::path& file_path);
// How many versions a version folder holds by its file count: every file but
// the shadow copy, never below 0. Temporaries do not count.
std::int32_t count_versions_in_folder(const fs::path& version_folder);
