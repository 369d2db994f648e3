// Measures getting a version back: a Restore of one large file against cp of
// it (with and without an fsync of the copy, run in this process on the
// same file), and listing a file's history of many versions against one
// read of its folder with a look at each entry.
//
//   orlendax_restore_bench [--size BYTES] [--versions N] [--rounds N] [--work DIR]
//
// Prints the median of each time over the rounds and the machine's load,
// and the Restore against the least a durable replacement needs (cp +
// fsync), against that with the rename over the file and the fresh hidden
// copy the program keeps, both right after another Restore and as a Restore
// usually meets a file (a Refresh since). No time is checked: the run fails
// only when the Restore did not put the version back.
#include "baselines.h"

#include "catalogue.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "version_engine.h"
#include "version_history.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ::sync();  // every timed step starts from a settled disk
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What else ran meanwhile: the load averages of the last 1, 5 and 15 minutes.
std::string load_average()
{
    std::ifstream loads("/proc/loadavg");
    std::string one, five, fifteen;
    loads >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void write_random_file(const fs::path& file, std::uint64_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(file.string(), std::ios::binary);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block)
            word = random();
        std::uint64_t chunk = std::min<std::uint64_t>(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        written += chunk;
    }
}

// One read of the folder and a look at each entry: the least a listing needs.
size_t list_baseline(const fs::path& folder)
{
    size_t seen = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            seen += static_cast<size_t>(info.st_size > 0);
    }
    ::closedir(dir);
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t size = 1ull << 30;
    int versions = 1000;
    int rounds = 3;
    fs::path work_parent = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--size")
            size = std::stoull(argv[i + 1]);
        else if (arg == "--versions")
            versions = std::stoi(argv[i + 1]);
        else if (arg == "--rounds")
            rounds = std::max(1, std::stoi(argv[i + 1]));
        else if (arg == "--work")
            work_parent = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: orlendax_restore_bench [--size BYTES] [--versions N] [--rounds N] [--work DIR]\n");
            return 2;
        }
    }
    wxInitializer toolkit;
    quiet_notices notices_seen;
    set_notice_sink(&notices_seen);
    fs::path work = work_parent / fs::unique_path("orlendax-restore-bench-%%%%%%");
    fs::create_directories(work / "files");
    fs::create_directories(work / "scratch");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    compute_paths();
    home_folder = work / "Orlendax";
    write_home_folder();
    catalogue = std::make_shared<core>(home_folder);

    // The file and one older state of it, of the same size.
    fs::path file = work / "files" / "disk image.bin";
    write_random_file(file, size, 1);
    catalogue->add_file(file);
    monitored_file& record = catalogue->files.front();
    write_random_file(version_file_path(record, 1), size, 2);
    record.version_count = 1;
    save_catalogue(catalogue->files);

    // Both files read once before anything is timed, so that no contender
    // pays for reading them from the disk where the others do not.
    copy_once({file, version_file_path(record, 1)}, work / "scratch", false);
    clear_folder(work / "scratch");

    // What a durable Restore cannot do without: the version's bytes copied
    // beside the file and flushed (cp + fsync); renamed over the file,
    // which frees the replaced bytes (on this disk a discard); and, since
    // the program keeps a hidden copy of each monitored file, that copy
    // made afresh, unflushed.
    fs::path scratch = work / "scratch";
    fs::path replaced = scratch / "replaced";
    auto over_the_file = [&](bool fresh_hidden_copy) {
        copy_once({file}, scratch / "new", true);
        fs::rename(scratch / "new" / "copy_0", replaced);
        if (fresh_hidden_copy)
            copy_once({replaced}, scratch / "hidden", false);
    };
    auto ready_to_replace = [&] {
        clear_folder(scratch);
        fs::create_directories(scratch / "new");
        fs::create_directories(scratch / "hidden");
        copy_once({file}, scratch, false);
        fs::rename(scratch / "copy_0", replaced);
    };
    std::vector<double> cp, cp_fsync, replace_floor, hidden_floor, restore, restore_settled;
    int failures = 0;
    // Each Restore restores the state the last one replaced: the newest version.
    auto restore_newest = [&](std::vector<double>& times) {
        version_entry newest = list_versions(record).versions.front();
        std::uintmax_t expected = fs::file_size(newest.file);
        std::int32_t count = record.version_count;
        // Read once first, as the baselines' source is: no contender pays
        // for reading from the disk where the others do not.
        copy_once({newest.file}, scratch, false);
        clear_folder(scratch);
        times.push_back(seconds_of([&] { restore_version(*catalogue, 0, newest); }));
        failures += fs::file_size(file) != expected || record.version_count != count + 1;
    };
    for (int round = 0; round < rounds; ++round) {
        clear_folder(scratch);
        cp.push_back(seconds_of([&] { copy_once({file}, scratch, false); }));
        clear_folder(scratch);
        cp_fsync.push_back(seconds_of([&] { copy_once({file}, scratch, true); }));
        ready_to_replace();
        replace_floor.push_back(seconds_of([&] { over_the_file(false); }));
        ready_to_replace();
        hidden_floor.push_back(seconds_of([&] { over_the_file(true); }));
        clear_folder(scratch);
        // Right after another Restore: the file was saved within the clock's
        // coarsest step of its hidden copy, so its bytes are compared first.
        restore_newest(restore);
        // As a Restore usually meets a file: a Refresh since, more than
        // that step after the copy, found it unchanged.
        ::sleep(3);
        refresh(*catalogue);
        restore_newest(restore_settled);
    }

    // A history of many versions, in a version folder below the versions
    // folder, where every look is confined as the program's are.
    monitored_file many = record;
    many.version_folder = home_folder / "many";
    fs::create_directories(many.version_folder);
    for (int k = 1; k <= versions; ++k)
        std::ofstream(version_file_path(many, k).string()) << k;
    std::vector<double> listing, listing_floor;
    for (int round = 0; round < std::max(rounds, 5); ++round) {
        listing_floor.push_back(seconds_of([&] { list_baseline(many.version_folder); }));
        listing.push_back(seconds_of([&] { failures += list_versions(many).versions.size() != size_t(versions); }));
    }

    double least = median(cp_fsync);
    std::printf("restore of %llu bytes, median of %d rounds, load average %s\n",
                static_cast<unsigned long long>(size), rounds, load_average().c_str());
    std::printf("  cp                                  %8.3f s\n", median(cp));
    std::printf("  cp + fsync                          %8.3f s\n", least);
    std::printf("  cp + fsync + rename over the file   %8.3f s\n", median(replace_floor));
    std::printf("    + an unflushed hidden copy        %8.3f s\n", median(hidden_floor));
    std::printf("  Restore, settled                    %8.3f s   (%.2f x cp + fsync, %.2f x the floor with a hidden copy)\n",
                median(restore_settled), median(restore_settled) / least,
                median(restore_settled) / median(hidden_floor));
    std::printf("  Restore, right after a Restore      %8.3f s   (%.2f x cp + fsync)\n", median(restore),
                median(restore) / least);
    std::printf("history of %d versions\n", versions);
    std::printf("  readdir + lstat each                %8.2f ms\n", 1000 * median(listing_floor));
    std::printf("  list_versions                       %8.2f ms   (%.2f x)\n", 1000 * median(listing),
                median(listing) / median(listing_floor));
    for (const std::string& error : notices_seen.errors)
        std::fprintf(stderr, "error: %s\n", error.c_str());

    catalogue.reset();
    fs::remove_all(work);
    return failures == 0 && notices_seen.errors.empty() ? 0 : 1;
}
