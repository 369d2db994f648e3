// Measures thinning: many files' versions brought within the rules at once
// (as at the start), against the least work the same removals and renames
// need (run in this process on a copy of the same files); and what a year of
// hourly saves of one file keeps under "Thin out older versions".
//
//   orlendax_thinning_bench [--files N] [--versions N] [--size BYTES] [--work DIR]
//                           [--only-thinning | --only-world]
//
// No time is checked: the run fails only when a thinning left a folder
// other than the rules say. --only-thinning makes the files and the one
// thinning and nothing else, --only-world the files alone: the system calls
// of the thinning are the difference of the two under strace -c.
#include "catalogue.h"
#include "disk.h"
#include "notices.h"
#include "program_paths.h"
#include "retention_rules.h"
#include "store_files.h"
#include "thinning.h"
#include "version_names.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Times are kept in whole seconds; a day is the step between two saved versions.
constexpr std::int64_t day = 86400;
// The clock is fixed, so ages come out the same on every run. make_world, facts_of_world and the
// calls that thin must all use this one value, or the expected and the real result drift apart.
constexpr std::int64_t now = 1'800'000'000;

// Keeps error texts so that main can fail the run on them, those raised while the files are made
// included. Waiting returns at once, so a wait asked for through it adds nothing to a measured
// time.
class quiet_notices : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
    std::vector<std::string> errors;
};

