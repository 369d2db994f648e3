// Power-cut harness: runs a save, an Add File, a Refresh that captures, a
// Refresh that repairs, an Exit that keeps changes, a start that finds the
// shadow copies of a run that ended without its exit, two Restores and a
// Refresh that thins on a
// power_loss_disk, cuts the power after every
// step of each, rebuilds what the disk could hold afterwards under each
// worst case, starts the program again on it, refreshes, and checks: no torn
// store file, the pair from one save, the save kept once it returned, every
// version ever made present once with its content, versions oldest first and
// numbered 1 to the count, each shadow copy equal to its file; after a
// Restore, the file whole (its old bytes or the version's) and every state
// it had still a version or the file; and after every cut, not only once the
// operation returned, the state each file had at its last capture, which
// its shadow copy held.
//
//   power_cut_harness [--random N] [--seed S] [--folder DIR]
//                     [--fuse] [--break-flushes] [--break-restore-flush]
//                     [--break-flush-kinds] [--forget-leftovers] [--break-thinning] [--only TEXT]
//                     [--list-steps]
//
// --random N adds N random cases per cut to the fixed worst cases.
// --fuse puts the world on a disk of the FUSE kind, where a whole flush
// makes nothing durable: only each file's and folder's own flush counts.
// --break-flushes makes every folder flush in the versions folder do nothing,
// as a program without them would be: the harness must then find defects.
// --break-restore-flush does the same with the flush of the restored bytes
// before they replace the file.
// --break-flush-kinds puts the world on a FUSE disk that claims its whole
// flush reaches the disk, as a program that trusted syncfs everywhere would
// take it: the harness must then find defects.
// --forget-leftovers makes each restart replace every shadow copy it finds,
// as a start did before it kept the states they hold: the harness must then
// find lost versions.
// --break-thinning makes the thinning rename the versions that stay over
// those that go before the rest are gone: the harness must then find
// versions out of order.
// --only TEXT runs only the operations whose name holds TEXT.
// --list-steps prints each operation's steps and stops. The exit status is 0
// only when no defect was found.
#include "catalogue.h"
#include "disk.h"
#include "notice_recorder.h"
#include "power_loss_disk.h"
#include "program_paths.h"
#include "program_start.h"
#include "safe_steps.h"
#include "store_files.h"
#include "test_files.h"
#include "thinning.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct options {
    int random_cases = 0;
    std::uint64_t seed = 1;
    fs::path folder = fs::temp_directory_path();
    bool break_flushes = false;
    bool break_restore_flush = false;
    bool fuse = false;
    bool break_flush_kinds = false;
    bool forget_leftovers = false;
    bool break_thinning = false;
    std::string only;
    bool list_steps = false;
};

constexpr std::int64_t first_time = 1700000000;

struct monitored_spec {
    std::string name;
    int versions;
};
const monitored_spec monitored_files[] = {
    {"plan.txt", 3}, {"Notes & ideas (2).odt", 11}, {"readme", 0}, {"caf\xc3\xa9.tar.gz", 1},
    // Enough files besides to capture a batch that is flushed whole.
    {"a.txt", 1}, {"b.txt", 0}, {"c.txt", 2}, {"d.txt", 0}, {"e.txt", 1}};

std::string original_version(const std::string& name, int k)
{
    return name + " v" + std::to_string(k);
}
std::string content_before_the_edit(const std::string& name)
{
    return name + " content 0";
}

// A Restore of version `number` of the monitored file `name`, which was
// edited since its last capture when `edited`.
struct restore_plan {
    std::string name;
    int number;
    bool edited;
};

std::string edited_content(const std::string& name)
{
    return name + " edited since";
}

// One operation: what is done by hand before it (on the real disk, before
// the program starts, and through the disk after), and the operation itself.
// A Restore changes a monitored file, so its folder is on the disk that
// loses power too.
struct operation {
    std::string name;
    std::set<std::pair<std::string, int>> versions_deleted;  // file, number
    std::function<void(const fs::path& files)> after_start;
    std::function<void(const fs::path& files)> run;
    std::optional<restore_plan> restore = std::nullopt;
    // On the real disk before the program starts (then durable), with the
    // versions folder and the monitored files' folder.
    std::function<void(const fs::path& versions, const fs::path& files)> before_start = nullptr;
    // The operation is the start itself.
    bool is_the_start = false;
    // A file the operation thins to its newest few versions: the older
    // ones may go.
    std::string thinned = {};
    std::int32_t keeps_newest = 0;
};

