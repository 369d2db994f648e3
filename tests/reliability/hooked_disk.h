// The real disk with a hook around every call, for reliability tests: one
// subclass notes which step an operation has reached, another makes chosen
// steps fail the way a sick disk would.
#pragma once

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <functional>
#include <memory>
#include <string>

class hooked_disk : public file_system {
public:
    // Runs before each call with its name and its paths (`to` is empty for
    // calls on one path); throwing here fails the call before it starts.
    virtual void before(const char* call, const fs::path& path, const fs::path& to) = 0;
    // Runs after a call that succeeded; throwing here fails a call whose
    // effects are already on disk (an fsync that fails after the write).
    virtual void after(const char* call, const fs::path& path, const fs::path& to);

    fs::file_status status(const fs::path& path) override;
    fs::file_status symlink_status(const fs::path& path) override;
    std::int32_t last_write_time(const fs::path& path) override;
    folder_listing list_folder(const fs::path& folder) override;
    std::vector<looked_file> look_in_folder(const fs::path& folder) override;
    std::string read_file(const fs::path& path) override;
    void create_directory(const fs::path& path) override;
    void create_directories(const fs::path& path) override;
    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override;
    void overwrite_content(const fs::path& from, const fs::path& to) override;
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

protected:
    // Its finish is the call "whole_flush" on the folder it was begun on.
    std::unique_ptr<whole_flush> start_whole_flush(const fs::path& folder) override;
};

// Fails the calls a rule picks with a system error.
class failing_disk : public hooked_disk {
public:
    // Sees every call in order; true fails it. A copy_new_file failed after
    // the call fails as at its end (say, its close): the copy is removed.
    using rule = std::function<bool(const std::string& call, const fs::path& path, const fs::path& to)>;
    enum class timing { before_the_call, after_the_call };

    failing_disk(rule should_fail, int error, timing when = timing::before_the_call);

    void before(const char* call, const fs::path& path, const fs::path& to) override;
    void after(const char* call, const fs::path& path, const fs::path& to) override;

    int calls = 0;       // calls seen so far
    int failures = 0;    // calls made to fail
    std::string first_failed_call;
    fs::path first_failed_path;

private:
    [[noreturn]] void fail_now(const char* call, const fs::path& path, const fs::path& to);

    rule should_fail_;
    int error_;
    timing when_;
};

// Rules. Counting starts at 1 with the first call after the disk is set.
failing_disk::rule only_call_number(int k);
failing_disk::rule every_call_from(int k);
// Every call named `call` whose first or second path ends in `file_name`.
failing_disk::rule call_on_file(const std::string& call, const std::string& file_name);

// Puts a disk in place for one scope.
class scoped_disk {
public:
    explicit scoped_disk(file_system& replacement) : previous_(set_disk(&replacement)) {}
    ~scoped_disk() { set_disk(previous_); }
    scoped_disk(const scoped_disk&) = delete;
    scoped_disk& operator=(const scoped_disk&) = delete;

private:
    file_system* previous_;
};
