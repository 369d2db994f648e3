// Crash harness: a child process works on the store in a loop and is killed
// with SIGKILL at a random moment; the harness then starts the store the way
// the program starts it and checks what it finds. Repeated many times, this
// shows whether any moment of the child's work can tear a file, split the
// pair of catalogue files, lose a save that had been reported finished, or
// lose or duplicate a version.
//
//   crash_harness [--mode save|refresh|exit|restore] [--kills N] [--seed S] [--folder DIR] [--keep]
//                 [--break-saves] [--break-captures] [--scramble-renumbering] [--forget-leftovers]
//
// The world (data folder through XDG_DATA_HOME, versions folder, monitored
// files) is made in a fresh folder below DIR (default: the temp folder) and
// removed afterwards unless --keep is given. The exit status is 0 only when
// no defect was found. --break-saves makes the child write its catalogue
// files in place, and --break-captures makes it copy each shadow copy into
// its version file instead of renaming it, and --scramble-renumbering makes
// each renumbering swap a version with the one below it (numbers 1 to N, in
// the wrong order), and --forget-leftovers makes each restart replace the
// shadow copies the killed child left, as a start did before it kept the
// states they hold: the unsafe ways, to show that the harness does see the
// damage.
//
// Each mode is one `crash_mode`: what the child does in its loop, and what a
// restart must find. "save" saves the catalogue again and again; "refresh"
// changes files, deletes versions by hand and refreshes, or ends the program
// with changed files and starts it again; "exit" changes many files and ends
// the program in every unit; "restore" changes files and restores a version
// of one of them in every unit. In the last three, every state a file held
// before an edit must be found after the restart, as a version or the file.
// The kill loop, the step board and the figures are shared.
#include "catalogue.h"
#include "disk.h"
#include "hooked_disk.h"
#include "notices.h"
#include "program_paths.h"
#include "program_start.h"
#include "safe_steps.h"
#include "store_files.h"
#include "store_format.h"
#include "version_engine.h"
#include "version_history.h"
#include "version_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Where the child is: shared memory that outlives its SIGKILL.

// The child names each store call it is about to make; the parent reads the
// last name after the kill. Names are written once and published by `count`
// before their number is used, so a kill can never leave a half-written name
// in use.
struct step_board {
    static constexpr int max_steps = 96;
    static constexpr int name_size = 96;

    std::atomic<int> step;   // the step in progress; -1 before the first
    std::atomic<int> count;  // names published
    char names[max_steps][name_size];
};

