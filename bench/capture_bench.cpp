// Measures keeping versions as files are saved: many monitored files in many
// folders, saved by a writer thread the way editors save (a temporary
// written, flushed and renamed over the file; or the file truncated and
// written), while this thread calls automatic_capture::step() four times a
// second as the program's timer does.
//
//   orlendax_capture_bench [--quick] [--files N] [--folders N] [--idle-seconds N]
//                          [--burst N] [--moves N] [--work DIR]
//
// For each kind of save it checks that every save became exactly one
// version holding the state before it (none missed, none for a state that
// never existed) and prints the time from a save's last write to its
// version being counted, against the quiet time that the capture waits by
// design. Then the CPU taken while nothing changes, the memory the watch
// costs, a burst of saves that overflows the system's queue while the
// program is busy, moves, deletes and re-creates of files and folders, and
// the same saves with automatic capture off (nothing kept until Refresh).
// No time is checked: the run fails only when a check fails.
#include "automatic_capture.h"
#include "catalogue.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "version_engine.h"
#include "version_history.h"

#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

struct options {
    int files = 10000;
    int folders = 1000;
    int idle_seconds = 60;
    int burst = 30000;
    int moves = 1000;
    fs::path work_parent = fs::temp_directory_path();
};

class counted_notices : public notice_sink {
public:
    void error(const std::string& text) override
    {
        if (text.find(" is missing!") != std::string::npos) {
            ++missing;
            return;
        }
        if (errors++ < 5)
            std::fprintf(stderr, "  engine error: %s\n", text.c_str());
    }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
    int errors = 0;
    int missing = 0;
};

counted_notices notices_seen;
bool all_checks_passed = true;

void check(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "  CHECK FAILED: %s\n", what.c_str());
        all_checks_passed = false;
    }
}

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

// The content of file `index` in its generation `generation`: every state
// is told apart from every other by its bytes.
std::string content_of(size_t index, int generation)
{
    std::ostringstream text;
    text << "file " << index << " state " << generation << "\n";
    std::mt19937 random(static_cast<unsigned>(index * 7919 + static_cast<size_t>(generation)));
    size_t size = 512 + random() % 2048;
    std::string body = text.str();
    while (body.size() < size)
        body += static_cast<char>('a' + random() % 26);
    return body;
}

std::string read_all(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_fully(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            throw std::runtime_error("write failed");
        done += static_cast<size_t>(wrote);
    }
}

// An editor's save by rename: a temporary beside the file, written,
// flushed, renamed over it.
void save_by_rename(const fs::path& file, const std::string& bytes)
{
    fs::path temp = file.parent_path() / ("." + file.filename().string() + ".swp~");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    write_fully(fd, bytes);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), file.c_str());
}

// An editor's save in place: the file truncated and written.
void save_in_place(const fs::path& file, const std::string& bytes)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    write_fully(fd, bytes);
    ::close(fd);
}

// Which of the generated files a record monitors ("document N.txt"): the
// list loses records that Refresh finds missing, so a record's place in it
// does not say.
size_t file_number(const monitored_file& record)
{
    return std::stoul(record.path.stem().string().substr(std::string("document ").size()));
}

double cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// What else ran meanwhile: the load averages of the last 1, 5 and 15 minutes.
std::string load_average()
{
    std::ifstream loads("/proc/loadavg");
    std::string one, five, fifteen;
    loads >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[at];
}

class capture_run {
public:
    explicit capture_run(const options& chosen) : options_(chosen) {}

    void make_world()
    {
        work_ = options_.work_parent / fs::unique_path("orlendax-capture-bench-%%%%%%");
        fs::create_directories(work_ / "files");
        ::setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
        compute_paths();
        home_folder = work_ / "Orlendax";
        write_home_folder();
        catalogue = std::make_shared<core>(home_folder);
        generation_.assign(static_cast<size_t>(options_.files), 0);
        {
            core::adding_many adding(*catalogue);
            for (int n = 0; n < options_.files; ++n) {
                fs::path folder = work_ / "files" / ("folder " + std::to_string(n % options_.folders));
                fs::create_directories(folder);
                fs::path file = folder / ("document " + std::to_string(n) + ".txt");
                std::ofstream(file.string(), std::ios::binary) << content_of(static_cast<size_t>(n), 0);
                // Saved a while ago, as a person's files are when the
                // program starts: a shadow copy taken right after a save
                // has its bytes compared at the next look.
                fs::last_write_time(file, std::time(nullptr) - 3600);
                catalogue->add_file(file, core::add_mode::made_at_every_start);
            }
        }
        save_catalogue(catalogue->files);
    }