// A thinning as a check of the checker needs it: each version that stays
// renamed over one that goes, lowest first, before the rest are gone.
void thin_renumbering_first(monitored_file& record, std::int32_t keep)
{
    std::int32_t excess = record.version_count - keep;
    for (std::int32_t k = 1; excess > 0 && k + excess <= record.version_count; ++k)
        disk().rename_replace(version_file_path(record, k + excess), version_file_path(record, k));
    if (excess > 0)
        record.version_count = keep;
    save_catalogue(catalogue->files);
}

constexpr std::int32_t thinning_keeps = 4;

void edit(const fs::path& file, int round);

std::pair<std::string, std::string> stored_pair();
// Where the run without a cut notes the store's pairs that an operation
// saves before its last: a cut may leave any of them.
std::vector<std::pair<std::string, std::string>>* pairs_between = nullptr;

// After an edit, a Refresh that captures, then the thinning that follows a
// capture: the file thinned to its newest few versions.
operation thinning_operation(bool renumbering_first)
{
    const std::string name = "Notes & ideas (2).odt";
    operation op{"thinning after a capture", {}, [name](const fs::path& files) { edit(files / name, 1); },
                 [renumbering_first, name](const fs::path& files) {
                     refresh(*catalogue);
                     if (pairs_between != nullptr)
                         pairs_between->push_back(stored_pair());
                     for (size_t n = 0; n < catalogue->files.size(); ++n) {
                         monitored_file& record = catalogue->files[n];
                         if (record.path != files / name)
                             continue;
                         if (renumbering_first) {
                             try {
                                 thin_renumbering_first(record, thinning_keeps);
                             } catch (const fs::filesystem_error&) {
                                 // The power went in the middle of it.
                             }
                             continue;
                         }
                         retention_choice choice;
                         choice.most_versions_per_file = thinning_keeps;
                         thin_versions(*catalogue, {n}, choice, first_time + 1000);
                     }
                 }};
    op.thinned = name;
    op.keeps_newest = thinning_keeps;
    return op;
}

operation restore_operation(const std::string& name, restore_plan plan)
{
    return {name, {},
            [plan](const fs::path& files) {
                if (plan.edited)
                    disk().write_file(files / plan.name, edited_content(plan.name));
            },
            [plan](const fs::path& files) {
                for (size_t n = 0; n < catalogue->files.size(); ++n) {
                    const monitored_file& record = catalogue->files[n];
                    if (record.path != files / plan.name)
                        continue;
                    version_entry version;
                    version.file = version_file_path(record, plan.number);
                    version.number = plan.number;
                    try {
                        restore_version(*catalogue, n, version);
                    } catch (const std::exception&) {
                    }
                }
            },
            plan};
}

void edit(const fs::path& file, int round)
{
    write_bytes(file, file.filename().string() + " content " + std::to_string(round));
    set_write_time(file, first_time + 100 * round);
}