step_board* make_step_board()
{
    void* memory = ::mmap(nullptr, sizeof(step_board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        std::exit(2);
    }
    step_board* board = new (memory) step_board;
    board->step.store(-1);
    board->count.store(0);
    return board;
}

// Runs in the child: keeps the board's step up to date with the disk calls.
class step_recorder {
public:
    explicit step_recorder(step_board& board) : board_(board) {}

    void enter(const std::string& name)
    {
        auto found = known_.find(name);
        int id;
        if (found != known_.end()) {
            id = found->second;
        } else {
            id = board_.count.load();
            if (id >= step_board::max_steps)
                id = step_board::max_steps - 1;  // the last slot collects the rest
            else {
                std::snprintf(board_.names[id], step_board::name_size, "%s", name.c_str());
                board_.count.store(id + 1, std::memory_order_release);
            }
            known_.emplace(name, id);
        }
        board_.step.store(id, std::memory_order_release);
    }

private:
    step_board& board_;
    std::map<std::string, int> known_;
};

std::string short_name(const fs::path& path)
{
    if (path.empty())
        return "";
    return is_temp_name(path) ? "<temporary>" : path.filename().string();
}

// The real disk, telling the recorder each call before it is made. Calls are
// numbered from the start of one unit of work (`start_unit`), so three folder
// fsyncs in one save show as three different steps.
class recording_disk final : public hooked_disk {
public:
    explicit recording_disk(step_recorder& recorder) : recorder_(recorder) {}

    void start_unit() { ordinal_ = 0; }

    // A save makes the same calls in the same order every time, so its steps
    // are numbered and named by file. A Refresh makes as many calls as it
    // has files to rename and capture: its mode turns the numbers off and
    // names the files by their part (version, shadow copy, temporary...).
    bool numbered = true;
    std::function<std::string(const fs::path&)> path_name = short_name;

    void before(const char* call, const fs::path& path, const fs::path& to) override
    {
        char number[16] = "";
        if (numbered)
            std::snprintf(number, sizeof number, "%02d ", ++ordinal_);
        std::string name = number + std::string(call);
        if (!path.empty())
            name += " " + path_name(path);
        if (!to.empty())
            name += " -> " + path_name(to);
        recorder_.enter(name);
    }

    // --break-captures: the shadow copy is copied into the new version file
    // a few bytes at a time and then deleted, as a program that copies where
    // it should rename would do. A kill in the middle leaves a torn version.
    bool copy_captures = false;

    // --scramble-renumbering: a version moved down by a renumbering then
    // trades places with the version just below it (one atomic exchange),
    // as a renumbering that lost track of the order would. Every number
    // from 1 to the count is still there, once; only the order is wrong.
    bool scramble_renumbering = false;

    void rename_no_replace(const fs::path& from, const fs::path& to) override
    {
        std::int32_t number = 0;
        std::int32_t to_number = 0;
        if (scramble_renumbering && read_version_number(from.string(), number) &&
            read_version_number(to.string(), to_number) && to_number < number && to_number > 1) {
            hooked_disk::rename_no_replace(from, to);
            std::string below = check_version_name(to.string(), to_number - 1).new_name;
            ::syscall(SYS_renameat2, AT_FDCWD, to.c_str(), AT_FDCWD, below.c_str(), 2u /* RENAME_EXCHANGE */);
            return;
        }
        if (!copy_captures || from.extension() != ".~" || !read_version_number(to.string(), number))
            return hooked_disk::rename_no_replace(from, to);
        before("rename_no_replace", from, to);
        bool present = false;
        std::string bytes = read_everything(from, present);
        rewrite_in_place(to, bytes);
        ::unlink(from.c_str());
    }

    // --break-saves: the pending files are written straight over the real
    // ones and never renamed, as a program that rewrites its files in place
    // would do. The harness must then find torn files: a check of the checker.
    bool in_place = false;

    void write_file(const fs::path& path, const std::string& bytes) override
    {
        if (!in_place || path.extension() != ".new")
            return hooked_disk::write_file(path, bytes);
        before("write_file", path, {});
        rewrite_in_place(path.parent_path() / path.stem(), bytes);
    }

    void write_file_unflushed(const fs::path& path, const std::string& bytes) override
    {
        if (!in_place || path.extension() != ".new")
            return hooked_disk::write_file_unflushed(path, bytes);
        before("write_file_unflushed", path, {});
        rewrite_in_place(path.parent_path() / path.stem(), bytes);
    }

    // There is no pending file to flush: its bytes went over the real one.
    void sync_file(const fs::path& path) override
    {
        if (!in_place || path.extension() != ".new")
            return hooked_disk::sync_file(path);
        before("sync_file", path, {});
    }

    void rename_replace(const fs::path& from, const fs::path& to) override
    {
        if (!in_place || from.extension() != ".new")
            return hooked_disk::rename_replace(from, to);
        before("rename_replace", from, to);
    }

private:
    static void rewrite_in_place(const fs::path& file, const std::string& bytes)
    {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return;
        for (size_t done = 0; done < bytes.size(); done += 16)
            if (::write(fd, bytes.data() + done, std::min<size_t>(16, bytes.size() - done)) < 0)
                break;
        ::close(fd);
    }

    static std::string read_everything(const fs::path& file, bool& present)
    {
        std::ifstream in(file.string(), std::ios::binary);
        present = static_cast<bool>(in);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    step_recorder& recorder_;
    int ordinal_ = 0;
};

// ---------------------------------------------------------------------------
// Messages from the child, one 8-byte number per write (atomic on a pipe).

constexpr std::int64_t child_ready = -1;
constexpr std::int64_t child_failed = -2;

void send(int fd, std::int64_t value)
{
    ssize_t written;
    do
        written = ::write(fd, &value, sizeof value);
    while (written < 0 && errno == EINTR);
}

bool receive(int fd, std::int64_t& value)
{
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        ssize_t n = ::read(fd, bytes + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Figures.

struct figures {
    long kills = 0;
    std::map<std::string, long> kills_per_step;
    // Defects, in the order they are printed; any non-zero one fails the run.
    std::vector<std::pair<std::string, long>> defects;
    // Facts worth printing that are not defects.
    std::vector<std::pair<std::string, long>> notes;
    std::vector<std::string> first_problems;  // the first few, in words

    long& defect(const std::string& name) { return entry(defects, name); }
    long& note(const std::string& name) { return entry(notes, name); }
    void problem(long kill, const std::string& text)
    {
        if (first_problems.size() < 10)
            first_problems.push_back("kill " + std::to_string(kill) + ": " + text);
    }

private:
    static long& entry(std::vector<std::pair<std::string, long>>& list, const std::string& name)
    {
        for (auto& each : list)
            if (each.first == name)
                return each.second;
        list.emplace_back(name, 0);
        return list.back().second;
    }
};

// Messages the store shows while the harness restarts it.
class notice_log final : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string&) override
    {
        ++busy_shown;
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int) override {}

    std::vector<std::string> errors;
    int busy_shown = 0;
};

// In the child, a message means something went wrong; say it where a person
// running the harness sees it.
class stderr_notices final : public notice_sink {
public:
    void error(const std::string& text) override { std::fprintf(stderr, "child: %s\n", text.c_str()); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
};

// ---------------------------------------------------------------------------
// The world every mode works in.

struct world {
    fs::path root;
    fs::path user_folder;      // the monitored files
    fs::path versions_folder;  // home_folder
};

world make_world(const fs::path& parent)
{
    world w;
    w.root = parent / fs::unique_path("orlendax-crash-%%%%-%%%%");
    w.user_folder = w.root / "user files";
    w.versions_folder = w.root / "R&D keep" / "Orlendax";
    fs::create_directories(w.user_folder);
    fs::create_directories(w.versions_folder.parent_path());
    ::setenv("XDG_DATA_HOME", (w.root / "data").c_str(), 1);
    compute_paths();
    home_folder = w.versions_folder;
    write_home_folder();
    return w;
}

std::string read_bytes(const fs::path& file, bool& present)
{
    std::ifstream in(file.string(), std::ios::binary);
    present = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------
// Modes.

class crash_mode {
public:
    virtual ~crash_mode() = default;
    // Once, in the harness, before the first child: the starting store.
    virtual void prepare(const world& w) = 0;
    // Seconds one unit of the child's work takes, to spread the kills over.
    virtual double unit_seconds() = 0;
    // In the child, before its disk calls are recorded.
    virtual void child_setup() = 0;
    // In the child, until it is killed: do unit after unit, calling
    // `finished(n)` after unit n completed. Never returns.
    [[noreturn]] virtual void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& finished) = 0;
    // After a kill: restart, check, count. `reported` holds the units the
    // child reported finished, in order.
    virtual void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) = 0;
};

// Save mode: the child saves a different catalogue in every unit. Unit `seq`
// saves `seq % 10` records (an empty catalogue every tenth time), taken in turn
// from a list of awkward names, each with the count seq * 1000 + 37 * i: the
// counts tell which unit wrote a file, the names which unit's list it holds.
class save_mode final : public crash_mode {
public:
    void prepare(const world& w) override
    {
        for (const char* name : names) {
            fs::path file = w.user_folder / name;
            std::ofstream(file.string(), std::ios::binary) << "content of " << name;
            records_.emplace_back(file);
        }
        for (std::int64_t seq = 0; seq < 120; ++seq)
            paths_variants_.insert(format_paths(snapshot(seq)));
        catalogue = std::make_shared<core>(home_folder);
        set_catalogue_to(1);
        if (!save_catalogue(catalogue->files)) {
            std::fprintf(stderr, "the first save failed\n");
            std::exit(2);
        }
        verified_ = 1;
        next_first_ = 2;
    }

    double unit_seconds() override
    {
        // The median, so that a slow first fsync does not stretch the kills
        // far past the saves.
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            set_catalogue_to(next_first_);
            auto start = std::chrono::steady_clock::now();
            save_catalogue(catalogue->files);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + 10, times.end());
        verified_ = next_first_++;
        catalogue.reset();
        return times[10];
    }

    void child_setup() override { set_catalogue_to(next_first_); }

    [[noreturn]] void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& finished) override
    {
        for (std::int64_t seq = next_first_;; ++seq) {
            recorder.start_unit();
            set_catalogue_to(seq);
            if (!save_catalogue(catalogue->files)) {
                finished(child_failed);
                ::_exit(3);
            }
            recorder.before("outside a save (report, next list)", {}, {});
            finished(seq);
        }
    }

    void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) override
    {
        for (const char* name : {"torn files", "pairs out of step", "lost saves", "saves from nowhere",
                                 "loads that differ from the save", "stray files after start-up",
                                 "start-up failures"})
            out.defect(name);
        long kill = out.kills;
        std::int64_t floor = reported.empty() ? verified_ : reported.back();
        std::int64_t in_progress = reported.empty() ? next_first_ : reported.back() + 1;
        next_first_ = in_progress + 1;

        note_what_the_crash_left(out);

        notice_log notices_seen;
        notice_sink* previous = set_notice_sink(&notices_seen);
        bool started = true;
        try {
            start_store_as_the_program_does();
        } catch (const std::exception& error) {
            started = false;
            out.defect("start-up failures")++;
            out.problem(kill, std::string("start-up raised: ") + error.what());
        }

        bool paths_present = false;
        bool counts_present = false;
        std::string paths = read_bytes(file_path_db, paths_present);
        std::string counts = read_bytes(total_versions_db, counts_present);
        std::int64_t found = -1;
        std::string verdict = classify(paths, paths_present, counts, counts_present, floor, in_progress, found, out);
        if (!verdict.empty())
            out.problem(kill, verdict + " (reported up to " + std::to_string(floor) + ", in progress " +
                                  std::to_string(in_progress) + ")");

        if (started && found >= 0) {
            if (!catalogue_matches(found) || !notices_seen.errors.empty()) {
                out.defect("loads that differ from the save")++;
                out.problem(kill, "the loaded catalogue is not save " + std::to_string(found) +
                                      (notices_seen.errors.empty() ? "" : ": " + notices_seen.errors.front()));
            }
        }
        long strays = stray_files_in_data_folder();
        if (strays > 0) {
            out.defect("stray files after start-up")++;
            out.problem(kill, std::to_string(strays) + " stray file(s) in the data folder");
        }
        catalogue.reset();
        set_notice_sink(previous);

        if (found >= 0) {
            verified_ = found;
        } else {
            // Put a known store back so the next rounds still measure something.
            put_back_store(in_progress);
        }
    }

