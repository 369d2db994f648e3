// Refresh mode, the child's side: unit after unit, versions deleted by hand,
// files changed, and a Refresh, an Exit or a Restore, each told to the
// harness as it happens.
#include "refresh_mode.h"

#include "child_messages.h"
#include "content_numbers.h"
#include "disk.h"
#include "refresh_news.h"
#include "harness_notices.h"
#include "program_paths.h"
#include "program_start.h"
#include "safe_steps.h"
#include "store_files.h"
#include "thinning.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_names.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <utime.h>

namespace crash_harness {

constexpr const char* refresh_mode::names[];

refresh_mode::refresh_mode(unit_end end, bool forget_leftovers, thinning thin)
    : end_(end), forget_leftovers_(forget_leftovers), thin_(thin), file_count_(end == unit_end::exit ? many_files : 4),
      slots_(std::max(8, file_count_))
{
    // In force in the harness and in every child it forks: the restart's
    // Refresh thins as the killed one did.
    if (thin_ == thinning::by_the_rules) {
        retention_choice at_most;
        at_most.most_versions_per_file = thin_limit;
        set_retention_in_force(at_most);
    }
}

void refresh_mode::prepare(const world& w)
{
    user_folder_ = w.user_folder;
    catalogue = std::make_shared<core>(home_folder);
    for (int i = 0; i < file_count_; ++i) {
        fs::path file = w.user_folder / file_name(i);
        write_content(file, i);
        catalogue->add_file(file);
        monitored_.push_back(file);
        file_ids_.push_back(i);
    }
    if (!save_catalogue(catalogue->files)) {
        std::fprintf(stderr, "the first save failed\n");
        std::exit(2);
    }
}

double refresh_mode::unit_seconds()
{
    // Units run here without a kill give the folders their first
    // versions and repairs; their median time spreads the kills.
    std::vector<double> times;
    std::vector<std::int64_t> news;
    for (int i = 0; i < 30; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> errors =
            run_unit(next_seq_++, nullptr, [&](std::int64_t message) { news.push_back(message); });
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!errors.empty()) {
            std::fprintf(stderr, "a Refresh failed while setting up: %s\n", errors.front().c_str());
            std::exit(2);
        }
    }
    // The world as these units left it must pass the check of a restart.
    figures first;
    restart_and_check(news, first);
    for (const auto& each : first.defects) {
        if (each.second != 0) {
            std::fprintf(stderr, "the world fails its check before any kill: %s\n",
                         first.first_problems.empty() ? each.first.c_str() : first.first_problems.front().c_str());
            std::exit(2);
        }
    }
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}

void refresh_mode::child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& tell)
{
    recorder.numbered = false;
    recorder.path_name = [this](const fs::path& path) { return part_name(path); };
    for (std::int64_t seq = next_seq_;; ++seq) {
        recorder.start_unit();
        std::vector<std::string> errors = run_unit(seq, &recorder, tell);
        if (!errors.empty()) {
            for (const std::string& error : errors)
                std::fprintf(stderr, "child: %s\n", error.c_str());
            tell(child_failed);
            ::_exit(3);
        }
        tell(encode(refresh_news::unit_done, seq));
    }
}

// Saves a content the way an editor does, a new file renamed over the
// old, with a write time of its own: a kill never tears the file, and
// every change is seen.
void refresh_mode::write_content(const fs::path& file, std::int64_t id)
{
    fs::path temp = file.parent_path() / ("." + file.filename().string() + ".saving");
    {
        std::ofstream out(temp.string(), std::ios::binary | std::ios::trunc);
        out << content_text(id);
    }
    struct utimbuf times;
    times.actime = times.modtime = write_time_of(id);
    ::utime(temp.c_str(), &times);
    ::rename(temp.c_str(), file.c_str());
}

