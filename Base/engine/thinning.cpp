#include "thinning.h"

#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "repair.h"
#include "safe_steps.h"
#include "store_files.h"
#include "version_labels.h"
#include "version_names.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace {

retention_choice in_force;

// One record's versions as listed, by number: paths[n - 1] is version n.
struct listed_record {
    size_t index = 0;
    std::vector<fs::path> paths;
    std::vector<version_state> states;
    file_versions facts;
};

// The version files the program itself named 1..count, lying directly in
// the folder; false when they are not exactly that (a gap, a number twice,
// a count that does not match): such a folder is the repair's first.
bool own_versions_in_order(const monitored_file& record, const std::vector<fs::path>& listed,
                           std::vector<fs::path>& by_number)
{
    by_number.assign(static_cast<size_t>(std::max(record.version_count, 0)), fs::path());
    for (const fs::path& file : listed) {
        std::int32_t number = 0;
        if (file.parent_path() != record.version_folder || is_temp_name(file) ||
            !read_own_version_number(record.path, file, number))
            continue;
        if (number < 1 || number > record.version_count || !by_number[number - 1].empty())
            return false;
        by_number[number - 1] = file;
    }
    return std::none_of(by_number.begin(), by_number.end(), [](const fs::path& p) { return p.empty(); });
}

// Neighbours of the same size are compared byte for byte; any other pair
// differs. Returns one value per version, equal for identical neighbours.
std::vector<std::uint64_t> content_runs(const std::vector<fs::path>& paths, const std::vector<version_state>& states)
{
    std::vector<std::uint64_t> runs(paths.size(), 0);
    for (size_t n = 1; n < paths.size(); ++n) {
        bool same = states[n].size == states[n - 1].size && disk().same_content(paths[n - 1], paths[n]);
        runs[n] = same ? runs[n - 1] : runs[n - 1] + 1;
    }
    return runs;
}

bool list_record(const monitored_file& record, listed_record& listed, bool& labels_changed)
{
    if (!has_own_version_folder(record) || record.shadow_copy_unproven || record.version_count < 2)
        return false;
    try {
        if (!own_versions_in_order(record, disk().list_folder(record.version_folder).files, listed.paths))
            return false;
        for (const fs::path& path : listed.paths) {
            file_stamp stamp = disk().stamp(path);
            listed.states.push_back({stamp.modified_ns, stamp.size});
        }
        std::vector<std::uint64_t> runs = content_runs(listed.paths, listed.states);
        listed.facts.key = record.version_folder.string();
        version_labels& labels = program_labels();
        labels_changed = labels.keep_only(record.version_folder, listed.states) || labels_changed;
        for (size_t n = 0; n < listed.paths.size(); ++n) {
            const version_state& state = listed.states[n];
            std::int64_t seconds = state.saved_ns / 1'000'000'000 - (state.saved_ns % 1'000'000'000 < 0 ? 1 : 0);
            listed.facts.versions.push_back({static_cast<std::int32_t>(n + 1), seconds, state.size,
                                             !labels.label_of(record.version_folder, state).empty(), runs[n]});
        }
        return true;
    } catch (const fs::filesystem_error&) {
        // A folder that cannot be read now keeps all it has; Refresh tells
        // what is wrong with it.
        return false;
    }
}

// Removes the versions of `listed` that are not to stay; false when a
// removal failed (told), after which the folder's other removals wait.
bool remove_going(const monitored_file& record, const listed_record& listed, const std::vector<std::int32_t>& staying,
                  size_t& removed)
{
    std::set<std::int32_t> kept(staying.begin(), staying.end());
    for (size_t n = 0; n < listed.paths.size(); ++n) {
        if (kept.count(static_cast<std::int32_t>(n + 1)))
            continue;
        try {
            during("removing", [&] { disk().remove(listed.paths[n]); });
            ++removed;
        } catch (const fs::filesystem_error& error) {
            notices().error("Could not thin out the versions of " + quoted(record.path) + ". " + describe(error));
            return false;
        }
    }
    return true;
}

size_t thin(core& list, const std::vector<size_t>& indices, const retention_choice& choice, std::int64_t now)
{
    if (!any_rule_on(choice))
        return 0;
    bool labels_changed = false;
    std::vector<listed_record> records;
    std::vector<file_versions> facts;
    for (size_t index : indices) {
        listed_record listed;
        listed.index = index;
        if (list_record(list.files.at(index), listed, labels_changed)) {
            facts.push_back(listed.facts);
            records.push_back(std::move(listed));
        }
    }
    if (labels_changed)
        save_labels();
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(facts, choice, now);

    // Every removal lasts before any version is renamed: a power cut then
    // finds either the old numbers or fewer files whose gaps the repair
    // closes, never a renamed version beside one that was to go.
    size_t removed = 0;
    folders_to_flush removals;
    std::vector<size_t> thinned;
    for (size_t r = 0; r < records.size(); ++r) {
        if (staying[r].size() == records[r].paths.size())
            continue;
        monitored_file& record = list.files.at(records[r].index);
        size_t before = removed;
        bool whole = remove_going(record, records[r], staying[r], removed);
        if (removed > before || !whole) {
            removals.add(record.version_folder);
            list.listed_folders.forget(record.version_folder);
            thinned.push_back(records[r].index);
        }
    }
    if (thinned.empty())
        return 0;
    try {
        removals.flush();
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not make the removal of thinned-out versions last; they are renumbered at the next "
                        "Refresh. " + describe(error));
        return removed;
    }
    folders_to_flush renamed;
    repair_notice quiet = repair_notice::quiet();
    for (size_t index : thinned) {
        monitored_file& record = list.files.at(index);
        try {
            repair(record, quiet, nullptr, renamed);
        } catch (const fs::filesystem_error& error) {
            notices().error("Could not put the versions of " + quoted(record.path) + " in order. " + describe(error));
        }
    }
    save_catalogue(list.files, renamed, nullptr);
    return removed;
}

}  // namespace

void set_retention_in_force(const retention_choice& choice)
{
    in_force = choice;
}

const retention_choice& retention_in_force()
{
    return in_force;
}

size_t thin_versions(core& list, const std::vector<size_t>& indices, const retention_choice& choice, std::int64_t now)
{
    if (choice.most_bytes_total > 0)
        return thin_all_versions(list, choice, now);
    return thin(list, indices, choice, now);
}

size_t thin_all_versions(core& list, const retention_choice& choice, std::int64_t now)
{
    std::vector<size_t> every(list.files.size());
    std::iota(every.begin(), every.end(), size_t{0});
    return thin(list, every, choice, now);
}

size_t thin_after_capture(core& list, const std::vector<size_t>& indices)
{
    if (!any_rule_on(in_force) || indices.empty())
        return 0;
    return thin_versions(list, indices, in_force, disk().clock_ns() / 1'000'000'000);
}
