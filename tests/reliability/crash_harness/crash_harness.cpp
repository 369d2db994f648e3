// Crash harness: a child process works on the store in a loop and is killed
// with SIGKILL at a random moment; the harness then starts the store the way
// the program starts it and checks what it finds. Repeated many times, this
// shows whether any moment of the child's work can tear a file, split the
// pair of catalogue files, lose a save that had been reported finished, or
// lose or duplicate a version.
//
//   crash_harness [--mode save|refresh|exit|restore|thin|thin-renumbering-first] [--kills N] [--seed S] [--folder DIR] [--keep]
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
//
// The files beside this one, one idea each: step_board (where the child is,
// in shared memory that outlives its SIGKILL), recording_disk (the child's
// disk, naming each call on the board, and the unsafe ways of --break-*),
// child_messages (the pipe from the child), figures, harness_notices,
// crash_world (the world every mode works in), crash_mode (the interface and
// the modes by name), save_mode, refresh_mode (with refresh_check, the
// restart's check; content_numbers and refresh_news are what it counts by),
// and kill_loop (fork, kill, restart, check).
#include "crash_mode.h"
#include "figures.h"
#include "harness_notices.h"
#include "kill_loop.h"
#include "options.h"

#include "catalogue.h"
#include "notices.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace crash_harness {
namespace {

[[noreturn]] void usage(int status = 2)
{
    std::fprintf(status == 0 ? stdout : stderr,
                 "usage: crash_harness [--mode save|refresh|exit|restore|thin|thin-renumbering-first] [--kills N] [--seed S] [--folder DIR]\n"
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
}  // namespace crash_harness

int main(int argc, char** argv)
{
    using namespace crash_harness;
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

    auto start = std::chrono::steady_clock::now();
    figures f = kill_again_and_again(*mode, o, unit);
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
