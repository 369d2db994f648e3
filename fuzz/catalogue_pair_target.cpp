#include "store_targets.h"

#include "catalogue.h"
#include "messages.h"
#include "notice_recorder.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "store_format.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// A folder of its own, made once per process: monitored files with short
// names the fuzzer can guess, a versions folder and a data folder. Each
// line the fuzzer makes is stored after the files' folder, as the full path
// the program writes, so a line such as "b c" names one of them.
struct fuzz_world {
    fs::path root;
    fs::path user_folder;
    fs::path versions_folder;
    fs::path data_folder;
    std::set<std::string> regular_files;
};

const fuzz_world& world()
{
    static const fuzz_world made = [] {
        fuzz_world w;
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        w.root = base / fs::unique_path("orlendax-fuzz-%%%%-%%%%-%%%%");
        w.user_folder = w.root / "user";
        w.versions_folder = w.root / "keep";
        w.data_folder = w.root / "data";
        for (const fs::path& folder : {w.user_folder, w.versions_folder, w.data_folder})
            fs::create_directories(folder);
        fs::create_directories(w.user_folder / "dir");
        for (const char* name : {"a", "b c", "R&D.txt", "gr\xc3\xbc\xc3\x9f" "e.txt", "x.y.z", " lead", "trail "}) {
            std::ofstream(w.user_folder / name) << "content of " << name;
            w.regular_files.insert(name);
        }
        static fs::path to_remove = w.root;
        std::atexit([] {
            boost::system::error_code ignored;
            fs::remove_all(to_remove, ignored);
        });
        return w;
    }();
    return made;
}

// Points the program's globals at the fuzz world for one input and puts
// everything back afterwards, so the replaying test binary is not disturbed.
class inside_the_world {
public:
    explicit inside_the_world(notice_sink& sink)
        : home_(home_folder), data_(data_folder), homefolder_db_(homefolder_db), file_path_db_(file_path_db),
          total_versions_db_(total_versions_db), catalogue_(std::move(catalogue)),
          previous_sink_(set_notice_sink(&sink)), working_folder_(fs::current_path())
    {
        const fuzz_world& w = world();
        home_folder = w.versions_folder;
        data_folder = w.data_folder;
        homefolder_db = w.data_folder / "homefolder.db";
        file_path_db = w.data_folder / "file_path.db";
        total_versions_db = w.data_folder / "total_versions.db";
        fs::current_path(w.user_folder);
    }
    ~inside_the_world()
    {
        catalogue.reset();
        fs::current_path(working_folder_);
        set_notice_sink(previous_sink_);
        home_folder = home_;
        data_folder = data_;
        homefolder_db = homefolder_db_;
        file_path_db = file_path_db_;
        total_versions_db = total_versions_db_;
        catalogue = std::move(catalogue_);
    }
    inside_the_world(const inside_the_world&) = delete;
    inside_the_world& operator=(const inside_the_world&) = delete;

private:
    fs::path home_, data_, homefolder_db_, file_path_db_, total_versions_db_;
    std::shared_ptr<core> catalogue_;
    notice_sink* previous_sink_;
    fs::path working_folder_;
};

// The documented line rule, written out on its own: lines split on LF, a CR
// at the end of a line is not part of it, an empty text has no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    lines.push_back(line);
    return lines;
}