private:
    static constexpr const char* names[] = {
        "R&D plan.txt",       "Grüße & Co.odt",        "日本語 メモ.txt", "two  spaces .txt",
        "Ölfarben & Öl (2).doc", " leading space.txt", "a&b&c",           "naïve café.md",
        "Ω.txt",              "x",                     "quote \" mark.txt", "semi;colon & more.tar.gz",
    };
    static constexpr int name_count = sizeof names / sizeof names[0];

    std::vector<monitored_file> snapshot(std::int64_t seq) const
    {
        std::vector<monitored_file> list;
        int size = static_cast<int>(seq % 10);
        for (int i = 0; i < size; ++i) {
            monitored_file record = records_.at(static_cast<size_t>((seq + i) % name_count));
            record.version_count = static_cast<std::int32_t>(seq * 1000 + 37 * i);
            list.push_back(record);
        }
        return list;
    }

    void set_catalogue_to(std::int64_t seq)
    {
        if (!catalogue)
            catalogue = std::make_shared<core>(home_folder);
        catalogue->files = snapshot(seq);
    }

    void note_what_the_crash_left(figures& out)
    {
        bool marker = fs::exists(data_folder / "catalogue.commit");
        bool pending = fs::exists(data_folder / "file_path.db.new") || fs::exists(data_folder / "total_versions.db.new");
        if (marker)
            out.note("restarts that finished a committed save")++;
        else if (pending)
            out.note("restarts that threw away an unfinished save")++;
    }

    // Names the store's state; returns a description of any defect (empty
    // when the store holds save `floor` or `in_progress`, whose number goes to
    // `found`).
    std::string classify(const std::string& paths, bool paths_present, const std::string& counts,
                         bool counts_present, std::int64_t floor, std::int64_t in_progress, std::int64_t& found,
                         figures& out)
    {
        // An empty catalogue leaves two empty files; a missing file is never right here.
        bool paths_torn = !paths_present || paths_variants_.count(paths) == 0;
        std::int64_t counts_seq = -1;
        bool counts_torn = !counts_present;
        if (counts_present && !counts.empty()) {
            std::int32_t first = 0;
            counts_torn = !parse_count(split_lines(counts).front(), first) || first < 0;
            if (!counts_torn) {
                counts_seq = first / 1000;
                counts_torn = counts != format_counts(snapshot(counts_seq));
            }
        }
        out.defect("torn files") += (paths_torn ? 1 : 0) + (counts_torn ? 1 : 0);
        if (paths_torn || counts_torn)
            return std::string("torn:") + (paths_torn ? " file_path.db" : "") + (counts_torn ? " total_versions.db" : "");

        std::int64_t seq = counts_seq;
        if (counts.empty()) {
            // Both saves that may be there could be empty ones.
            seq = in_progress % 10 == 0 ? in_progress : floor % 10 == 0 ? floor : -1;
            if (!paths.empty()) {
                out.defect("pairs out of step")++;
                return "out of step: an empty total_versions.db beside a full file_path.db";
            }
            if (seq < 0) {
                out.defect("lost saves")++;
                return "lost: an empty catalogue, which neither save " + std::to_string(floor) + " nor " +
                       std::to_string(in_progress) + " was";
            }
        } else if (paths != format_paths(snapshot(seq))) {
            out.defect("pairs out of step")++;
            return "out of step: total_versions.db is save " + std::to_string(seq) + ", file_path.db is not";
        }
        if (seq < floor) {
            out.defect("lost saves")++;
            return "lost: the store holds save " + std::to_string(seq);
        }
        if (seq > in_progress) {
            out.defect("saves from nowhere")++;
            return "the store holds save " + std::to_string(seq) + ", which was never started";
        }
        if (seq == in_progress && in_progress != floor)
            out.note("restarts that found the save in progress complete")++;
        found = seq;
        return "";
    }

    bool catalogue_matches(std::int64_t seq) const
    {
        std::vector<monitored_file> expected = snapshot(seq);
        if (catalogue->files.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (catalogue->files[i].path != expected[i].path ||
                catalogue->files[i].version_count != expected[i].version_count)
                return false;
        }
        return true;
    }

    long stray_files_in_data_folder() const
    {
        long strays = 0;
        for (fs::directory_iterator it(data_folder), end; it != end; ++it) {
            fs::path name = it->path().filename();
            if (name != "homefolder.db" && name != "file_path.db" && name != "total_versions.db")
                ++strays;
        }
        return strays;
    }

    void put_back_store(std::int64_t seq)
    {
        for (fs::directory_iterator it(data_folder), end; it != end; ++it)
            if (it->path().filename() != "homefolder.db")
                fs::remove(it->path());
        set_catalogue_to(seq);
        save_catalogue(catalogue->files);
        catalogue.reset();
        verified_ = seq;
    }

    std::vector<monitored_file> records_;
    std::set<std::string> paths_variants_;
    std::int64_t verified_ = 0;    // the save the store held after the last check
    std::int64_t next_first_ = 0;  // where the next child starts counting
};