// One unit of the child's work: versions deleted by hand, files changed,
// a Refresh, and word of what it kept. Returns what went wrong (the
// Refresh's messages, a change it missed); nothing should.
std::vector<std::string> refresh_mode::run_unit(std::int64_t seq, recording_disk* recorder,
                                                const std::function<void(std::int64_t)>& tell)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(seq) * 0x9E3779B97F4A7C15ull + 1);
    auto one_in = [&](int n) { return std::uniform_int_distribution<int>(1, n)(random) == 1; };
    auto step = [&](const char* what, const fs::path& path) {
        if (recorder != nullptr)
            recorder->before(what, path, {});
    };

    // Deletions in the middle, more of them in fuller folders, so the
    // counts stay near the numbers 9 and 10 and the repairs cross them.
    for (monitored_file& record : catalogue->files) {
        int count = record.version_count;
        size_t deletions = count >= 14 ? 2 : count >= 3 && one_in(3) ? 1 : 0;
        std::set<int> numbers;
        while (numbers.size() < deletions)
            numbers.insert(std::uniform_int_distribution<int>(1, count - 1)(random));
        for (int k : numbers) {
            fs::path version = version_file_path(record, k);
            bool present = false;
            std::int64_t id = 0;
            if (!content_number(read_bytes(version, present), id))
                continue;  // torn (--break-captures): the harness counts it, the user leaves it
            tell(encode(refresh_news::deleting, id));
            step("by hand: delete", version);
            fs::remove(version);
        }
    }
    // A Restore takes the folder as the last Refresh left it (it puts
    // no versions deleted by hand in order): the deletions are the
    // Refresh's to repair first.
    std::vector<std::string> repair_errors;
    if (end_ == unit_end::restore) {
        notice_log repairing;
        notice_sink* before_repair = set_notice_sink(&repairing);
        refresh(*catalogue);
        set_notice_sink(before_repair);
        repair_errors = repairing.errors;
    }

    std::vector<change> changes;
    for (size_t i = 0; i < catalogue->files.size(); ++i) {
        if (end_ != unit_end::exit && static_cast<std::int64_t>(i) != seq % file_count_ && !one_in(2))
            continue;
        change c{i, file_ids_.at(i), content_of(seq, i)};
        tell(encode(refresh_news::replacing, c.before));
        step("by hand: save", catalogue->files[i].path);
        write_content(catalogue->files[i].path, c.after);
        changes.push_back(c);
    }

    notice_log seen;
    notice_sink* previous = set_notice_sink(&seen);
    std::optional<restored> restore;
    if (end_ == unit_end::restore)
        restore = restore_a_version(seq, changes, random, tell);
    // Every fifth unit ends the program instead of refreshing: its Exit
    // keeps what changed since the last Refresh, and a new start follows.
    if (end_ == unit_end::exit || (end_ == unit_end::refresh && seq % 5 == 0))
        exit_and_start_again();
    else
        refresh(*catalogue);
    if (thin_ == thinning::renumbering_first)
        thin_renumbering_first();
    set_notice_sink(previous);
    step("outside a Refresh (report, next unit)", {});
    std::vector<std::string> errors = seen.errors;
    errors.insert(errors.end(), repair_errors.begin(), repair_errors.end());
    for (const change& c : changes) {
        const monitored_file& record = catalogue->files.at(c.file);
        if (restore && restore->file == c.file)
            continue;  // it holds the version now
        if (record.write_time != write_time_of(c.after))
            errors.push_back(record.path.string() + " changed, but the Refresh did not capture it");
    }
    if (!errors.empty())
        return errors;
    for (const change& c : changes) {
        tell(encode(refresh_news::kept, c.before));
        file_ids_.at(c.file) = c.after;
    }
    if (restore) {
        tell(encode(refresh_news::kept, restore->replaced));
        file_ids_.at(restore->file) = restore->content;
    }
    return errors;
}

// Restores a version of one file, told first as the state it replaces.
std::optional<refresh_mode::restored> refresh_mode::restore_a_version(std::int64_t seq,
                                                                       const std::vector<change>& changes,
                                                                       std::mt19937_64& random,
                                                                       const std::function<void(std::int64_t)>& tell)
{
    size_t file = static_cast<size_t>(seq % file_count_);
    const monitored_file& record = catalogue->files.at(file);
    if (record.version_count < 1)
        return std::nullopt;
    std::int32_t number = std::uniform_int_distribution<std::int32_t>(1, record.version_count)(random);
    version_entry version;
    version.file = version_file_path(record, number);
    version.number = number;
    bool present = false;
    std::int64_t content = 0;
    if (!content_number(read_bytes(version.file, present), content))
        return std::nullopt;  // torn (--break-captures) or deleted by hand
    std::int64_t replaced = file_ids_.at(file);
    for (const change& c : changes)
        if (c.file == file)
            replaced = c.after;
    tell(encode(refresh_news::replacing, replaced));
    try {
        restore_version(*catalogue, file, version);
    } catch (const std::exception& error) {
        notices().error(std::string("the Restore failed: ") + error.what());
        return std::nullopt;
    }
    return restored{file, replaced, content};
}

// The program's end as Exit runs it, with files changed since the last
// Refresh, then the program's start.
void refresh_mode::exit_and_start_again()
{
    keep_changes_at_exit(*catalogue);
    save_catalogue(catalogue->files);
    apply_exit_rule(catalogue->files);
    catalogue.reset();  // deletes the shadow copies
    start_store_as_the_program_does();
}

// The thinning a check of the checker needs: each version that stays is
// renamed over one that goes, lowest first, so that a kill in the middle
// leaves a newer version below an older one.
void refresh_mode::thin_renumbering_first()
{
    for (monitored_file& record : catalogue->files) {
        std::int32_t excess = record.version_count - thin_limit;
        if (excess <= 0)
            continue;
        for (std::int32_t k = 1; k + excess <= record.version_count; ++k)
            disk().rename_replace(version_file_path(record, k + excess), version_file_path(record, k));
        record.version_count = thin_limit;
    }
    save_catalogue(catalogue->files);
}

// A path as a step names it: by its part, not by its name.
std::string refresh_mode::part_name(const fs::path& path) const
{
    std::int32_t number = 0;
    if (is_temp_name(path))
        return "<temporary>";
    if (path.parent_path() == user_folder_)
        return "<monitored file>";
    if (path.extension() == ".~")
        return "<hidden copy>";
    if (read_version_number(path.string(), number))
        return "<version>";
    if (path.parent_path() == home_folder)
        return "<version folder>";
    return path.filename().string();  // the data folder and the store files
}

}  // namespace crash_harness
