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
#include <memory>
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

// Lists `record`'s versions and what the rules know of them. With
// `tidy_labels`, labels whose version is gone are let go on the way.
bool list_record(const monitored_file& record, listed_record& listed, bool& labels_changed, bool tidy_labels = true)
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
        if (tidy_labels)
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
// `survivors` gets the numbers still there, lowest first.
bool remove_going(const monitored_file& record, const listed_record& listed, const std::vector<std::int32_t>& staying,
                  size_t& removed, std::vector<std::int32_t>& survivors)
{
    std::set<std::int32_t> kept(staying.begin(), staying.end());
    survivors.clear();
    bool whole = true;
    for (size_t n = 0; n < listed.paths.size(); ++n) {
        const auto number = static_cast<std::int32_t>(n + 1);
        if (kept.count(number) || !whole) {
            survivors.push_back(number);
            continue;
        }
        try {
            during("removing", [&] { disk().remove(listed.paths[n]); });
            ++removed;
        } catch (const fs::filesystem_error& error) {
            notices().error("Could not thin out the versions of " + quoted(record.path) + ". " + describe(error));
            survivors.push_back(number);
            whole = false;
        }
    }
    return whole;
}

struct renaming {
    std::int32_t from;
    std::int32_t to;
};

// The renames that close a folder's gaps, in rounds: every round may end in
// a power cut that keeps any of its renames and loses the others (a rename
// into a name freed earlier in the round lasts only with that earlier one),
// and whatever is kept must leave the versions in their order, since the
// next start closes the gaps by number. Two kinds of round are safe: every
// version above the lowest gap moved down by one, lowest first (each one's
// new name is freed by the one before), or one version moved to its place.
// A folder takes whichever needs fewer rounds: one removal, the usual after
// a capture, is one round of the first kind.
std::vector<std::vector<renaming>> renaming_rounds(std::vector<std::int32_t> at)
{
    const auto count = static_cast<std::int32_t>(at.size());
    std::int32_t gap_slots = at.empty() ? 0 : at.back() - count;
    std::int32_t out_of_place = 0;
    for (size_t n = 0; n < at.size(); ++n)
        out_of_place += at[n] != static_cast<std::int32_t>(n + 1) ? 1 : 0;
    std::vector<std::vector<renaming>> rounds;
    if (gap_slots <= out_of_place) {
        for (std::int32_t pass = 0; pass < gap_slots; ++pass) {
            std::vector<renaming> round;
            size_t first = 0;
            while (first < at.size() && at[first] == static_cast<std::int32_t>(first + 1))
                ++first;
            for (size_t n = first; n < at.size(); ++n) {
                round.push_back({at[n], at[n] - 1});
                --at[n];
            }
            rounds.push_back(std::move(round));
        }
        return rounds;
    }
    for (size_t n = 0; n < at.size(); ++n)
        if (at[n] != static_cast<std::int32_t>(n + 1))
            rounds.push_back({{at[n], static_cast<std::int32_t>(n + 1)}});
    return rounds;
}

struct renumbering {
    size_t index;
    std::vector<std::vector<renaming>> rounds;
    std::int32_t count;
    bool failed = false;
};

// Runs round after round in every folder, each round made to last before
// the next begins.
void renumber(core& list, std::vector<renumbering>& folders)
{
    size_t most_rounds = 0;
    for (const renumbering& folder : folders)
        most_rounds = std::max(most_rounds, folder.rounds.size());
    for (size_t round = 0; round < most_rounds; ++round) {
        std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(list.versions_folder);
        folders_to_flush renamed;
        for (renumbering& folder : folders) {
            if (folder.failed || round >= folder.rounds.size())
                continue;
            const monitored_file& record = list.files.at(folder.index);
            try {
                for (const renaming& step : folder.rounds[round])
                    during("renumbering", [&] {
                        disk().rename_no_replace(version_file_path(record, step.from),
                                                 version_file_path(record, step.to));
                    });
            } catch (const fs::filesystem_error& error) {
                notices().error("Could not renumber the versions of " + quoted(record.path) +
                                " after thinning them out; the next Refresh does. " + describe(error));
                folder.failed = true;
            }
            renamed.add(record.version_folder);
        }
        renamed.flush(whole.get());
    }
}

size_t thin(core& list, const std::vector<size_t>& indices, const retention_choice& choice, std::int64_t now)
{
    if (!any_rule_on(choice))
        return 0;
    bool labels_changed = false;
    std::vector<listed_record> records;
    std::vector<file_versions> facts;
    {
        // Every version of a folder is looked at in a row.
        many_looks looks;
        for (size_t index : indices) {
            listed_record listed;
            listed.index = index;
            if (list_record(list.files.at(index), listed, labels_changed)) {
                facts.push_back(listed.facts);
                records.push_back(std::move(listed));
            }
        }
    }
    if (labels_changed)
        save_labels();
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(facts, choice, now);

    // Every removal lasts before any version is renamed: a power cut then
    // finds either a version or its gap, never a renamed version beside one
    // that was to go.
    size_t removed = 0;
    folders_to_flush removals;
    std::vector<renumbering> folders;
    for (size_t r = 0; r < records.size(); ++r) {
        if (staying[r].size() == records[r].paths.size())
            continue;
        monitored_file& record = list.files.at(records[r].index);
        std::vector<std::int32_t> survivors;
        size_t before = removed;
        remove_going(record, records[r], staying[r], removed, survivors);
        if (removed == before)
            continue;
        removals.add(record.version_folder);
        list.listed_folders.forget(record.version_folder);
        folders.push_back({records[r].index, renaming_rounds(survivors), static_cast<std::int32_t>(survivors.size())});
    }
    if (folders.empty())
        return 0;
    try {
        std::unique_ptr<file_system::whole_flush> whole = disk().begin_whole_flush(list.versions_folder);
        removals.flush(whole.get());
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not make the removal of thinned-out versions last; the next Refresh renumbers "
                        "what is left. " + describe(error));
        return removed;
    }
    try {
        renumber(list, folders);
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not make the renumbering of thinned-out versions last; the next Refresh puts it "
                        "in order. " + describe(error));
        return removed;
    }
    for (const renumbering& folder : folders)
        if (!folder.failed)
            list.files.at(folder.index).version_count = folder.count;
    folders_to_flush nothing_more;
    save_catalogue(list.files, nothing_more, nullptr);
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

thinning_outcome what_thinning_would_remove(const core& list, const retention_choice& choice, std::int64_t now)
{
    thinning_outcome outcome;
    if (!any_rule_on(choice))
        return outcome;
    bool labels_changed = false;
    std::vector<listed_record> records;
    std::vector<file_versions> facts;
    {
        many_looks looks;
        for (size_t index = 0; index < list.files.size(); ++index) {
            listed_record listed;
            if (list_record(list.files[index], listed, labels_changed, false)) {
                facts.push_back(listed.facts);
                records.push_back(std::move(listed));
            }
        }
    }
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(facts, choice, now);
    for (size_t r = 0; r < records.size(); ++r) {
        for (const version_facts& version : records[r].facts.versions) {
            if (!std::binary_search(staying[r].begin(), staying[r].end(), version.number)) {
                ++outcome.versions;
                outcome.bytes += version.size;
            }
        }
    }
    return outcome;
}