std::vector<operation> operations(const options& o)
{
    return {
        {"save", {}, [](const fs::path&) {},
         [](const fs::path&) {
             catalogue->remove_file(0);
             catalogue->files.front().version_count += 1;
             save_catalogue(catalogue->files);
         }},
        {"add file", {}, [](const fs::path& files) { write_bytes(files / "new file.txt", "new"); },
         [](const fs::path& files) {
             try {
                 catalogue->add_file(files / "new file.txt");
             } catch (const fs::filesystem_error&) {
             }
             save_catalogue(catalogue->files);
         }},
        {"capture", {},
         [](const fs::path& files) {
             edit(files / "plan.txt", 1);
             edit(files / "readme", 1);
             edit(files / "caf\xc3\xa9.tar.gz", 1);
         },
         [](const fs::path&) { refresh(*catalogue); }},
        {"capture many", {},
         [](const fs::path& files) {
             for (const monitored_spec& spec : monitored_files)
                 if (spec.name != "Notes & ideas (2).odt")
                     edit(files / spec.name, 1);
         },
         [](const fs::path&) { refresh(*catalogue); }},
        {"repair", {{"plan.txt", 2}, {"Notes & ideas (2).odt", 5}},
         [](const fs::path& files) {
             // A capture in a folder being renumbered, and a shadow copy lost.
             edit(files / "Notes & ideas (2).odt", 1);
             const monitored_file& lost = catalogue->files.back();
             disk().remove(lost.shadow_copy);
             disk().sync_folder(lost.version_folder);
         },
         [](const fs::path&) { refresh(*catalogue); }},
        {"exit with changes", {},
         [](const fs::path& files) {
             edit(files / "plan.txt", 1);
             edit(files / "caf\xc3\xa9.tar.gz", 1);
             fs::remove(files / "readme");
         },
         [](const fs::path&) { keep_changes_at_exit(*catalogue); }},
        // What a run killed before it kept its changes leaves (or an exit
        // whose keeping failed): whole shadow copies of the state before
        // the edits.
        {"start after a run that kept no changes", {}, [](const fs::path&) {},
         [](const fs::path&) {
             try {
                 start_store_as_the_program_does();
             } catch (const std::exception&) {
                 // The power went in the middle of it.
             }
         },
         std::nullopt,
         [](const fs::path& versions, const fs::path& files) {
             for (const char* name : {"plan.txt", "caf\xc3\xa9.tar.gz"}) {
                 fs::path stem = fs::path(name).stem();
                 fs::path shadow_copy = versions / stem / (stem.string() + ".~");
                 write_bytes(shadow_copy, content_before_the_edit(name));
                 set_write_time(shadow_copy, first_time);
                 edit(files / name, 1);
             }
         },
         true},
        restore_operation("restore", {"plan.txt", 2, false}),
        restore_operation("restore after an edit", {"c.txt", 1, true}),
        thinning_operation(o.break_thinning),
    };
}

struct world {
    fs::path root;
    fs::path files;
    fs::path versions;
};

// Monitored files with their versions and a saved store, made on the real
// disk; then the versions the operation's user deleted by hand.
world make_world(const fs::path& root, const operation& op)
{
    fs::remove_all(root);
    world w{root, root / "files", root / "versions"};
    fs::create_directories(w.files);
    fs::create_directories(root / "data");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    compute_paths();
    home_folder = w.versions;
    write_home_folder();
    catalogue = std::make_shared<core>(w.versions);
    for (const monitored_spec& spec : monitored_files) {
        fs::path file = w.files / spec.name;
        write_bytes(file, content_before_the_edit(spec.name));
        set_write_time(file, first_time);
        catalogue->add_file(file);
        monitored_file& record = catalogue->files.back();
        for (int k = 1; k <= spec.versions; ++k)
            write_bytes(version_file_path(record, k), original_version(spec.name, k));
        record.version_count = spec.versions;
    }
    save_catalogue(catalogue->files);
    for (const auto& [name, number] : op.versions_deleted) {
        for (const monitored_file& record : catalogue->files)
            if (record.path.filename() == name)
                fs::remove(version_file_path(record, number));
    }
    catalogue.reset();
    return w;
}

std::pair<std::string, std::string> stored_pair()
{
    auto text = [](const fs::path& file) { return fs::exists(file) ? read_bytes(file) : std::string("<none>"); };
    return {text(file_path_db), text(total_versions_db)};
}

struct figures {
    long cuts = 0;
    long states = 0;
    long pending_changes = 0;
    std::map<std::string, long> defects;
    std::vector<std::string> first_problems;

    void defect(const std::string& kind, const std::string& where)
    {
        ++defects[kind];
        if (first_problems.size() < 10)
            first_problems.push_back(kind + ": " + where);
    }
};

const char* const defect_kinds[] = {"torn store files",
                                    "pairs out of step",
                                    "saves lost after they returned",
                                    "lost versions",
                                    "duplicated versions",
                                    "torn versions or versions from nowhere",
                                    "versions out of order",
                                    "folders not numbered 1 to the count",
                                    "hidden copies out of step",
                                    "torn restored files",
                                    "restores lost after they returned",
                                    "failed restarts"};

// What a run without a cut leaves: its steps, its save and the captures that
// it made.
struct reference {
    long steps = 0;
    std::vector<std::string> step_names;
    std::pair<std::string, std::string> before;
    std::pair<std::string, std::string> after;
    std::set<std::string> captured;  // file names whose capture was made
    std::vector<std::pair<std::string, std::string>> between;  // saved before the last save
};