constexpr const char* save_mode::names[];

// ---------------------------------------------------------------------------
// Refresh mode: the child deletes versions in the middle of their folders by
// hand (so the next Refresh renumbers), changes monitored files, and
// refreshes, unit after unit. Every content a file ever holds is a numbered
// text, so the harness can tell which content each version file holds, and
// whether it is whole.

// Content number `id`: a head that names it and one to eight lines that name
// it again, so no torn or mixed-up copy passes for a content.
std::string content_text(std::int64_t id)
{
    std::string number = std::to_string(id);
    std::string text = "content #" + number + "\n";
    for (std::int64_t line = 0; line <= id % 8; ++line)
        text += "line " + std::to_string(line) + " of content #" + number + "\n";
    return text;
}

// The number of a whole content; false for anything else.
bool content_number(const std::string& text, std::int64_t& id)
{
    const std::string head = "content #";
    if (text.compare(0, head.size(), head) != 0)
        return false;
    id = std::strtoll(text.c_str() + head.size(), nullptr, 10);
    return id >= 0 && text == content_text(id);
}

// What the refresh child tells the harness besides the end of each unit:
// each content it is about to delete by hand, each shadow copy's content a
// capture is about to keep as a version, and each of those the Refresh then
// reported kept. The kind goes in the high bits of the message.
enum class refresh_news : std::int64_t { unit_done = 1, deleting = 2, replacing = 3, kept = 4 };

