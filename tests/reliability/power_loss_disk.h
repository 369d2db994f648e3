// A disk that can lose power. It works on the real files, and beside them
// keeps what a real file system would still hold after a power cut: file
// contents as of their last sync_file (write_file syncs), and each folder's
// names as of its last sync_folder. Every change made since is pending.
//
// At a chosen step it cuts the power: the call and every later one fail,
// and `rebuild` puts on the real disk what a restart could find, under one
// of the worst cases a real file system allows: each pending create, rename
// and remove done or not, independently; the unflushed content of each file
// lost or cut short. A file's modification time is metadata the file
// system keeps with its name: it survives as it was at the cut, whatever
// became of the content (a copy cut short still carries its source's time).
//
// Only the folders it is given (the program's own) are watched; files
// elsewhere (the monitored files) are the user's and stay as they are.
#pragma once

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <vector>

class power_loss_disk final : public file_system {
public:
    // What survives a cut: `name_kept(n)` tells whether the n-th pending
    // name change (from 0) is done; `content_kept(n, durable, current)`
    // gives the bytes of the n-th file whose content was not flushed.
    struct worst_case {
        std::string name;
        std::function<bool(size_t)> name_kept;
        std::function<std::string(size_t, const std::string&, const std::string&)> content_kept;
    };
    // Names: none kept, all kept, every other one either way; contents: lost
    // or cut to half; each combination.
    static std::vector<worst_case> worst_cases();
    // Names and contents drawn at random from `seed`, contents kept whole,
    // lost or cut at any length.
    static worst_case random_case(std::uint64_t seed);

    // Takes what is now below `folders` as durable.
    explicit power_loss_disk(std::vector<fs::path> folders);

    // The first `steps` changing calls go through; the next one and every
    // call after it fail with EIO. Negative: never.
    void cut_after(long steps) { cut_after_ = steps; }
    void cut_now() { cut_ = true; }
    bool power_is_cut() const { return cut_; }
    // Changing calls made so far (creates, copies, writes, renames, removes
    // and flushes), each named with its short paths.
    const std::vector<std::string>& steps() const { return steps_; }
    // Makes every flush of `folder` and of the folders in it do nothing: the
    // engine as it would be without them, for the check of the checker.
    void ignore_folder_flushes_in(const fs::path& folder) { ignored_ = folder; }
    // Makes every file flush below `folder` do nothing, for the same check.
    void ignore_file_flushes_in(const fs::path& folder) { ignored_files_ = folder; }
    // The kind of file system the disk stands for: on a local one a whole
    // flush makes every content and name durable; through FUSE it reaches
    // nothing, and only each file's and folder's own flush counts.
    enum class kind { local, fuse };
    void set_kind(kind k) { kind_ = k; }
    // Makes a FUSE disk claim that its whole flush reaches the disk, as if
    // the program took it for a local one: for the check of the checker.
    void claim_whole_flush_reaches_disk() { claims_whole_flush_ = true; }
    // Everything written so far lasts, as the system writes back on its own
    // within half a minute: the program has been running a while.
    void written_back();
    // Replaces the watched folders on the real disk with what survives the
    // cut under `chosen`. Returns how many pending changes there were.
    size_t rebuild(const worst_case& chosen);

    fs::file_status status(const fs::path& path) override;
    std::int32_t last_write_time(const fs::path& path) override;
    folder_listing list_folder(const fs::path& folder) override;
    std::vector<looked_file> look_in_folder(const fs::path& folder) override;
    std::string read_file(const fs::path& path) override;
    void create_directory(const fs::path& path) override;
    void create_directories(const fs::path& path) override;
    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override;
    void ready_to_replace(const fs::path& replacement, const fs::path& original) override;
    void set_read_only(const fs::path& path, bool read_only) override;
    void sync_file(const fs::path& path) override;
    void start_sync_file(const fs::path& path) override;
    void write_back_file(const fs::path& path) override;
    void write_file(const fs::path& path, const std::string& bytes) override;
    void write_file_unflushed(const fs::path& path, const std::string& bytes) override;
    void create_empty_file(const fs::path& path) override;
    void rename_replace(const fs::path& from, const fs::path& to) override;
    void rename_no_replace(const fs::path& from, const fs::path& to) override;
    bool remove(const fs::path& path) override;
    void sync_folder(const fs::path& folder) override;
    bool whole_flush_reaches_disk(const fs::path& folder) override;

protected:
    std::unique_ptr<whole_flush> start_whole_flush(const fs::path& folder) override;

private:
    using file_id = long;
    struct node {
        bool folder = false;
        std::string content;   // now
        std::string durable;   // as of the last flush
        std::optional<struct timespec> modified;  // the real file's, as last written
    };
    enum class change { create, rename, remove };
    struct name_change {
        change kind;
        std::string folder;  // whose flush makes it durable
        std::string from;    // create, remove: the name
        std::string to;      // rename only
        bool replace = false;
        file_id id;
    };

    void step(const char* call, const fs::path& path, const fs::path& to = {});
    bool watched(const fs::path& path) const;
    static bool below(const fs::path& path, const fs::path& folder);
    void scan(const fs::path& folder);
    void note_create(const fs::path& path, bool folder, const std::string& content, const std::string& durable);
    void note_written(const fs::path& path, const std::string& bytes, bool flushed);
    void note_rename(const fs::path& from, const fs::path& to, bool replace);
    void note_time(const fs::path& path);
    void make_names_durable(const std::string& folder);

    std::vector<fs::path> roots_;
    fs::path ignored_;
    fs::path ignored_files_;
    kind kind_ = kind::local;
    bool claims_whole_flush_ = false;
    long cut_after_ = -1;
    bool cut_ = false;
    std::vector<std::string> steps_;

    std::map<file_id, node> nodes_;
    file_id next_id_ = 0;
    std::map<std::string, file_id> names_now_;      // full path -> file
    std::map<std::string, file_id> names_durable_;  // the same, as flushed
    std::vector<name_change> pending_;
};