// Seconds on a steady clock, which a change of the system time can't bend.
double seconds_of(const std::function<void()>& work)
{
    ::sync();
    // The sync before this line writes out what making the files left unwritten, so that the
    // measured work isn't charged for it.
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write_file(const fs::path& file, const std::string& bytes, std::int64_t time)
{
    // The stream is a temporary, closed at the end of this statement. The time must be set after
    // that, as a later write would move it to the present.
    std::ofstream(file.string(), std::ios::binary) << bytes;
    struct utimbuf times;
    times.actime = times.modtime = static_cast<time_t>(time);
    ::utime(file.c_str(), &times);
}

// `files` monitored files, each with `versions` versions saved a day apart
// until now; returns the catalogue.
void make_world(const fs::path& work, int files, int versions, std::uint64_t size)
{
    // Makes the second world start as empty as the first. It deletes everything below `work`,
    // which therefore has to be a folder of the run's own.
    fs::remove_all(work);
    fs::create_directories(work / "files");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    // Comes after XDG_DATA_HOME is set, so that the data folder can lie below `work` and not among
    // the user's own data.
    compute_paths();
    fs::create_directories(data_folder);
    // Set before write_home_folder and before the core, which is built from it.
    home_folder = work / "Orlendax";
    write_home_folder();
    catalogue = std::make_shared<core>(home_folder);
    for (int f = 0; f < files; ++f) {
        fs::path file = work / "files" / ("file " + std::to_string(f) + ".txt");
        write_file(file, "now", now);
        catalogue->add_file(file);
        monitored_file& record = catalogue->files.back();
        for (int k = 1; k <= versions; ++k) {
            std::string bytes = std::to_string(k) + " of " + file.filename().string();
            // The text is padded with dots and never cut. With size 100, version 10 gets 100 + 10
            // % 7 = 103 bytes, so neighbouring versions differ in length as well as in content.
            bytes.resize(std::max<std::uint64_t>(size, bytes.size()) + static_cast<std::uint64_t>(k % 7), '.');
            // With 100 versions, number 100 is 60 seconds old and number 1 is 99 days and 60
            // seconds old. facts_of_world repeats this formula; change both together.
            write_file(version_file_path(record, k), bytes, now - (versions - k) * day - 60);
        }
        record.version_count = versions;
    }
    save_catalogue(catalogue->files);
}

// The least work of the same thinning: one read of each folder with a look
// at each entry, the removals, the renames, one flush of each folder.
void baseline(const std::vector<std::vector<std::int32_t>>& staying)
{
    // `staying` is matched to the files by position, so it must come from a world made with the
    // same arguments.
    for (size_t f = 0; f < catalogue->files.size(); ++f) {
        const monitored_file& record = catalogue->files[f];
        DIR* dir = ::opendir(record.version_folder.c_str());
        while (dirent* entry = ::readdir(dir)) {
            struct stat info;
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
        }
        ::closedir(dir);
        // One place more than there are versions, so that a version number is its own index; place
        // 0 stays unused.
        std::vector<bool> stays(static_cast<size_t>(record.version_count) + 1, false);
        for (std::int32_t k : staying[f])
            stays[static_cast<size_t>(k)] = true;
        // The removals come before the renames: done afterwards, they would delete files that had
        // just been moved to a freed number.
        for (std::int32_t k = 1; k <= record.version_count; ++k)
            if (!stays[static_cast<size_t>(k)])
                ::unlink(version_file_path(record, k).c_str());
        // If 1, 4 and 7 stay, 1 keeps its name, 4 becomes 2 and 7 becomes 3. Going upwards, each
        // target was either removed or already moved away, so no rename overwrites a version; this
        // needs the kept numbers in rising order.
        std::int32_t next = 1;
        for (std::int32_t k : staying[f]) {
            if (k != next)
                ::rename(version_file_path(record, k).c_str(), version_file_path(record, next).c_str());
            ++next;
        }
        // The flush comes after the folder's last rename, so one covers all its changes.
        int folder = ::open(record.version_folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(folder);
        ::close(folder);
    }
}

std::vector<file_versions> facts_of_world(int versions, std::uint64_t size)
{
    // Built in the order of the catalogue, so that result f of versions_that_stay belongs to
    // catalogue->files[f].
    std::vector<file_versions> facts;
    for (const monitored_file& record : catalogue->files) {
        facts.push_back({record.version_folder.string(), {}});
        for (int k = 1; k <= versions; ++k)
            facts.back().versions.push_back({k, now - (versions - k) * day - 60, size, false,
                                             static_cast<std::uint64_t>(k)});
    }
    return facts;
}

// Asks the rules alone and writes no files. Save 8760 (365 * 24) is made at `now`, save 1 is 8759
// hours older.
void year_of_hourly_saves(std::uint64_t size)
{
    file_versions year{"year", {}};
    for (std::int32_t h = 1; h <= 8760; ++h)
        year.versions.push_back({h, now - (8760 - h) * 3600, size, false, static_cast<std::uint64_t>(h)});
    retention_choice thin;
    thin.thin_out = true;
    size_t kept = versions_that_stay({year}, thin, now)[0].size();
    // thin_out stays set, so the second figure is that of both rules together.
    thin.none_older_than_days = 90;
    size_t kept_90 = versions_that_stay({year}, thin, now)[0].size();
    std::printf("a year of hourly saves of one file, %llu bytes each:\n", static_cast<unsigned long long>(size));
    std::printf("  keep every version                      %5d versions  %10.1f MB\n", 8760, 8760.0 * size / 1e6);
    std::printf("  thin out older versions                 %5zu versions  %10.1f MB\n", kept, kept * size / 1e6);
    std::printf("    and none older than 90 days           %5zu versions  %10.1f MB\n", kept_90, kept_90 * size / 1e6);
}

}  // namespace

// Thins one world, checks it, then makes the same world again for the baseline. Returns 0 when the
// folders are right, 1 when they are not and 2 for a missing value.
int main(int argc, char** argv)
{
    int files = 1000;
    int versions = 100;
    std::uint64_t size = 100;
    bool only_thinning = false;
    bool only_world = false;
    fs::path work_parent = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // These two take no value. --only-world also sets only_thinning to share its early exit,
        // and the last of the two given decides.
        if (arg == "--only-thinning" || arg == "--only-world") {
            only_thinning = true;
            only_world = arg == "--only-world";
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: orlendax_thinning_bench [--files N] [--versions N] [--size BYTES] "
                                 "[--work DIR] [--only-thinning]\n");
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--files")
            files = std::stoi(value);
        else if (arg == "--versions")
            versions = std::stoi(value);
        else if (arg == "--size")
            size = std::stoull(value);
        else if (arg == "--work")
            work_parent = value;
    }
    wxInitializer toolkit;
    // Has to outlive its use as the sink, so it is declared here and not in an inner block.
    quiet_notices seen;
    set_notice_sink(&seen);
    // A fresh name below the parent keeps remove_all away from whatever else lies in the folder
    // given with --work.
    const fs::path work = work_parent / fs::unique_path("orlendax-thinning-bench-%%%%%%");
    retention_choice thin;
    thin.thin_out = true;

    make_world(work, files, versions, size);
    // Worked out from the facts before anything is thinned, so it can serve as the expectation for
    // the real thinning and as the plan of the baseline.
    std::vector<std::vector<std::int32_t>> staying = versions_that_stay(facts_of_world(versions, size), thin, now);
    size_t to_remove = 0;
    for (const auto& kept : staying)
        to_remove += static_cast<size_t>(versions) - kept.size();
    size_t removed = 0;
    if (only_thinning) {
        // Both modes make the files and ask the rules, so they differ in this call alone. Without
        // it the expected number is filled in, and only errors can fail the run.
        if (!only_world)
            removed = thin_all_versions(*catalogue, thin, now);
        else
            removed = to_remove;
        fs::remove_all(work);
        return removed == to_remove && seen.errors.empty() ? 0 : 1;
    }
    double ours = seconds_of([&] { removed = thin_all_versions(*catalogue, thin, now); });
    bool right = removed == to_remove && seen.errors.empty();
    // Stops at the first wrong file. If 30 versions should stay, the count must be 30, version 30
    // must exist and version 31 must not.
    for (size_t f = 0; right && f < catalogue->files.size(); ++f)
        right = catalogue->files[f].version_count == static_cast<std::int32_t>(staying[f].size()) &&
                fs::exists(version_file_path(catalogue->files[f], catalogue->files[f].version_count)) &&
                !fs::exists(version_file_path(catalogue->files[f], catalogue->files[f].version_count + 1));
    // Lets go of the catalogue before make_world deletes the files it describes.
    catalogue.reset();

    make_world(work, files, versions, size);
    // `staying` still fits, as the same arguments gave the same files, numbers and ages.
    double least = seconds_of([&] { baseline(staying); });
    catalogue.reset();
    fs::remove_all(work);

    std::printf("thinning %d versions of %d files (one a day, %llu bytes each) under \"Thin out older versions\":\n",
                files * versions, files, static_cast<unsigned long long>(size));
    std::printf("  removed %zu, kept %zu\n", removed, static_cast<size_t>(files * versions) - removed);
    std::printf("  thinning            %8.3f s\n", ours);
    std::printf("  least work          %8.3f s  (unlink, rename, one fsync a folder)\n", least);
    std::printf("  ratio               %8.2f\n", least > 0 ? ours / least : 0.0);
    year_of_hourly_saves(100'000);
    if (!right) {
        std::fprintf(stderr, "the thinning did not leave what the rules say%s%s\n", seen.errors.empty() ? "" : ": ",
                     seen.errors.empty() ? "" : seen.errors.front().c_str());
        return 1;
    }
    return 0;
}