std::int64_t encode(refresh_news kind, std::int64_t value)
{
    return (static_cast<std::int64_t>(kind) << 48) | value;
}

refresh_news kind_of(std::int64_t message)
{
    return static_cast<refresh_news>(message >> 48);
}

std::int64_t value_of(std::int64_t message)
{
    return message & ((std::int64_t(1) << 48) - 1);
}

class refresh_mode final : public crash_mode {
public:
    // What ends each unit: mostly a Refresh (an Exit every fifth unit), an
    // Exit of many changed files, or a Restore and a Refresh.
    enum class unit_end { refresh, exit, restore };

    refresh_mode(unit_end end, bool forget_leftovers)
        : end_(end), forget_leftovers_(forget_leftovers), file_count_(end == unit_end::exit ? many_files : 4),
          slots_(std::max(8, file_count_))
    {
    }

    void prepare(const world& w) override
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

    double unit_seconds() override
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

    // The child goes on with the catalogue the harness left after its last
    // restart, as the program goes on after it started.
    void child_setup() override {}

    [[noreturn]] void child_loop(recording_disk& recorder, const std::function<void(std::int64_t)>& tell) override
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

    void restart_and_check(const std::vector<std::int64_t>& reported, figures& out) override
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

private:
    static constexpr int many_files = 32;
    static constexpr const char* names[4] = {"R&D plan.txt", "Grüße an alle.odt", "notes", "Chart(2) v1.2.tar.gz"};