// The documented count rule: an optional sign, one or more digits, nothing
// else, within the range of a signed 32-bit number.
bool count_of(const std::string& line, std::int32_t& count)
{
    size_t at = line.empty() || (line[0] != '+' && line[0] != '-') ? 0 : 1;
    if (at == line.size())
        return false;
    long long value = 0;
    for (size_t i = at; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        value = value * 10 + (line[i] - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (line[0] == '-')
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return false;
    count = static_cast<std::int32_t>(value);
    return true;
}

// The documented stem of a file name: everything before the last dot; the
// whole name when it has no dot, or only a first one; "." and ".." are
// their own stems.
std::string stem_of(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (name == "." || name == ".." || dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// The fuzzer's path lines stored as full paths below `folder` (ending in a
// separator): each line that is not empty once its CR is dropped gets the
// folder before it; the line ends stay as they were.
std::string below_folder(const std::string& lines, const std::string& folder)
{
    std::string stored;
    size_t start = 0;
    for (;;) {
        size_t end = lines.find('\n', start);
        std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line != "\r")
            stored += folder;
        stored += line;
        if (end == std::string::npos)
            return stored;
        stored += '\n';
        start = end + 1;
    }
}

using record_list = std::vector<std::pair<std::string, std::int32_t>>;

record_list loaded_records()
{
    record_list list;
    for (const monitored_file& record : catalogue->files)
        list.emplace_back(record.path.string(), record.version_count);
    return list;
}

void require(bool promise, const std::string& what)
{
    if (!promise)
        throw fuzz_finding(what);
}

void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool mentions(const std::vector<std::string>& messages, const std::string& part)
{
    for (const std::string& message : messages)
        if (message.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

void fuzz_catalogue_pair(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    bool counts_missing = (data[0] & 1) != 0;
    size_t paths_size = (data[1] | (static_cast<size_t>(data[2]) << 8)) % (size - 3 + 1);
    std::string paths(reinterpret_cast<const char*>(data) + 3, paths_size);
    std::string counts(reinterpret_cast<const char*>(data) + 3 + paths_size, size - 3 - paths_size);
    // Every stored path stays inside the fuzz world.
    if (paths.find('/') != std::string::npos)
        return;

    notice_recorder notices_seen;
    inside_the_world inside(notices_seen);
    const fuzz_world& w = world();
    const std::string folder = w.user_folder.string() + "/";
    const std::string stored_paths = below_folder(paths, folder);
    write_file(file_path_db, stored_paths);
    if (counts_missing)
        fs::remove(total_versions_db);
    else
        write_file(total_versions_db, counts);

    // What loading must give, by the documented rules.
    std::vector<std::string> path_lines = lines_of(stored_paths);
    std::vector<std::string> count_lines = counts_missing ? std::vector<std::string>() : lines_of(counts);
    // A line is left out when it can name no record of its own: a NUL byte,
    // far too long, a CR left at its end (it would not read back the same),
    // a stem of dots alone, or a stem an earlier record has.
    // Every other line keeps its record; one that names no file (or a
    // folder) is told as unavailable.
    record_list expected;
    std::vector<std::string> told;
    std::set<std::string> stems_in_use;
    size_t expected_messages = counts_missing ? 1 : 0;
    size_t unavailable = 0;
    for (size_t i = 0; i < path_lines.size(); ++i) {
        const std::string& line = path_lines[i];
        if (line.empty())
            continue;
        // Every line left is a full path in the files' folder (below_folder).
        const std::string name = line.substr(folder.size());
        std::string stem = stem_of(name);
        if (line.find('\0') != std::string::npos || line.size() > 64 * 1024 || line.back() == '\r' ||
            stem == "." || stem == ".." || !stems_in_use.insert(stem).second) {
            told.push_back(line);
            ++expected_messages;
            continue;
        }
        if (w.regular_files.count(name) == 0) {
            told.push_back(line);
            ++expected_messages;
            ++unavailable;
        }
        std::int32_t count = 0;
        if (i >= count_lines.size() || !count_of(count_lines[i], count)) {
            count = 0;  // the version folder holds the shadow copy alone, or is not there
            ++expected_messages;
        }
        expected.emplace_back(line, count);
    }
    for (const std::string& line : count_lines) {
        std::int32_t reference = 0;
        std::int32_t parsed = 0;
        bool by_rule = count_of(line, reference);
        bool by_code = parse_count(line, parsed);
        require(by_rule == by_code && (!by_rule || parsed == reference),
                "parse_count and the count rule disagree on \"" + line + "\"");
    }

    catalogue = std::make_shared<core>(home_folder);
    try {
        load_catalogue(*catalogue);
    } catch (const std::exception& error) {
        throw fuzz_finding(std::string("load_catalogue raised: ") + error.what());
    }
    require(loaded_records() == expected, "the loaded records are not those the rules give");
    require(notices_seen.errors.size() == expected_messages,
            "expected " + std::to_string(expected_messages) + " messages, got " +
                std::to_string(notices_seen.errors.size()));
    for (const std::string& line : told)
        require(mentions(notices_seen.errors, cut_for_message(line)),
                "no message names the line \"" + line + "\"");

    // What was loaded is saved and loads again as it was.
    notices_seen.errors.clear();
    require(save_catalogue(catalogue->files), "saving the loaded catalogue failed");
    require(read_file(file_path_db) == format_paths(catalogue->files), "file_path.db is not what was saved");
    catalogue = std::make_shared<core>(home_folder);
    load_catalogue(*catalogue);
    require(loaded_records() == expected, "a saved catalogue loads differently");
    require(notices_seen.errors.size() == unavailable,
            "a saved catalogue loads with other messages than the unavailable files: " +
                (notices_seen.errors.empty() ? "" : notices_seen.errors.front()));
}