    ~capture_run()
    {
        capture_.reset();
        catalogue.reset();
        if (!work_.empty()) {
            boost::system::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    }

    void turn_on() { capture_ = std::make_unique<automatic_capture>(*catalogue); }
    void turn_off() { capture_.reset(); }

    std::vector<std::int32_t> counts() const
    {
        std::vector<std::int32_t> found;
        for (const monitored_file& record : catalogue->files)
            found.push_back(record.version_count);
        return found;
    }

    // Saves every file once with `save` from a writer thread, while this
    // thread steps; returns each save's time from its last write to its
    // version counted (negative: never counted).
    std::vector<double> save_all(const std::function<void(const fs::path&, const std::string&)>& save,
                                 const std::string& kind)
    {
        size_t files = catalogue->files.size();
        std::vector<std::int32_t> before = counts();
        std::vector<steady::time_point> saved_at(files);
        std::vector<std::atomic<bool>> saved(files);
        std::vector<double> latency(files, -1);
        std::vector<fs::path> paths;
        std::vector<size_t> numbers;
        for (const monitored_file& record : catalogue->files) {
            paths.push_back(record.path);
            numbers.push_back(file_number(record));
        }
        std::atomic<bool> done{false};
        // About 2 ms between saves: a busy person's day in a few seconds.
        std::thread writer([&] {
            for (size_t n = 0; n < files; ++n) {
                save(paths[n], content_of(numbers[n], generation_[numbers[n]] + 1));
                saved_at[n] = steady::now();
                saved[n] = true;
                std::this_thread::sleep_for(std::chrono::microseconds(2000));
            }
            done = true;
        });
        steady::time_point last_change = steady::now();
        size_t counted = 0;
        while (!done || (counted < files && seconds_since(last_change) < 10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!step())
                continue;
            for (size_t n = 0; n < files; ++n) {
                if (latency[n] < 0 && catalogue->files[n].version_count != before[n] && saved[n]) {
                    latency[n] = std::chrono::duration<double>(steady::now() - saved_at[n]).count();
                    ++counted;
                    last_change = steady::now();
                }
            }
        }
        writer.join();
        for (size_t number : numbers)
            ++generation_[number];
        check_one_version_each(before, kind);
        return latency;
    }

    // Every record has exactly one version more than in `before`, holding
    // the state before its save, and its shadow copy holds the state now.
    void check_one_version_each(const std::vector<std::int32_t>& before, const std::string& kind)
    {
        int missed = 0, extra = 0, wrong = 0;
        for (size_t n = 0; n < catalogue->files.size(); ++n) {
            const monitored_file& record = catalogue->files[n];
            size_t number = file_number(record);
            if (record.version_count < before[n] + 1)
                ++missed;
            else if (record.version_count > before[n] + 1)
                ++extra;
            else if (read_all(version_file_path(record, record.version_count)) !=
                         content_of(number, generation_[number] - 1) ||
                     read_all(record.shadow_copy) != content_of(number, generation_[number]))
                ++wrong;
        }
        std::printf("  %-28s missed %d, extra %d, wrong content %d\n", kind.c_str(), missed, extra, wrong);
        check(missed == 0 && extra == 0 && wrong == 0, kind + ": every save one version of the state before it");
    }

    bool step()
    {
        steady::time_point start = steady::now();
        bool changed = capture_ && capture_->step();
        longest_step_ = std::max(longest_step_, seconds_since(start));
        ++steps_;
        return changed;
    }

    // The longest step since the last call.
    double take_longest_step() { return std::exchange(longest_step_, 0.0); }

    // Steps for `seconds` as the program's timer would, nothing changing.
    void idle(int seconds)
    {
        double cpu_before = cpu_seconds();
        steady::time_point start = steady::now();
        int captured = 0;
        while (seconds_since(start) < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            captured += step();
        }
        double share = (cpu_seconds() - cpu_before) / seconds_since(start);
        std::printf("  idle for %d s, stepping 4 times a second: %.4f %% of one core (aim: at most 0.1 %%)\n",
                    seconds, 100 * share);
        check(captured == 0, "nothing kept while nothing changed");
    }

    // Saves every file `saves_per_file` times while nothing steps (the
    // program busy), then steps until each file's last state is in its
    // shadow copy and the state before the burst is a version.
    void burst(int saves)
    {
        size_t files = catalogue->files.size();
        std::vector<std::int32_t> before = counts();
        int per_file = std::max(1, saves / static_cast<int>(files));
        for (int round = 0; round < per_file; ++round)
            for (const monitored_file& record : catalogue->files)
                save_in_place(record.path, content_of(file_number(record), generation_[file_number(record)] + 1 + round));
        steady::time_point burst_end = steady::now();
        std::vector<bool> settled(files, false);
        size_t settled_count = 0;
        double settled_after = -1;
        while (seconds_since(burst_end) < 30 && settled_count < files) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!step())
                continue;
            for (size_t n = 0; n < files; ++n)
                if (!settled[n] && catalogue->files[n].version_count > before[n]) {
                    settled[n] = true;
                    ++settled_count;
                }
            if (settled_count == files)
                settled_after = seconds_since(burst_end);
        }
        int lost = 0, stale = 0, extra = 0;
        for (size_t n = 0; n < files; ++n) {
            const monitored_file& record = catalogue->files[n];
            if (record.version_count != before[n] + 1) {
                extra += record.version_count > before[n] + 1;
                lost += record.version_count <= before[n];
                continue;
            }
            size_t number = file_number(record);
            lost += read_all(version_file_path(record, record.version_count)) != content_of(number, generation_[number]);
            stale += read_all(record.shadow_copy) != content_of(number, generation_[number] + per_file);
        }
        for (const monitored_file& record : catalogue->files)
            generation_[file_number(record)] += per_file;
        std::printf("  burst of %zu saves with nothing stepping: all captured after %.2f s (aim: within 10 s); "
                    "states lost %d, last state not in the shadow copy %d, extra versions %d\n",
                    files * static_cast<size_t>(per_file), settled_after, lost, stale, extra);
        check(settled_after >= 0 && lost == 0 && stale == 0 && extra == 0, "a burst: every file's states kept");
    }

    // Moves, deletes and re-creates of files and folders, a quarter each;
    // then Refresh. Only the deleted files are reported missing, and every
    // state any file had is a version or the file.
    void moves(int count)
    {
        size_t files = catalogue->files.size();
        count = std::min<int>(count, static_cast<int>(files) / 2);
        std::vector<std::int32_t> before = counts();
        std::vector<fs::path> paths;
        std::vector<size_t> numbers;
        for (const monitored_file& record : catalogue->files) {
            paths.push_back(record.path);
            numbers.push_back(file_number(record));
        }
        std::vector<int> what(files, -1);  // 0 moved away and back, 1 re-created, 2 folder moved, 3 deleted
        std::mt19937 random(5);
        std::vector<size_t> order(files);
        for (size_t n = 0; n < files; ++n)
            order[n] = n;
        std::shuffle(order.begin(), order.end(), random);
        int deleted = 0;
        for (int k = 0; k < count; ++k) {
            size_t n = order[static_cast<size_t>(k)];
            const fs::path& file = paths[n];
            what[n] = k % 4;
            switch (what[n]) {
            case 0:
                fs::rename(file, file.string() + ".moved");
                fs::rename(file.string() + ".moved", file);
                break;
            case 1:
                fs::remove(file);
                std::ofstream(file.string(), std::ios::binary) << content_of(numbers[n], generation_[numbers[n]] + 1);
                break;
            case 2: {
                fs::path folder = file.parent_path();
                fs::rename(folder, folder.string() + " moved");
                fs::rename(folder.string() + " moved", folder);
                break;
            }
            case 3:
                fs::remove(file);
                ++deleted;
                break;
            }
            if (k % 20 == 0)
                step();
        }
        steady::time_point end = steady::now();
        while (seconds_since(end) < 5)
            if (step() || true)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        int missing_before = notices_seen.missing;
        std::vector<std::pair<fs::path, std::string>> expected;  // states that must survive
        for (size_t n = 0; n < files; ++n)
            if (what[n] == 1)
                expected.emplace_back(paths[n], content_of(numbers[n], generation_[numbers[n]]++));
        refresh(*catalogue);
        int lost = 0;
        for (const auto& [path, state] : expected) {
            auto record = std::find_if(catalogue->files.begin(), catalogue->files.end(),
                                       [&](const monitored_file& r) { return r.path == path; });
            bool found = record != catalogue->files.end() &&
                         read_all(version_file_path(*record, record->version_count)) == state;
            lost += !found;
        }
        int reported = notices_seen.missing - missing_before;
        std::printf("  %d moves, deletes and re-creates: states lost %d, deleted files reported missing %d of %d\n",
                    count, lost, reported, deleted);
        check(lost == 0 && reported == deleted, "moves: no state lost, every deleted file reported");
        (void)before;
    }

    // The same saves with automatic capture off: nothing is kept until
    // Refresh, which then keeps each.
    void saves_with_capture_off()
    {
        turn_off();
        std::vector<std::int32_t> before = counts();
        for (const monitored_file& record : catalogue->files)
            save_by_rename(record.path, content_of(file_number(record), generation_[file_number(record)] + 1));
        steady::time_point start = steady::now();
        int kept = 0;
        while (seconds_since(start) < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            kept += step();
        }
        int moved = 0;
        for (size_t n = 0; n < catalogue->files.size(); ++n)
            moved += catalogue->files[n].version_count != before[n];
        for (const monitored_file& record : catalogue->files)
            ++generation_[file_number(record)];
        refresh(*catalogue);
        std::printf("  automatic capture off: versions kept before Refresh %d; ", moved);
        check(moved == 0 && kept == 0, "with capture off nothing is kept before Refresh");
        check_one_version_each(before, "then Refresh");
    }

    long resident_now() const { return resident_kib(); }