    static std::string file_name(int i) { return i < 4 ? names[i] : "file " + std::to_string(i) + ".txt"; }

    struct change {
        size_t file;
        std::int64_t before;
        std::int64_t after;
    };
    struct restored {
        size_t file;
        std::int64_t replaced;  // what the file held before
        std::int64_t content;   // the version's, which it holds now
    };

    // Content `id` belongs to file id % slots_ and is written by unit id / slots_.
    std::int64_t content_of(std::int64_t seq, size_t file) const
    {
        return seq * slots_ + static_cast<std::int64_t>(file);
    }
    static std::int32_t write_time_of(std::int64_t id) { return static_cast<std::int32_t>(1'500'000'000 + id); }

    // Saves a content the way an editor does, a new file renamed over the
    // old, with a write time of its own: a kill never tears the file, and
    // every change is seen.
    static void write_content(const fs::path& file, std::int64_t id)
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
    std::vector<std::string> run_unit(std::int64_t seq, recording_disk* recorder,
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
    std::optional<restored> restore_a_version(std::int64_t seq, const std::vector<change>& changes,
                                              std::mt19937_64& random, const std::function<void(std::int64_t)>& tell)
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
    static void exit_and_start_again()
    {
        keep_changes_at_exit(*catalogue);
        save_catalogue(catalogue->files);
        apply_exit_rule(catalogue->files);
        catalogue.reset();  // deletes the shadow copies
        start_store_as_the_program_does();
    }

    // A path as a step names it: by its part, not by its name.
    std::string part_name(const fs::path& path) const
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

    void note_what_the_crash_left(figures& out) const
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
    void examine(const std::set<std::int64_t>& required, const std::set<std::int64_t>& allowed, figures& out)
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
        for (std::int64_t id : required) {
            if (found.count(id) == 0 && in_files.count(id) == 0) {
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

    void examine_folder(const monitored_file& record, size_t index, std::map<std::int64_t, int>& found, figures& out)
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

    unit_end end_;
    bool forget_leftovers_;
    int file_count_;
    int slots_;
    fs::path user_folder_;
    std::vector<fs::path> monitored_;
    std::vector<std::int64_t> file_ids_;  // what each monitored file (and its shadow copy) holds
    std::set<std::int64_t> versions_;     // the contents of every version file after the last check
    std::int64_t next_seq_ = 1;           // the next unit's number
};

constexpr const char* refresh_mode::names[];

std::unique_ptr<crash_mode> make_mode(const std::string& name, bool forget_leftovers)
{
    if (name == "save")
        return std::make_unique<save_mode>();
    if (name == "refresh")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::refresh, forget_leftovers);
    if (name == "exit")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::exit, forget_leftovers);
    if (name == "restore")
        return std::make_unique<refresh_mode>(refresh_mode::unit_end::restore, forget_leftovers);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The kill loop, shared by every mode.

struct options {
    std::string mode = "save";
    long kills = 1000;
    std::uint64_t seed = 0;
    fs::path folder = fs::temp_directory_path();
    bool keep = false;
    bool break_saves = false;
    bool break_captures = false;
    bool scramble_renumbering = false;
    bool forget_leftovers = false;
};

[[noreturn]] void usage(int status = 2)
{
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: crash_harness [--mode save|refresh|exit|restore] [--kills N] [--seed S] [--folder DIR]\n"
                 "                     [--keep] [--break-saves] [--break-captures] [--scramble-renumbering]\n"
                 "                     [--forget-leftovers]\n");
    std::exit(status);
}

options parse_options(int argc, char** argv)
{
    options o;
    o.seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--mode")
            o.mode = value();
        else if (arg == "--kills")
            o.kills = std::stol(value());
        else if (arg == "--seed")
            o.seed = std::stoull(value());
        else if (arg == "--folder")
            o.folder = value();
        else if (arg == "--keep")
            o.keep = true;
        else if (arg == "--break-saves")
            o.break_saves = true;
        else if (arg == "--break-captures")
            o.break_captures = true;
        else if (arg == "--scramble-renumbering")
            o.scramble_renumbering = true;
        else if (arg == "--forget-leftovers")
            o.forget_leftovers = true;
        else if (arg == "--help")
            usage(0);
        else
            usage();
    }
    return o;
}

// Forks a child into the mode's loop, kills it after `delay`, and returns
// what it reported. The board tells which step it was in.
std::vector<std::int64_t> run_and_kill(crash_mode& mode, step_board& board, std::chrono::nanoseconds delay,
                                       const options& o, bool& child_failed_itself)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    // Each child names its steps afresh; the names of the last one are read
    // only after it is dead.
    board.step.store(-1);
    board.count.store(0);
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        ::close(channel[0]);
        static stderr_notices loud;
        set_notice_sink(&loud);
        mode.child_setup();
        step_recorder recorder(board);
        recording_disk recording(recorder);
        recording.in_place = o.break_saves;
        recording.copy_captures = o.break_captures;
        recording.scramble_renumbering = o.scramble_renumbering;
        set_disk(&recording);
        int out = channel[1];
        send(out, child_ready);
        mode.child_loop(recording, [out](std::int64_t n) { send(out, n); });
    }
    ::close(channel[1]);
    std::int64_t message = 0;
    if (!receive(channel[0], message) || message != child_ready) {
        std::fprintf(stderr, "the child did not start\n");
        std::exit(2);
    }
    // Count the delay from the child's first store call, not from its
    // message: waking up on the message often takes the processor from the
    // child, and a short delay would then always kill it before it began.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (board.step.load(std::memory_order_acquire) < 0 && std::chrono::steady_clock::now() < give_up)
        ::sched_yield();
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(delay.count() / 1000000000);
    pause.tv_nsec = static_cast<long>(delay.count() % 1000000000);
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    child_failed_itself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::vector<std::int64_t> reported;
    while (receive(channel[0], message)) {
        if (message == child_failed)
            child_failed_itself = true;
        else
            reported.push_back(message);
    }
    ::close(channel[0]);
    return reported;
}