class harness {
public:
    explicit harness(const options& o) : options_(o), root_(o.folder / ("power-cut-" + std::to_string(::getpid()))) {}
    ~harness()
    {
        boost::system::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    int run()
    {
        for (const operation& op : operations(options_)) {
            if (op.name.find(options_.only) == std::string::npos)
                continue;
            reference ref = run_once(op, -1, nullptr, nullptr);
            if (options_.list_steps) {
                std::cout << op.name << " (" << ref.steps << " steps)\n";
                for (size_t n = 0; n < ref.step_names.size(); ++n)
                    std::printf("  %02zu %s\n", n + 1, ref.step_names[n].c_str());
                continue;
            }
            std::vector<power_loss_disk::worst_case> cases = power_loss_disk::worst_cases();
            for (int r = 0; r < options_.random_cases; ++r)
                cases.push_back(power_loss_disk::random_case(options_.seed * 100003u + cuts_seen_++));
            for (long k = 0; k <= ref.steps; ++k) {
                ++figures_.cuts;
                for (const auto& chosen : cases)
                    run_once(op, k, &chosen, &ref);
            }
            std::fprintf(stderr, "%s: %ld steps, %zu cases each\n", op.name.c_str(), ref.steps, cases.size());
        }
        if (options_.list_steps)
            return 0;
        print();
        long total = 0;
        for (const auto& [kind, count] : figures_.defects)
            total += count;
        return total == 0 ? 0 : 1;
    }

private:
    // With `chosen`, cuts the power after `cut` steps of the operation,
    // rebuilds under `chosen`, restarts and checks against `ref`.
    reference run_once(const operation& op, long cut, const power_loss_disk::worst_case* chosen,
                       const reference* ref)
    {
        notice_recorder quiet;
        notice_sink* previous_notices = set_notice_sink(&quiet);
        world w = make_world(root_, op);
        if (op.before_start)
            op.before_start(w.versions, w.files);
        reference made;
        made.before = stored_pair();
        pairs_between = chosen == nullptr ? &made.between : nullptr;
        {
            std::vector<fs::path> on_the_disk{data_folder, w.versions};
            if (op.restore)
                on_the_disk.push_back(w.files);
            power_loss_disk power(on_the_disk);
            if (options_.break_flushes)
                power.ignore_folder_flushes_in(w.versions);
            if (options_.break_restore_flush)
                power.ignore_file_flushes_in(w.files);
            if (options_.fuse || options_.break_flush_kinds)
                power.set_kind(power_loss_disk::kind::fuse);
            if (options_.break_flush_kinds)
                power.claim_whole_flush_reaches_disk();
            file_system* real = set_disk(&power);
            if (!op.is_the_start)
                start_store_as_the_program_does();
            // The program has been running a while when the user acts: the
            // system has written back what the start wrote (the shadow
            // copies, which a start does not flush), as it does within half
            // a minute. Cut before that, a shadow copy of a file edited in
            // that half minute could be torn and still differ from the file
            // (see "Known limits" in docs/reliability.md).
            if (!op.is_the_start)
                power.written_back();
            op.after_start(w.files);
            long base = static_cast<long>(power.steps().size());
            if (cut >= 0)
                power.cut_after(base + cut);
            op.run(w.files);
            made.steps = static_cast<long>(power.steps().size()) - base;
            made.step_names.assign(power.steps().begin() + base, power.steps().end());
            // The process dies with the power: nothing it would do at exit
            // reaches the disk.
            power.cut_now();
            catalogue.reset();
            if (chosen != nullptr) {
                ++figures_.states;
                figures_.pending_changes += static_cast<long>(power.rebuild(*chosen));
            }
            set_disk(real);
        }
        if (chosen == nullptr) {
            made.after = stored_pair();
            for (const monitored_spec& spec : monitored_files)
                if (version_content_count(w, spec.name, content_before_the_edit(spec.name)) > 0)
                    made.captured.insert(spec.name);
        } else {
            check_restart(op, cut >= ref->steps, *ref, op.name + " cut after step " + std::to_string(cut) +
                                                            ", " + chosen->name);
        }
        set_notice_sink(previous_notices);
        return made;
    }

    static int version_content_count(const world& w, const std::string& name, const std::string& content)
    {
        int found = 0;
        fs::path folder = w.versions / fs::path(name).stem();
        if (!fs::is_directory(folder))
            return 0;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (fs::is_regular_file(it->path()) && it->path().extension() != ".~" && read_bytes(it->path()) == content)
                ++found;
        return found;
    }

    void check_restart(const operation& op, bool finished, const reference& ref,
                       const std::string& where)
    {
        try {
            compute_paths();
            finish_interrupted_save();
            auto pair = stored_pair();
            bool before = pair == ref.before;
            bool after = pair == ref.after;
            bool between = std::find(ref.between.begin(), ref.between.end(), pair) != ref.between.end();
            if (!before && !after && !between) {
                bool paths_known = pair.first == ref.before.first || pair.first == ref.after.first;
                bool counts_known = pair.second == ref.before.second || pair.second == ref.after.second;
                figures_.defect(paths_known && counts_known ? "pairs out of step" : "torn store files", where);
            } else if (finished && !after) {
                figures_.defect("saves lost after they returned", where);
            }
            if (options_.forget_leftovers)
                forget_leftovers();
            start_store_as_the_program_does();
            refresh(*catalogue);
            for (const monitored_file& record : catalogue->files) {
                check_versions(record, op, ref, where);
                if (op.restore && record.path.filename() == op.restore->name)
                    check_restored_file(record, *op.restore, finished, where);
            }
            catalogue.reset();
        } catch (const std::exception& error) {
            figures_.defect("failed restarts", where + ": " + error.what());
            catalogue.reset();
        }
    }

    void check_versions(const monitored_file& record, const operation& op, const reference& ref,
                        const std::string& where)
    {
        std::string name = record.path.filename().string();
        const monitored_spec* spec = nullptr;
        for (const monitored_spec& s : monitored_files)
            if (s.name == name)
                spec = &s;
        if (read_bytes(record.shadow_copy) != read_bytes(record.path))
            figures_.defect("hidden copies out of step", where + ": " + name);
        if (spec == nullptr)
            return;  // a file the operation added: it has no versions yet

        // Content -> its age: originals by number, the captured state after,
        // then an edit a Restore found.
        std::map<std::string, int> age;
        for (int k = 1; k <= spec->versions; ++k)
            if (op.versions_deleted.count({name, k}) == 0)
                age[original_version(name, k)] = k;
        age[content_before_the_edit(name)] = 1000;
        bool restored_here = op.restore && op.restore->name == name;
        if (restored_here && op.restore->edited)
            age[edited_content(name)] = 1001;

        std::map<std::int32_t, std::string> by_number;
        std::map<std::string, int> seen;
        for (fs::recursive_directory_iterator it(record.version_folder), end; it != end; ++it) {
            if (!fs::is_regular_file(it->path()) || it->path() == record.shadow_copy || is_temp_name(it->path()))
                continue;
            std::int32_t number = 0;
            std::string content = read_bytes(it->path());
            if (!read_version_number(it->path().string(), number) || age.count(content) == 0) {
                figures_.defect("torn versions or versions from nowhere", where + ": " + it->path().string());
                continue;
            }
            by_number[number] = content;
            ++seen[content];
        }
        std::int32_t expected = 1;
        int last_age = 0;
        for (const auto& [number, content] : by_number) {
            if (number != expected++) {
                figures_.defect("folders not numbered 1 to the count", where + ": " + name);
                break;
            }
            if (age[content] < last_age)
                figures_.defect("versions out of order", where + ": " + name);
            last_age = age[content];
        }
        if (static_cast<std::int32_t>(by_number.size()) != record.version_count)
            figures_.defect("folders not numbered 1 to the count", where + ": " + name + " count");
        for (const auto& [content, rank] : age) {
            // What a Restore has to keep is checked with the file. The
            // state of the last capture lives in the shadow copy, on disk,
            // until it becomes a version: no cut loses it, since a restart
            // keeps a shadow copy a cut left.
            bool must_be_there = rank < 1000 || (ref.captured.count(name) > 0 && !restored_here);
            // With the state before the edit captured, the file has one
            // version more than its originals; the oldest may be thinned.
            if (name == op.thinned && rank < 1000)
                must_be_there = rank > spec->versions + 1 - op.keeps_newest;
            int times = seen.count(content) != 0 ? seen[content] : 0;
            if (times > 1)
                figures_.defect("duplicated versions", where + ": " + content);
            else if (must_be_there && times == 0)
                figures_.defect("lost versions", where + ": " + content);
        }
    }

    // The file holds its old bytes or the version's, whole; the state it had
    // before the Restore is still a version or the file itself, and so is
    // the state of its last capture: a restart keeps a shadow copy a cut
    // left.
    void check_restored_file(const monitored_file& record, const restore_plan& plan, bool finished,
                             const std::string& where)
    {
        std::string now = read_bytes(record.path);
        std::string old = plan.edited ? edited_content(plan.name) : content_before_the_edit(plan.name);
        std::string restored = original_version(plan.name, plan.number);
        if (now != old && now != restored)
            figures_.defect("torn restored files", where + ": " + plan.name + " holds \"" + now + "\"");
        else if (finished && now != restored)
            figures_.defect("restores lost after they returned", where + ": " + plan.name);
        std::vector<std::string> states{old};
        if (plan.edited)
            states.push_back(content_before_the_edit(plan.name));
        for (const std::string& state : states) {
            bool kept = now == state;
            for (std::int32_t k = 1; k <= record.version_count && !kept; ++k) {
                fs::path version = version_file_path(record, k);
                kept = fs::is_regular_file(version) && read_bytes(version) == state;
            }
            if (!kept)
                figures_.defect("lost versions", where + ": " + state);
        }
    }

    // A start as it was before it kept what shadow copies hold: each one
    // replaced by a fresh copy, the state it held gone.
    void forget_leftovers()
    {
        for (fs::recursive_directory_iterator it(root_ / "versions"), end; it != end; ++it)
            if (fs::is_regular_file(it->symlink_status()) && it->path().extension() == ".~")
                fs::remove(it->path());
    }

    void print()
    {
        std::printf("power cuts (%s%s)\n", options_.break_flushes         ? "folder flushes in the versions folder ignored"
                                            : options_.break_restore_flush ? "the flush of restored bytes ignored"
                                            : options_.break_flush_kinds   ? "a whole flush trusted on FUSE"
                                            : options_.forget_leftovers    ? "leftover shadow copies replaced at start"
                                            : options_.break_thinning      ? "a thinning that renumbers first"
                                                                           : "the program as it is",
                    options_.fuse || options_.break_flush_kinds ? ", on a FUSE disk" : "");
        std::printf("  %-42s %ld\n", "cuts made", figures_.cuts);
        std::printf("  %-42s %ld\n", "states rebuilt", figures_.states);
        std::printf("  %-42s %ld\n", "pending name changes decided", figures_.pending_changes);
        long total = 0;
        for (const char* kind : defect_kinds) {
            long count = figures_.defects.count(kind) != 0 ? figures_.defects[kind] : 0;
            total += count;
            std::printf("  %-42s %ld\n", kind, count);
        }
        std::printf("  %-42s %ld\n", "defects found", total);
        for (const std::string& problem : figures_.first_problems)
            std::printf("  first: %s\n", problem.c_str());
    }

    options options_;
    fs::path root_;
    figures figures_;
    std::uint64_t cuts_seen_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--random")
            o.random_cases = std::stoi(value());
        else if (arg == "--seed")
            o.seed = std::stoull(value());
        else if (arg == "--folder")
            o.folder = value();
        else if (arg == "--break-flushes")
            o.break_flushes = true;
        else if (arg == "--break-restore-flush")
            o.break_restore_flush = true;
        else if (arg == "--fuse")
            o.fuse = true;
        else if (arg == "--break-flush-kinds")
            o.break_flush_kinds = true;
        else if (arg == "--forget-leftovers")
            o.forget_leftovers = true;
        else if (arg == "--break-thinning")
            o.break_thinning = true;
        else if (arg == "--only")
            o.only = value();
        else if (arg == "--list-steps")
            o.list_steps = true;
        else {
            std::fprintf(stderr,
                         "usage: power_cut_harness [--random N] [--seed S] [--folder DIR] [--fuse] "
                         "[--break-flushes] [--break-restore-flush] [--break-flush-kinds] [--forget-leftovers] "
                         "[--break-thinning] "
                         "[--only TEXT] [--list-steps]\n");
            return 2;
        }
    }
    return harness(o).run();
}
