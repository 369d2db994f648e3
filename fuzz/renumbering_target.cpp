/*
 * Turns the fuzzer's bytes into one monitored file with a folder of versions, runs repair_versions
 * on it and throws a fuzz_finding where the outcome differs from a model. The first byte is the
 * stored count, the second picks the file and whether a folder is made without names, and the rest
 * is file names, one a line. The model is worked out on a map of path to content before the repair
 * runs; files, count and notices are compared with it afterwards. The monitored files are made
 * once per process, while the version folder is made anew for each input.
 */
#include "version_targets.h"

#include "catalogue.h"
#include "notice_recorder.h"
#include "notices.h"
#include "repair.h"
#include "safe_steps.h"
#include "version_engine.h"
#include "version_name_rule.h"
#include "version_names.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Monitored files with the kinds of names that matter: no extension, a stem
// with dots, digits or parentheses, non-ASCII letters.
const char* const monitored_names[] = {"budget.xlsx", "Makefile",  "archive.tar.gz",         "Chart(2).xlsx",
                                       "notes2024",   "R&D plan.txt", "Gr\xc3\xbc\xc3\x9f" "e.odt", "x.y"};

// Both folders lie below `root`, so removing that one folder clears up everything.
struct fuzz_world {
    fs::path root;
    fs::path user_folder;
    fs::path versions_folder;
};

const fuzz_world& world()
{
    // A static local is filled on the first call only, so later inputs reuse the same monitored
    // files.
    static const fuzz_world made = [] {
        fuzz_world w;
        // /dev/shm is held in memory on Linux, which suits a target that makes and removes files
        // for each input.
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        w.root = base / fs::unique_path("orlendax-fuzz-versions-%%%%-%%%%-%%%%");
        w.user_folder = w.root / "user";
        w.versions_folder = w.root / "keep";
        fs::create_directories(w.user_folder);
        fs::create_directories(w.versions_folder);
        for (const char* name : monitored_names)
            std::ofstream((w.user_folder / name).string()) << "monitored " << name;
        // Static because the exit handler can capture nothing. It is made before the handler is
        // registered, so it is destroyed only after the handler has run.
        static fs::path to_remove = w.root;
        std::atexit([] {
            // With an error code the removal doesn't throw, which at exit would end the process
            // abnormally.
            boost::system::error_code ignored;
            fs::remove_all(to_remove, ignored);
        });
        return w;
    }();
    return made;
}

// Puts the earlier sink back even when the repair throws; otherwise the program would keep a
// pointer to a recorder that is gone.
class using_notices {
public:
    explicit using_notices(notice_sink& sink) : previous_(set_notice_sink(&sink)) {}
    ~using_notices() { set_notice_sink(previous_); }
    using_notices(const using_notices&) = delete;
    using_notices& operator=(const using_notices&) = delete;

private:
    notice_sink* previous_;
};

using file_map = std::map<std::string, std::string>;  // path -> content

// Includes files in subfolders, under their full path. A missing folder gives an empty map, and
// folders themselves leave no trace in it.
file_map files_below(const fs::path& folder)
{
    file_map files;
    if (!fs::is_directory(folder))
        return files;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (!fs::is_regular_file(it->path()))
            continue;
        std::ifstream in(it->path().string(), std::ios::binary);
        files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void require(bool promise, const std::string& what)
{
    if (!promise)
        throw fuzz_finding(what);
}

// The names of the input, relative to the version folder, each at most once.
std::vector<std::string> names_in(const std::string& text, const std::string& stem, const std::string& extension)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    size_t start = 0;
    // The last line needs no line end: `end` becomes the size of the text, and `start` then passes
    // it and ends the loop. The limit of 24 names keeps one input cheap.
    while (start <= text.size() && names.size() < 24) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string name = text.substr(start, end - start);
        start = end + 1;
        // A short form that lets the fuzzer reach version names quickly: for budget.xlsx, "#7"
        // becomes "budget (Version no.7) .xlsx". What follows the # need not be a number.
        if (!name.empty() && name[0] == '#')
            name = stem + " (Version no." + name.substr(1) + ") " + extension;
        bool in_sub = name.compare(0, 4, "sub/") == 0;
        std::string leaf = in_sub ? name.substr(4) : name;
        // Drops names that would leave the folder, be cut at a NUL, be too long to create or
        // collide with the folder "sub". Only one level, "sub/", is let through.
        if (leaf.empty() || leaf == "." || leaf == ".." || leaf.size() > 200 || name == "sub" ||
            leaf.find('/') != std::string::npos || leaf.find('\0') != std::string::npos)
            continue;
        // A name given twice would overwrite the first file, and its content would be missing from
        // the start.
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

struct numbered {
    std::int32_t number;
    std::string path;
};

}  // namespace