std::string step_name(const step_board& board)
{
    int step = board.step.load(std::memory_order_acquire);
    if (step < 0 || step >= board.count.load(std::memory_order_acquire))
        return "-- before its first store call";
    return board.names[step];
}

void print(const options& o, const figures& f, double seconds, double unit)
{
    std::printf("crash harness, mode %s: %ld kills in %.1f s (seed %llu; one unit of work took %.2f ms, "
                "kills fall within %.2f ms of the child's start)\n",
                o.mode.c_str(), f.kills, seconds, static_cast<unsigned long long>(o.seed), unit * 1000,
                std::max(unit * 2.5, 1e-3) * 1000);
    std::printf("kills per step (the last store call the child had begun):\n");
    for (const auto& [step, kills] : f.kills_per_step)
        std::printf("  %6ld  %s\n", kills, step.c_str());
    std::printf("defects:\n");
    for (const auto& [name, count] : f.defects)
        std::printf("  %6ld  %s\n", count, name.c_str());
    if (!f.notes.empty()) {
        std::printf("other figures:\n");
        for (const auto& [name, count] : f.notes)
            std::printf("  %6ld  %s\n", count, name.c_str());
    }
    for (const std::string& problem : f.first_problems)
        std::printf("  problem: %s\n", problem.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    options o = parse_options(argc, argv);
    std::unique_ptr<crash_mode> mode = make_mode(o.mode, o.forget_leftovers);
    if (!mode) {
        std::fprintf(stderr, "unknown mode \"%s\"\n", o.mode.c_str());
        return 2;
    }
    notice_log quiet_start;
    set_notice_sink(&quiet_start);
    world w = make_world(o.folder);
    mode->prepare(w);
    double unit = mode->unit_seconds();
    if (!quiet_start.errors.empty()) {
        std::fprintf(stderr, "setting up failed: %s\n", quiet_start.errors.front().c_str());
        return 2;
    }

    std::mt19937_64 random(o.seed);
    // Up to two and a half units, or a millisecond when units are quicker
    // than waking up and killing: most kills land inside a unit, some before
    // the first one finished, and each step gets a share by its duration.
    double longest_delay = std::max(unit * 2.5, 1e-3);
    std::uniform_int_distribution<std::int64_t> delay_ns(0, static_cast<std::int64_t>(longest_delay * 1e9));
    step_board* board = make_step_board();
    figures f;
    auto start = std::chrono::steady_clock::now();
    for (long kill = 1; kill <= o.kills; ++kill) {
        bool failed_itself = false;
        std::vector<std::int64_t> reported =
            run_and_kill(*mode, *board, std::chrono::nanoseconds(delay_ns(random)), o, failed_itself);
        f.kills = kill;
        f.kills_per_step[step_name(*board)]++;
        if (failed_itself) {
            f.defect("children that failed before the kill")++;
            f.problem(kill, "the child stopped by itself (see its messages above)");
        }
        mode->restart_and_check(reported, f);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print(o, f, seconds, unit);

    // Leave the shadow copies for --keep: no destructor of a program that
    // never exits deletes them.
    if (catalogue)
        catalogue->files.clear();
    catalogue.reset();
    if (!o.keep) {
        boost::system::error_code ignored;
        fs::remove_all(w.root, ignored);
    } else {
        std::printf("world kept in %s\n", w.root.c_str());
    }
    for (const auto& each : f.defects)
        if (each.second != 0)
            return 1;
    return 0;
}
