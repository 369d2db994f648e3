// Refresh mode, the harness's side: after each kill, the store started again
// as the program starts it, and every version folder checked against what
// the child said it kept.
#include "refresh_mode.h"

#include "content_numbers.h"
#include "harness_notices.h"
#include "program_paths.h"
#include "program_start.h"
#include "refresh_news.h"
#include "safe_steps.h"
#include "store_format.h"
#include "version_engine.h"
#include "version_names.h"

#include <algorithm>

namespace crash_harness {

void refresh_mode::restart_and_check(const std::vector<std::int64_t>& reported, figures& out)
{
    for (const char* name : {"lost versions", "duplicated versions", "torn version files", "versions from nowhere",
                             "folders not numbered 1 to the count", "versions out of order",
                             "hidden copies out of step",
                             "temporaries left", "records dropped", "store files out of step with the folders",
                             "restarts with messages", "start-up failures"})
        out.defect(name);
    long kill = out.kills;

    // What must be there, once each, and what may be there, at most once.
    std::set<std::int64_t> required = versions_;
    std::set<std::int64_t> allowed;
    std::int64_t in_progress = next_seq_;
    for (std::int64_t message : reported) {
        std::int64_t id = value_of(message);
        switch (kind_of(message)) {
        case refresh_news::unit_done:
            in_progress = id + 1;
            break;
        case refresh_news::deleting:
            required.erase(id);
            allowed.insert(id);
            break;
        case refresh_news::replacing:
            // The state before an edit or a Restore: in the shadow copy
            // until the next capture, which a restart makes.
            required.insert(id);
            allowed.erase(id);
            break;
        case refresh_news::kept:
            required.insert(id);
            allowed.erase(id);
            break;
        }
    }
    // The unit in progress may have written its contents already.
    next_seq_ = in_progress + 1;
    note_what_the_crash_left(out);
    if (forget_leftovers_ && catalogue)
        for (const monitored_file& record : catalogue->files) {
            boost::system::error_code ignored;
            fs::remove(record.shadow_copy, ignored);
        }

    notice_log seen;
    notice_sink* previous = set_notice_sink(&seen);
    bool started = true;
    try {
        // The killed program never ran its destructor; this copy of its
        // catalogue must not delete the shadow copies either.
        if (catalogue)
            catalogue->files.clear();
        start_store_as_the_program_does();
        refresh(*catalogue);
    } catch (const std::exception& error) {
        started = false;
        out.defect("start-up failures")++;
        out.problem(kill, std::string("the restart raised: ") + error.what());
    }
    set_notice_sink(previous);
    if (!seen.errors.empty()) {
        out.defect("restarts with messages")++;
        out.problem(kill, "the restart said: " + seen.errors.front());
    }
    if (seen.busy_shown > 0)
        out.note("restarts whose Refresh renumbered versions")++;
    if (started)
        examine(required, allowed, out);
}

void refresh_mode::note_what_the_crash_left(figures& out) const
{
    if (fs::exists(data_folder / "catalogue.commit"))
        out.note("restarts that finished a committed save")++;
    else if (fs::exists(data_folder / "file_path.db.new") || fs::exists(data_folder / "total_versions.db.new"))
        out.note("restarts that threw away an unfinished save")++;
    bool temporary = false;
    bool shadow_missing = false;
    bool state_in_shadow = false;
    for (const monitored_file& record : catalogue->files) {
        shadow_missing = shadow_missing || !fs::exists(record.shadow_copy);
        bool present = false;
        bool file_present = false;
        std::string held = read_bytes(record.shadow_copy, present);
        state_in_shadow = state_in_shadow || (present && held != read_bytes(record.path, file_present));
        for (fs::directory_iterator it(record.version_folder), end; it != end; ++it)
            temporary = temporary || is_temp_name(it->path());
    }
    if (temporary)
        out.note("restarts that found a capture's temporary")++;
    if (shadow_missing)
        out.note("restarts that found a hidden copy kept as a version, not yet replaced")++;
    if (state_in_shadow)
        out.note("restarts that found a state only a hidden copy held")++;
}

// Looks at every version folder after the restart and its Refresh.
void refresh_mode::examine(const std::set<std::int64_t>& required, const std::set<std::int64_t>& allowed,
                           figures& out)
{
    long kill = out.kills;
    std::vector<fs::path> paths;
    for (const monitored_file& record : catalogue->files)
        paths.push_back(record.path);
    if (paths != monitored_) {
        out.defect("records dropped")++;
        out.problem(kill, "the restart holds " + std::to_string(paths.size()) + " records, not the " +
                              std::to_string(monitored_.size()) + " monitored files in their order");
        return;
    }

    std::map<std::int64_t, int> found;
    for (size_t i = 0; i < catalogue->files.size(); ++i)
        examine_folder(catalogue->files[i], i, found, out);
    // A kill between a capture and its thinning leaves a version more, and
    // a hidden copy kept at the start another, in a folder the start cannot
    // thin while a gap waits for the Refresh: until the file's next capture
    // it may hold a few more than the limit. Without any thinning, the
    // folders of this mode hold ten or more.
    for (const monitored_file& record : catalogue->files) {
        if (thin_ != thinning::by_the_rules || record.version_count <= thin_limit + 1)
            continue;
        out.note("restarts with a file over the thinning's limit until its next capture")++;
        if (record.version_count > thin_limit + 3) {
            out.defect("files over the thinning's limit")++;
            out.problem(kill, record.path.string() + " has " + std::to_string(record.version_count) + " versions");
        }
    }
    std::set<std::int64_t> in_files;
    bool present = false;
    for (const fs::path& file : monitored_) {
        std::int64_t id = 0;
        if (content_number(read_bytes(file, present), id))
            in_files.insert(id);
    }
    for (const auto& [id, times] : found) {
        // A restored version is captured again at its next change.
        if (times > 1 && end_ != unit_end::restore) {
            out.defect("duplicated versions") += times - 1;
            out.problem(kill, "content #" + std::to_string(id) + " is in " + std::to_string(times) +
                                  " version files");
        }
        if (required.count(id) == 0 && allowed.count(id) == 0) {
            out.defect("versions from nowhere")++;
            out.problem(kill, "content #" + std::to_string(id) + " is a version, but was never one to keep");
        }
    }
    // Every state that was a version at some moment since the last check
    // (versions deleted by hand since included): a thinning may have
    // counted it among the newest that stay.
    std::set<std::int64_t> were_versions = allowed;
    were_versions.insert(required.begin(), required.end());
    for (const auto& each : found)
        were_versions.insert(each.first);
    for (std::int64_t id : in_files)
        were_versions.erase(id);
    for (std::int64_t id : required) {
        if (found.count(id) == 0 && in_files.count(id) == 0 && !thinned_out(id, were_versions)) {
            out.defect("lost versions")++;
            out.problem(kill, "content #" + std::to_string(id) + " is lost");
        }
    }
    if (read_bytes(file_path_db, present) != format_paths(catalogue->files) ||
        read_bytes(total_versions_db, present) != format_counts(catalogue->files)) {
        out.defect("store files out of step with the folders")++;
        out.problem(kill, "the store does not hold the catalogue the Refresh saved");
    }

    versions_.clear();
    for (const auto& each : found)
        versions_.insert(each.first);
    for (size_t i = 0; i < monitored_.size(); ++i) {
        std::int64_t id = -1;
        if (!content_number(read_bytes(monitored_[i], present), id))
            id = -1;
        file_ids_.at(i) = id;
    }
}

// A thinning keeps the newest thin_limit versions of each file: a content
// may be gone only when that many newer ones of its file were versions.
bool refresh_mode::thinned_out(std::int64_t id, const std::set<std::int64_t>& were_versions) const
{
    if (thin_ == thinning::none)
        return false;
    std::int32_t newer = 0;
    for (auto later = were_versions.upper_bound(id); later != were_versions.end(); ++later)
        newer += *later % slots_ == id % slots_ ? 1 : 0;
    return newer >= thin_limit;
}

void refresh_mode::examine_folder(const monitored_file& record, size_t index, std::map<std::int64_t, int>& found,
                                  figures& out)
{
    long kill = out.kills;
    bool present = false;
    bool shadow_seen = false;
    std::vector<std::int32_t> numbers;
    std::vector<std::pair<std::int32_t, std::int64_t>> contents_by_number;
    for (fs::recursive_directory_iterator it(record.version_folder), end; it != end; ++it) {
        const fs::path& file = it->path();
        if (!fs::is_regular_file(file))
            continue;
        std::string bytes = read_bytes(file, present);
        std::int32_t number = 0;
        std::int64_t id = 0;
        if (is_temp_name(file)) {
            out.defect("temporaries left")++;
            out.problem(kill, "a temporary is left: " + file.string());
        } else if (file == record.shadow_copy) {
            shadow_seen = true;
            if (bytes != read_bytes(record.path, present)) {
                out.defect("hidden copies out of step")++;
                out.problem(kill, "the hidden copy of " + record.path.string() + " differs from the file");
            }
        } else if (!read_version_number(file.string(), number)) {
            out.defect("versions from nowhere")++;
            out.problem(kill, "a file that is no version: " + file.string());
        } else if (!content_number(bytes, id)) {
            numbers.push_back(number);
            out.defect("torn version files")++;
            out.problem(kill, "torn: " + file.string());
        } else {
            numbers.push_back(number);
            contents_by_number.emplace_back(number, id);
            found[id]++;
            if (static_cast<size_t>(id % slots_) != index) {
                out.defect("versions from nowhere")++;
                out.problem(kill, "content #" + std::to_string(id) + " is in the folder of another file");
            }
        }
    }
    // A file's contents are numbered in the order it held them, so the
    // versions, oldest first, carry rising content numbers.
    // A Restore brings an old content back: no order to check.
    std::sort(contents_by_number.begin(), contents_by_number.end());
    for (size_t k = 1; end_ != unit_end::restore && k < contents_by_number.size(); ++k) {
        if (contents_by_number[k].second < contents_by_number[k - 1].second) {
            out.defect("versions out of order")++;
            out.problem(kill, "in " + record.version_folder.string() + " version " +
                                  std::to_string(contents_by_number[k].first) + " holds content #" +
                                  std::to_string(contents_by_number[k].second) + ", older than version " +
                                  std::to_string(contents_by_number[k - 1].first) + "'s #" +
                                  std::to_string(contents_by_number[k - 1].second));
            break;
        }
    }
    if (!shadow_seen) {
        out.defect("hidden copies out of step")++;
        out.problem(kill, "no hidden copy of " + record.path.string());
    }
    std::sort(numbers.begin(), numbers.end());
    bool in_order = static_cast<std::int32_t>(numbers.size()) == record.version_count;
    for (size_t k = 0; in_order && k < numbers.size(); ++k)
        in_order = numbers[k] == static_cast<std::int32_t>(k + 1);
    if (!in_order) {
        out.defect("folders not numbered 1 to the count")++;
        out.problem(kill, record.version_folder.string() + " holds " + std::to_string(numbers.size()) +
                              " versions for a count of " + std::to_string(record.version_count) +
                              (numbers.empty() ? "" : ", numbered " + std::to_string(numbers.front()) + " to " +
                                                          std::to_string(numbers.back())));
    }
}

}  // namespace crash_harness
