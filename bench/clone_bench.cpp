// Measures what copies cost where the file system shares blocks between
// files (Btrfs, XFS with reflink): a start-up that takes every shadow copy
// afresh, and the capture of one large file, each against `cp
// --reflink=never` and `cp --reflink=always` of the same files, in time and
// in the disk's space used (as statvfs tells it after a sync); and the
// Settings window's count of the versions folder after the start-up.
//
//   orlendax_clone_bench --work DIR [--files N] [--file-size BYTES] [--large BYTES]
//
// DIR should lie on the file system to measure (a loop-mounted image, say);
// elsewhere the figures are those of ordinary copies. No time is checked:
// the run fails only when the program did not do its job.
#include "catalogue.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "version_engine.h"
#include "version_space.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class quiet_notices : public notice_sink {
public:
    void error(const std::string& text) override
    {
        ++errors;
        std::fprintf(stderr, "engine error: %s\n", text.c_str());
    }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
    int errors = 0;
};

struct options {
    fs::path work;
    int files = 10000;
    std::size_t file_size = 64 << 10;
    std::size_t large = std::size_t(1) << 30;
};

// Space used on the file system holding `folder`, once everything written
// is on disk (Btrfs counts blocks only at its commit).
// XFS frees a removed file's blocks in the background even after a sync:
// the figure is read until it stays put.
double used_mebibytes(const fs::path& folder)
{
    auto used = [&] {
        ::sync();
        struct statvfs info;
        if (::statvfs(folder.c_str(), &info) != 0)
            return -1.0;
        return double(info.f_blocks - info.f_bfree) * double(info.f_frsize) / double(1 << 20);
    };
    double last = used();
    for (int tries = 0; tries < 40; ++tries) {
        ::usleep(50'000);
        double now = used();
        if (now == last)
            break;
        last = now;
    }
    return last;
}

struct cost {
    double seconds;
    double mebibytes;
};

cost cost_of(const fs::path& folder, const std::function<void()>& work)
{
    double before = used_mebibytes(folder);
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, used_mebibytes(folder) - before};
}

// cp --reflink=always refuses where the file system cannot share blocks:
// the row says so instead of a figure.
bool refused = false;

void run_cp(const std::string& command)
{
    // With the flush that makes the copy last, as the program's capture
    // flushes what it keeps.
    refused = std::system((command + " 2>/dev/null && sync").c_str()) != 0;
}

void write_pattern(const fs::path& file, std::size_t size, unsigned seed)
{
    std::string piece(1 << 20, '\0');
    FILE* out = std::fopen(file.c_str(), "wb");
    for (std::size_t written = 0; written < size;) {
        for (std::size_t n = 0; n < piece.size(); ++n)
            piece[n] = static_cast<char>(seed + n * 13 + written / 4096);
        std::size_t now = std::min(piece.size(), size - written);
        std::fwrite(piece.data(), 1, now, out);
        written += now;
    }
    std::fclose(out);
}

void print(const char* what, const cost& c)
{
    if (refused) {
        std::printf("%-52s refused here\n", what);
        refused = false;
        return;
    }
    std::printf("%-52s %9.3f s %10.1f MiB\n", what, c.seconds, c.mebibytes);
}