private:
    options options_;
    fs::path work_;
    std::vector<int> generation_;
    std::unique_ptr<automatic_capture> capture_;
    long steps_ = 0;
    double longest_step_ = 0;
};

void print_latency(const std::vector<double>& latency, const char* kind)
{
    std::vector<double> counted;
    for (double value : latency)
        if (value >= 0)
            counted.push_back(value);
    double quiet = static_cast<double>(automatic_capture::quiet_time_ns) / 1e9;
    std::printf("  %-28s last write to version counted: median %.3f s, 99th percentile %.3f s, "
                "longest %.3f s (aim: p99 at most 2 s; the quiet time alone is %.1f s: p99 %.2f x it)\n",
                kind, percentile(counted, 0.5), percentile(counted, 0.99), percentile(counted, 1.0), quiet,
                percentile(counted, 0.99) / quiet);
}

options read_options(int argc, char** argv)
{
    options chosen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&] {
            if (i + 1 >= argc)
                throw std::runtime_error("missing value after " + arg);
            return std::string(argv[++i]);
        };
        if (arg == "--quick") {
            chosen.files = 100;
            chosen.folders = 10;
            chosen.idle_seconds = 2;
            chosen.burst = 300;
            chosen.moves = 40;
        } else if (arg == "--files") {
            chosen.files = std::stoi(value());
        } else if (arg == "--folders") {
            chosen.folders = std::max(1, std::stoi(value()));
        } else if (arg == "--idle-seconds") {
            chosen.idle_seconds = std::stoi(value());
        } else if (arg == "--burst") {
            chosen.burst = std::stoi(value());
        } else if (arg == "--moves") {
            chosen.moves = std::stoi(value());
        } else if (arg == "--work") {
            chosen.work_parent = value();
        } else {
            throw std::runtime_error("usage: orlendax_capture_bench [--quick] [--files N] [--folders N] "
                                     "[--idle-seconds N] [--burst N] [--moves N] [--work DIR]");
        }
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv)
{
    options chosen;
    try {
        chosen = read_options(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as it is measured
    wxInitializer toolkit;
    set_notice_sink(&notices_seen);
    std::printf("automatic capture: %d files in %d folders; %u processors, load %s\n", chosen.files, chosen.folders,
                std::thread::hardware_concurrency(), load_average().c_str());
    {
        capture_run run(chosen);
        run.make_world();
        long without_watch = run.resident_now();
        run.turn_on();
        run.step();  // the watches begin
        std::printf("  memory: %ld KiB resident without the watch, %ld KiB with it (%+ld KiB)\n", without_watch,
                    run.resident_now(), run.resident_now() - without_watch);
        run.take_longest_step();
        print_latency(run.save_all(save_by_rename, "saves by rename"), "saves by rename");
        std::printf("  longest step meanwhile: %.3f s\n", run.take_longest_step());
        print_latency(run.save_all(save_in_place, "saves in place"), "saves in place");
        std::printf("  longest step meanwhile: %.3f s\n", run.take_longest_step());
        run.idle(chosen.idle_seconds);
        run.burst(chosen.burst);
        run.moves(chosen.moves);
        run.saves_with_capture_off();
    }
    if (notices_seen.errors > 0)
        check(false, std::to_string(notices_seen.errors) + " errors from the engine");
    std::printf("%s\n", all_checks_passed ? "all checks passed" : "SOME CHECKS FAILED");
    return all_checks_passed ? 0 : 1;
}
