// Shared by the repair and refresh tests: monitored files with ready-made
// version files of distinct content, a look at what a version folder holds,
// a person's meddling with one, and a disk that fails the one step a test
// names.
#pragma once

#include "disk.h"
#include "fixture.h"
#include "version_engine.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Every failure the disk can be asked to make: the operation, its paths, and
// the error it gives (0: go ahead).
class faulty_disk : public file_system {
public:
    using rule = std::function<int(const std::string& operation, const fs::path& from, const fs::path& to)>;
    explicit faulty_disk(rule fault) : fault_(std::move(fault)) {}

    fs::file_status status(const fs::path& path) override
    {
        check("status", path, {});
        return file_system::status(path);
    }
    std::int32_t last_write_time(const fs::path& path) override
    {
        check("last_write_time", path, {});
        return file_system::last_write_time(path);
    }
    folder_listing list_folder(const fs::path& folder) override
    {
        check("list_files", folder, {});
        return file_system::list_folder(folder);
    }
    std::vector<looked_file> look_in_folder(const fs::path& folder) override
    {
        check("list_files", folder, {});
        return file_system::look_in_folder(folder);
    }
    std::int32_t copy_new_file(const fs::path& from, const fs::path& to) override
    {
        check("copy_new_file", from, to);
        return file_system::copy_new_file(from, to);
    }
    void sync_file(const fs::path& path) override
    {
        check("sync_file", path, {});
        file_system::sync_file(path);
    }
    void rename_no_replace(const fs::path& from, const fs::path& to) override
    {
        check("rename_no_replace", from, to);
        file_system::rename_no_replace(from, to);
    }
    void rename_replace(const fs::path& from, const fs::path& to) override
    {
        check("rename_replace", from, to);
        file_system::rename_replace(from, to);
    }
    void ready_to_replace(const fs::path& replacement, const fs::path& original) override
    {
        check("ready_to_replace", replacement, original);
        file_system::ready_to_replace(replacement, original);
    }

private:
    void check(const std::string& operation, const fs::path& from, const fs::path& to)
    {
        if (int error = fault_(operation, from, to))
            throw fs::filesystem_error(operation, from, to,
                                       boost::system::error_code(error, boost::system::generic_category()));
    }
    rule fault_;
};

// A disk whose clock moves only when the test says so. A folder's times
// are the tick in which a change to it was first seen, so a change made in
// the tick of a listing leaves the folder's times as that listing saw them,
// as a coarse clock would. With `watching`, the system's change watch is
// offered, its stamps dated the same way; without, none is.
class ticking_disk : public file_system {
public:
    file_stamp stamp(const fs::path& path) override
    {
        stamped.push_back(path);
        return dated(path, file_system::stamp(path));
    }
    std::int64_t clock_ns() override { return now; }
    bool keeps_exact_times(const fs::path&) override { return exact_times; }
    // Dates the changes made below `folder` so far to the present tick.
    void saw_changes_below(const fs::path& folder)
    {
        dated(folder, file_system::stamp(folder));
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (fs::is_directory(it->symlink_status()))
                dated(it->path(), file_system::stamp(it->path()));
    }
    folder_listing list_folder(const fs::path& folder) override
    {
        ++listings;
        folder_listing listing = file_system::list_folder(folder);
        if (during_listing)
            during_listing(folder);
        return listing;
    }
    std::unique_ptr<folder_watch> watch_folders() override
    {
        std::unique_ptr<folder_watch> real = watching ? file_system::watch_folders() : nullptr;
        if (!real)
            return nullptr;
        return std::make_unique<dated_watch>(std::move(real), *this);
    }

    std::int64_t now = 1'000'000'000'000;
    bool exact_times = true;
    bool watching = false;
    int listings = 0;
    int watches_begun = 0;
    std::vector<fs::path> stamped;  // every path looked at, in order
    // Run at the end of each listing, with the folder listed: a change made
    // there is one the listing missed.
    std::function<void(const fs::path&)> during_listing;

private:
    struct seen_stamp {
        file_stamp real;
        std::int64_t tick;
    };
    class dated_watch : public folder_watch {
    public:
        dated_watch(std::unique_ptr<folder_watch> real, ticking_disk& disk) : real_(std::move(real)), disk_(disk) {}
        int watch(const fs::path& folder, file_stamp& watched) override
        {
            int id = real_->watch(folder, watched);
            if (id >= 0) {
                watched = disk_.dated(folder, watched);
                ++disk_.watches_begun;
            }
            return id;
        }
        void stop_watching(int id) override { real_->stop_watching(id); }
        bool changes(std::vector<change>& told, std::vector<fs::path>& mount_points) override
        {
            return real_->changes(told, mount_points);
        }
        bool tells_writes_at_once() const override { return real_->tells_writes_at_once(); }

    private:
        std::unique_ptr<folder_watch> real_;
        ticking_disk& disk_;
    };

    file_stamp dated(const fs::path& path, file_stamp real)
    {
        auto [seen, first] = seen_.try_emplace(path.string(), seen_stamp{real, now});
        if (!first && seen->second.real != real)
            seen->second = {real, now};
        real.modified_ns = real.changed_ns = seen->second.tick;
        return real;
    }

