// The monitored files: one `monitored_file` record per file, held in order by
// the one `core` object, with the rules for which files may join them.
#pragma once

#include "folder_cache.h"
#include "monitored_file.h"
#include "monitored_folders.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why a file cannot have a record beside the ones the catalogue holds.
enum class name_problem {
    none,
    no_stem_of_its_own,      // the stem is empty, "." or "..": no folder of its own
    inside_versions_folder,  // a version or shadow copy, or anything else in there
    folder_in_use,           // another record keeps its versions in the same folder
};

class core {
public:
    // Creates the versions folder `folder` when it is missing (its parent must
    // exist).
    explicit core(const fs::path& folder);
    // Deletes every record's shadow copy but those left in place (see
    // leave_shadow_copy_in_place); the version files stay.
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
    // At a start, a regular file already under the shadow copy's name is
    // left in place and noted in `leftovers` (see leftover_shadow_copies.h).
    void add_file(const fs::path& file_path, add_mode mode = add_mode::durable);
    // Appends a record for a file that cannot be read or copied now, with no
    // shadow copy it can trust. Refresh makes the copy once it can, or drops
    // the record when the file is gone. A regular file under the shadow
    // copy's name is noted in `leftovers` all the same.
    void keep_unavailable_file(const fs::path& file_path);
    // Stops monitoring a file; its versions stay. When the file changed
    // since its last capture or is gone, the shadow copy becomes its next
    // version first (keep_last_capture_if_changed); otherwise it goes at
    // exit like the others, and one that could not be kept stays in place.
    void remove_file(std::int32_t index);
    // Stops monitoring many records in one pass over `files` (a Refresh that
    // finds thousands of files gone). remove() applies remove_file's rules to
    // one record at once, so whatever it tells comes in the caller's order,
    // but the record stays in `files`, at its index, until finish() (or the
    // end of the batch) takes every removed record out together. Meanwhile
    // only remove() may change `files`.
    class removing_many {
    public:
        explicit removing_many(core& list);
        ~removing_many();
        removing_many(const removing_many&) = delete;
        removing_many& operator=(const removing_many&) = delete;

        void remove(size_t index);
        // The index after finish() of a record at `index` before it that
        // was not removed.
        size_t index_after(size_t index) const;
        void finish();

    private:
        core& list_;
        std::vector<size_t> removed_;  // ascending when remove() is called in order
        bool finished_ = false;
    };
    // Whether `file_path` can be monitored beside the present records; when
    // the folder is in use, `user` is set to the record that uses it.
    name_problem check_name(const fs::path& file_path, const monitored_file** user = nullptr) const;
    // Why the Add File command refuses `file_path`, as the text to show the
    // user; empty when it may be added. Besides the rules of check_name, a
    // name with a line break cannot be stored, and the version folder must
    // not be on disk already. Raises when the disk cannot tell.
    std::string why_not_addable(const fs::path& file_path) const;

    // Loading the list adds thousands of records in a row. While an
    // `adding_many` lives, check_name finds a folder in use through an index
    // of the records' folders instead of comparing with every record, and
    // resolves the links of each folder once. Only add_file and
    // keep_unavailable_file may change `files` meanwhile (remove_file ends
    // the index early).
    class adding_many {
    public:
        explicit adding_many(core& list);
        ~adding_many();
        adding_many(const adding_many&) = delete;
        adding_many& operator=(const adding_many&) = delete;

    private:
        core& list_;
    };

    std::vector<monitored_file> files;
    // A shadow copy a start found beside a record (left by a run that ended
    // without its exit: a crash, a kill, a power cut, an exit whose keeping
    // failed), still in place, until keep_leftover_shadow_copies decides
    // whether it holds a state to keep and takes the fresh copy.
    struct leftover {
        size_t index;      // of the record in `files`
        bool file_copied;  // the start could copy the file (not kept unavailable)
    };
    std::vector<leftover> leftovers;
    // Keeps a shadow copy on disk at exit: it holds a state that could not
    // be kept as a version, which the next start keeps.
    void leave_shadow_copy_in_place(const fs::path& shadow_copy);
    // Moves on each time a record joins or leaves `files`, so that whoever
    // follows the records (the watch of automatic capture) knows when to
    // look at them again.
    std::uint64_t membership_changes() const { return membership_changes_; }
    // The records let go since the last call (removed, or dropped by
    // Refresh as missing), for whoever writes down where they were.
    std::vector<monitored_file> take_let_go()
    {
        std::vector<monitored_file> taken;
        taken.swap(let_go_);
        return taken;
    }
    // The folder every version folder lies in (the person's choice, stored
    // in homefolder.db).
    fs::path versions_folder;
    // Which version folders need no listing at the next Refresh; empty at
    // start, so the first Refresh lists every one.
    version_folder_cache listed_folders;
    // The watches on the monitored files' folders: automatic capture's, and
    // Refresh's cache of the files they told nothing of.
    monitored_folders watched_files;

private:
    struct add_index;
    void append(monitored_file&& record);
    void let_go(monitored_file& record);
    void note_folder_user(size_t index);
    fs::path::string_type version_folder_key(const fs::path& folder) const;

    // Whether the versions folder's file system takes names that differ in
    // case alone for one; unknown until first needed.
    mutable std::optional<bool> version_names_ignore_case_;

    std::vector<fs::path> removed_shadow_copies;
    std::vector<monitored_file> let_go_;
    std::vector<fs::path> shadow_copies_left_in_place;
    std::uint64_t membership_changes_ = 0;
    std::unique_ptr<add_index> add_index_;
};

// The program's one catalogue while a session runs (null before and after).
extern std::shared_ptr<core> catalogue;
