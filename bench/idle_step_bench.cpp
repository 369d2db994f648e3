// Measures automatic capture while nothing changes: the program calls step()
// about four times a second for as long as it runs, so with many files and
// nothing told it must cost next to nothing.
//
//   orlendax_idle_step_bench [--files N] [--folders N] [--steps N] [--work DIR]
//
// Prints the mean of each cost and its ratio to the least work it needs,
// run in this process on the same folders:
//   - a step with nothing told, against one empty read of an inotify queue
//     and one poll of the mount table;
//   - a step at the look interval (each watched folder's place checked),
//     against one stat of every folder;
//   - the first step (every folder watched, every file looked at once),
//     against one inotify watch of every folder and one stat of every file.
// No time is checked: the run fails only when a step kept a version or the
// engine told an error.
#include "automatic_capture.h"
#include "catalogue.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

class quiet_notices : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
    std::vector<std::string> errors;
};

double seconds_of(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_row(const char* what, double ours, double baseline)
{
    std::printf("%-44s %12.2f us %12.2f us %8.2f\n", what, ours * 1e6, baseline * 1e6, ours / baseline);
}

size_t option(int argc, char** argv, const char* name, size_t fallback)
{
    for (int n = 1; n + 1 < argc; ++n)
        if (std::strcmp(argv[n], name) == 0)
            return std::strtoul(argv[n + 1], nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t files = option(argc, argv, "--files", 10'000);
    size_t folders = option(argc, argv, "--folders", 1'000);
    size_t steps = option(argc, argv, "--steps", 2'000);
    fs::path work = fs::temp_directory_path() / fs::unique_path("orlendax-idle-%%%%-%%%%");
    for (int n = 1; n + 1 < argc; ++n)
        if (std::strcmp(argv[n], "--work") == 0)
            work = fs::path(argv[n + 1]) / fs::unique_path("orlendax-idle-%%%%-%%%%");

    wxInitializer toolkit;
    quiet_notices notices_seen;
    set_notice_sink(&notices_seen);
    fs::create_directories(work / "data");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    compute_paths();
    home_folder = work / "Orlendax";
    write_home_folder();
    catalogue = std::make_shared<core>(home_folder);

    std::vector<fs::path> folder_paths;
    for (size_t f = 0; f < folders; ++f) {
        folder_paths.push_back(work / "user" / ("folder" + std::to_string(f)));
        fs::create_directories(folder_paths.back());
    }
    std::vector<fs::path> file_paths;
    {
        core::adding_many adding(*catalogue);
        for (size_t n = 0; n < files; ++n) {
            fs::path file = folder_paths[n % folders] / ("file" + std::to_string(n) + ".txt");
            std::ofstream(file.string()) << "content " << n;
            // Saved long ago: no shadow copy is near its file's save.
            struct utimbuf long_ago{1'600'000'000, 1'600'000'000};
            ::utime(file.c_str(), &long_ago);
            catalogue->add_file(file, core::add_mode::made_at_every_start);
            file_paths.push_back(file);
        }
    }

    std::int64_t now = 0;
    automatic_capture capture(*catalogue, [&] { return now; });
    bool kept = false;
    double first = seconds_of([&] { kept = capture.step() || kept; });
    double idle = seconds_of([&] {
        for (size_t s = 0; s < steps; ++s) {
            now += 1;  // short of the look interval: the looks are measured apart
            kept = capture.step() || kept;
        }
    }) / static_cast<double>(steps);
    size_t look_rounds = 20;
    double at_look = seconds_of([&] {
        for (size_t s = 0; s < look_rounds; ++s) {
            now += automatic_capture::look_interval_ns;
            kept = capture.step() || kept;
        }
    }) / static_cast<double>(look_rounds);

    // The least work of each, with plain system calls on the same folders.
    int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    double first_baseline = seconds_of([&] {
        struct stat info;
        for (const fs::path& folder : folder_paths)
            ::inotify_add_watch(inotify, folder.c_str(), IN_CREATE | IN_DELETE | IN_MODIFY | IN_ONLYDIR);
        for (const fs::path& file : file_paths)
            ::stat(file.c_str(), &info);
    });
    double idle_baseline = seconds_of([&] {
        char buffer[4096];
        for (size_t s = 0; s < steps; ++s) {
            pollfd table{mounts, POLLPRI, 0};
            ::poll(&table, 1, 0);
            ssize_t got = ::read(inotify, buffer, sizeof buffer);
            (void)got;
        }
    }) / static_cast<double>(steps);
    double look_baseline = seconds_of([&] {
        struct stat info;
        for (size_t s = 0; s < look_rounds; ++s)
            for (const fs::path& folder : folder_paths)
                ::stat(folder.c_str(), &info);
    }) / static_cast<double>(look_rounds);
    ::close(inotify);
    ::close(mounts);

    std::printf("%zu files in %zu folders\n", files, folders);
    std::printf("%-44s %15s %15s %8s\n", "step", "ours", "baseline", "ratio");
    print_row("first step (watch all, look at all)", first, first_baseline);
    print_row("step, nothing told", idle, idle_baseline);
    print_row("step at the look interval", at_look, look_baseline);

    catalogue.reset();
    set_notice_sink(nullptr);
    boost::system::error_code ignored;
    fs::remove_all(work, ignored);
    for (const std::string& text : notices_seen.errors)
        std::fprintf(stderr, "engine: %s\n", text.c_str());
    if (kept || !notices_seen.errors.empty()) {
        std::fprintf(stderr, "a step kept a version or the engine told an error while nothing changed\n");
        return 1;
    }
    return 0;
}