const char* kind_of(const fs::path& folder)
{
    struct statfs info;
    if (::statfs(folder.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9123683eUL: return "btrfs";
    case 0x58465342UL: return "xfs";
    case 0xef53UL: return "ext4";
    case 0x01021994UL: return "tmpfs";
    default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    options chosen;
    for (int n = 1; n + 1 < argc; n += 2) {
        std::string name = argv[n];
        if (name == "--work")
            chosen.work = argv[n + 1];
        else if (name == "--files")
            chosen.files = std::atoi(argv[n + 1]);
        else if (name == "--file-size")
            chosen.file_size = std::strtoull(argv[n + 1], nullptr, 10);
        else if (name == "--large")
            chosen.large = std::strtoull(argv[n + 1], nullptr, 10);
    }
    if (chosen.work.empty()) {
        std::fprintf(stderr, "usage: orlendax_clone_bench --work DIR [--files N] [--file-size B] [--large B]\n");
        return 2;
    }
    wxInitializer toolkit;
    quiet_notices notices;
    set_notice_sink(&notices);

    fs::path work = chosen.work / "clone-bench";
    fs::remove_all(work);
    fs::path user = work / "user";
    fs::create_directories(work / "data");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    compute_paths();
    home_folder = work / "Orlendax";
    fs::create_directories(home_folder);
    std::printf("file system: %s; %d files of %zu bytes; a large file of %zu bytes\n", kind_of(work), chosen.files,
                chosen.file_size, chosen.large);

    std::vector<fs::path> files;
    for (int n = 0; n < chosen.files; ++n) {
        fs::path folder = user / ("d" + std::to_string(n / 100));
        fs::create_directories(folder);
        files.push_back(folder / ("f" + std::to_string(n) + ".bin"));
        write_pattern(files.back(), chosen.file_size, static_cast<unsigned>(n));
    }
    catalogue = std::make_shared<core>(home_folder);
    for (const fs::path& file : files)
        catalogue->add_file(file, core::add_mode::made_at_every_start);
    save_catalogue(catalogue->files);
    catalogue.reset();  // the shadow copies go, as at exit

    print("start-up (every shadow copy taken)", cost_of(work, [] {
              catalogue = std::make_shared<core>(home_folder);
              load_catalogue(*catalogue);
          }));
    if (catalogue->files.size() != files.size() || notices.errors != 0) {
        std::fprintf(stderr, "start-up did not load every file\n");
        return 1;
    }
    // What the Settings window counts when it opens: every file below the
    // versions folder, here the 10,000 hidden copies.
    std::string told;
    print("the Settings window's count of the versions folder", cost_of(work, [&] {
              told = versions_folder_space_text(home_folder);
          }));
    std::printf("  %s\n", told.c_str());
    catalogue.reset();
    for (const char* reflink : {"never", "always"}) {
        fs::path scratch = work / "scratch";
        std::string what = std::string("cp -r --reflink=") + reflink + " of the same files, + sync";
        print(what.c_str(), cost_of(work, [&] {
                  run_cp("cp -r --reflink=" + std::string(reflink) + " '" + user.string() + "' '" +
                              scratch.string() + "'");
              }));
        fs::remove_all(scratch);
    }
    fs::remove_all(user);
    fs::remove_all(home_folder);
    fs::create_directories(home_folder);
    fs::create_directories(user);

    // The capture: the large file added, one page of it changed in place,
    // then a Refresh keeps the shadow copy as version 1 and takes a new one.
    fs::path large = user / "large.bin";
    write_pattern(large, chosen.large, 7);
    catalogue = std::make_shared<core>(home_folder);
    print("Add File of the large file (its shadow copy)",
          cost_of(work, [&] { catalogue->add_file(large, core::add_mode::durable); }));
    int fd = ::open(large.c_str(), O_WRONLY);
    const char page[4096] = {1};
    if (fd < 0 || ::pwrite(fd, page, sizeof page, 0) != static_cast<ssize_t>(sizeof page) || ::close(fd) != 0)
        return 1;
    struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
    ::utimensat(AT_FDCWD, large.c_str(), later, 0);
    print("capture of the large file (Refresh)", cost_of(work, [] { refresh(*catalogue); }));
    if (catalogue->files.at(0).version_count != 1 || notices.errors != 0) {
        std::fprintf(stderr, "the capture kept no version\n");
        return 1;
    }
    catalogue.reset();
    for (const char* reflink : {"never", "always"}) {
        fs::path copy = work / "large copy.bin";
        std::string what = std::string("cp --reflink=") + reflink + " of the large file, + sync";
        print(what.c_str(), cost_of(work, [&] {
                  run_cp("cp --reflink=" + std::string(reflink) + " '" + large.string() + "' '" +
                              copy.string() + "'");
              }));
        fs::remove(copy);
    }
    fs::remove_all(work);
    return 0;
}