void fuzz_renumbering(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;
    // Read as signed, so a byte of 255 is a stored count of -1; the counts tried run from -128 to
    // 127.
    const std::int32_t stored_count = static_cast<std::int8_t>(data[0]);
    const fuzz_world& w = world();
    // The 8 is the length of monitored_names. The next bit up is free for folder_made: a byte of
    // 10 picks entry 2, archive.tar.gz, and has the folder made.
    const fs::path file = w.user_folder / monitored_names[data[1] % 8];
    const bool folder_made = (data[1] & 8) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    monitored_file record(file);
    record.version_folder = version_folder_for(w.versions_folder, file);
    record.shadow_copy = shadow_copy_for(record.version_folder, file);
    record.version_count = stored_count;
    const fs::path& folder = record.version_folder;

    // An input that ended in a finding never reached the removal at the end, so its files may
    // still be here.
    fs::remove_all(folder);
    std::vector<std::string> names = names_in(text, file.stem().string(), file.extension().string());
    if (folder_made || !names.empty())
        fs::create_directories(folder / "sub");
    // Each file holds its own index, so its content tells which one it was after any renaming.
    for (size_t i = 0; i < names.size(); ++i)
        std::ofstream((folder / names[i]).string(), std::ios::binary) << "file " << i;
    const file_map before = files_below(folder);

    // What the repair must leave, by the rules. Temporaries directly in the
    // folder are swept; none counts. A folder with no file gets a fresh
    // shadow copy and the count 0; a lost shadow copy is taken afresh.
    file_map expected;
    // Counts the shadow copy and the files in "sub" too, but no temporaries. The number of
    // versions is taken to be one less.
    size_t listed = 0;
    bool shadow_present = false;
    for (const auto& [path, content] : before) {
        fs::path listed_file(path);
        if (is_temp_name(listed_file) && listed_file.parent_path() == folder)
            continue;
        expected[path] = content;
        if (is_temp_name(listed_file))
            continue;
        ++listed;
        shadow_present = shadow_present || listed_file == record.shadow_copy;
    }
    // An empty folder with a stored count of 5 gets a shadow copy and the count 0; listed is then
    // 1, and 1 - 1 equals 0, so no renumbering follows.
    std::int32_t count = stored_count;
    size_t messages = 0;
    if (listed == 0 || !shadow_present) {
        expected[record.shadow_copy.string()] = "monitored " + file.filename().string();
        messages = 1;
        if (listed == 0)
            count = 0;
        ++listed;
    }
    // Signed on both sides, as the stored count may be negative.
    const bool repairs = static_cast<std::int64_t>(listed) - 1 != count;
    bool only_versions = true;  // and the shadow copy
    if (repairs) {
        count = static_cast<std::int32_t>(listed - 1);
        // The numbered files, oldest first, take the places 1, 2, 3...
        // keeping everything around their number.
        std::vector<numbered> versions;
        for (const auto& [path, content] : expected) {
            std::int32_t number = 0;
            if (is_temp_name(fs::path(path)))
                continue;
            // A file without a readable number still adds to the count but gets no place. Unless
            // it is the shadow copy, it rules out the stricter check of 1 to the count below.
            if (name_rule::value_of(path, name_rule::find_number(path), number))
                versions.push_back({number, path});
            else
                only_versions = only_versions && fs::path(path) == record.shadow_copy;
        }
        // The path settles equal numbers: "budget (Version no.5) .xlsx" comes before the same name
        // in "sub", so they take neighbouring places in a fixed order.
        std::sort(versions.begin(), versions.end(), [](const numbered& a, const numbered& b) {
            return std::tie(a.number, a.path) < std::tie(b.number, b.path);
        });
        // Moved files are kept apart until all have left their old names. With version 1 in the
        // folder and 1 and 2 in "sub", sub's 1 becomes 2 while sub's 2, bound for 3, still holds
        // that name.
        file_map moved;
        for (size_t place = 1; place <= versions.size(); ++place) {
            const numbered& version = versions[place - 1];
            if (version.number == static_cast<std::int32_t>(place))
                continue;
            name_rule::found_number digits = name_rule::find_number(version.path);
            std::string new_path = version.path.substr(0, digits.begin) + std::to_string(place) +
                                   version.path.substr(digits.end);
            moved[new_path] = expected.at(version.path);
            expected.erase(version.path);
        }
        for (const auto& [path, content] : moved)
            require(expected.emplace(path, content).second, "two files would take the name \"" + path + "\"");
    }

    // Declared outside the block because the checks below read it after the earlier sink is back.
    notice_recorder seen;
    {
        using_notices in_use(seen);
        try {
            repair_versions(record);
        } catch (const std::exception& error) {
            throw fuzz_finding(std::string("repair_versions raised: ") + error.what());
        }
    }
    const file_map after = files_below(folder);

    // Checked apart from the model's names: a content found no times was lost, one found twice was
    // copied. Temporaries are exempt, as they may be swept.
    std::multiset<std::string> contents_after;
    for (const auto& each : after)
        contents_after.insert(each.second);
    for (const auto& each : before)
        require(is_temp_name(fs::path(each.first)) || contents_after.count(each.second) == 1,
                "the content of \"" + each.first + "\" is not there once");
    // Equal sizes together with every expected path being found mean that there is no extra file
    // either.
    require(after.size() == expected.size(), std::to_string(after.size()) + " files where " +
                                                 std::to_string(expected.size()) + " were expected");
    for (const auto& [path, content] : expected) {
        auto found = after.find(path);
        require(found != after.end() && found->second == content,
                "\"" + path + "\" should hold \"" + content + "\"" +
                    (seen.errors.empty() ? "" : "; the repair said: " + seen.errors.front()));
    }
    require(record.version_count == count, "the count is " + std::to_string(record.version_count) + ", not " +
                                               std::to_string(count));
    // Reads the numbers with read_version_number, where the model used name_rule, so the two
    // readings have to agree here.
    if (repairs && only_versions) {
        // The promise of a folder holding versions and its shadow copy alone.
        std::vector<std::int32_t> numbers;
        for (const auto& each : after) {
            std::int32_t number = 0;
            // A temporary's name never counts, wherever it lies.
            if (!is_temp_name(fs::path(each.first)) && read_version_number(each.first, number))
                numbers.push_back(number);
        }
        std::sort(numbers.begin(), numbers.end());
        for (size_t k = 0; k < numbers.size(); ++k)
            require(numbers[k] == static_cast<std::int32_t>(k + 1), "the versions are not numbered 1 to the count");
        require(numbers.size() == static_cast<size_t>(count), "the count is not the number of versions");
    }
    // A repair shows its busy message once and waits once, with the value 4; a folder whose count
    // was right must do neither.
    require(seen.busy_texts == (repairs ? std::vector<std::string>{repair_busy_text} : std::vector<std::string>{}),
            "the busy message was shown " + std::to_string(seen.busy_texts.size()) + " times");
    require(seen.waits == (repairs ? std::vector<int>{4} : std::vector<int>{}), "the wait is wrong");
    require(seen.errors.size() == messages, std::to_string(seen.errors.size()) + " messages where " +
                                                std::to_string(messages) + " were expected" +
                                                (seen.errors.empty() ? "" : ": " + seen.errors.front()));
    // Names made for the first version, the one after the count and the largest number must read
    // back as the same number.
    for (std::int32_t k : {1, count + 1, INT32_MAX}) {
        std::int32_t number = 0;
        require(k <= 0 || (read_version_number(version_file_path(record, k).string(), number) && number == k),
                "version " + std::to_string(k) + " of " + file.filename().string() + " does not read as its number");
    }
    fs::remove_all(folder);
}