    std::map<std::string, seen_stamp> seen_;
};

// Logs the notices in order and, at the busy message's wait, whether every
// file in `renamed` has its new name already.
class notice_sequence : public notice_sink {
public:
    struct logged_busy : busy_notice {
        explicit logged_busy(std::vector<std::string>& log) : log(log) {}
        ~logged_busy() override { log.push_back("closed"); }
        std::vector<std::string>& log;
    };
    void error(const std::string& text) override { log.push_back("error " + text); }
    std::unique_ptr<busy_notice> busy(const std::string& text) override
    {
        log.push_back("busy " + text);
        return std::make_unique<logged_busy>(log);
    }
    void wait_seconds(int seconds) override
    {
        bool all_renamed = std::all_of(renamed.begin(), renamed.end(), [](const fs::path& p) { return fs::exists(p); });
        log.push_back("wait " + std::to_string(seconds) + (all_renamed ? " renamed" : " not renamed"));
    }

    std::vector<std::string> log;
    std::vector<fs::path> renamed;
};

class version_test : public engine_test {
protected:
    // A monitored file (content `current`) with version files 1..versions
    // holding "<name> v<k>", and version_count set to match.
    monitored_file& watch(const std::string& name, int versions, const std::string& current = "now")
    {
        if (!catalogue)
            start_catalogue();
        fs::path file = make_file(name, current);
        set_write_time(file, next_time());
        catalogue->add_file(file);
        monitored_file& record = catalogue->files.back();
        for (int k = 1; k <= versions; ++k)
            write_bytes(version_file_path(record, k), name + " v" + std::to_string(k));
        record.version_count = versions;
        return record;
    }

    // Gives the file new content and a write time never seen before.
    void change(const monitored_file& record, const std::string& content)
    {
        write_bytes(record.path, content);
        set_write_time(record.path, next_time());
    }

    static std::string version_content(const monitored_file& record, int k)
    {
        fs::path file = version_file_path(record, k);
        return fs::is_regular_file(file) ? read_bytes(file) : "<no version " + std::to_string(k) + ">";
    }

    // The contents of versions 1..version_count, in order.
    static std::vector<std::string> versions_of(const monitored_file& record)
    {
        std::vector<std::string> contents;
        for (int k = 1; k <= record.version_count; ++k)
            contents.push_back(version_content(record, k));
        return contents;
    }

    // Every file below `folder`, by path, with its content.
    static std::map<std::string, std::string> files_below(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            if (fs::is_regular_file(it->path()))
                files[it->path().string()] = read_bytes(it->path());
        }
        return files;
    }

    // Writes a file by hand into a version folder, making sub-folders as needed.
    static void put(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        write_bytes(file, content);
    }

    std::int64_t next_time() { return 1'600'000'000 + ++clock_; }

private:
    std::int64_t clock_ = 0;
};

// "name v1", "name v2", ... for the given version numbers.
inline std::vector<std::string> contents(const std::string& name, std::initializer_list<int> numbers)
{
    std::vector<std::string> result;
    for (int k : numbers)
        result.push_back(name + " v" + std::to_string(k));
    return result;
}

// How the numbered files a person adds to a version folder are named: up to
// `most_zeros` leading zeros before a number from 1 to `highest_number`, a
// quarter of them in a sub-folder "sub", and, with an `other_stem`, a fifth
// named after that stem instead of the file's.
struct stray_names {
    int most_zeros;
    int highest_number;
    std::string other_stem;
};

// A person's meddling with a version folder between two Refreshes: `deletions`
// of the entries in `present` (path -> what `expected` holds for it), chosen
// by `pick(low, high)`, are deleted and taken out of both; then `additions`
// files with numbered names that nothing has yet are made by `make(file, n)`
// (its folder made first), which returns what `expected` is to hold for the
// n-th.
template <typename Pick>
void delete_versions_and_add_strays(const monitored_file& record, std::map<std::string, std::string>& present,
                                    std::multiset<std::string>& expected, int deletions, int additions,
                                    const stray_names& names, Pick pick,
                                    const std::function<std::string(const fs::path& file, int n)>& make)
{
    for (int d = 0; d < deletions; ++d) {
        auto victim = std::next(present.begin(), pick(0, static_cast<int>(present.size()) - 1));
        expected.erase(expected.find(victim->second));
        fs::remove(victim->first);
        present.erase(victim);
    }
    for (int a = 0; a < additions;) {
        std::string digits = std::string(pick(0, names.most_zeros), '0') + std::to_string(pick(1, names.highest_number));
        fs::path folder = pick(0, 3) == 0 ? record.version_folder / "sub" : record.version_folder;
        std::string stem = !names.other_stem.empty() && pick(0, 4) == 0 ? names.other_stem : record.path.stem().string();
        fs::path file = folder / (stem + " (Version no." + digits + ") .txt");
        if (fs::symlink_status(file).type() != fs::file_not_found)
            continue;
        fs::create_directories(folder);
        expected.insert(make(file, a++));
    }
}
