/*
 * Builds a reproducible tree of files on disk and later changes chosen parts of it. Sizes are
 * drawn first, then each file is filled from its own seed, written, back-dated and given a folder
 * of empty version files. The returned monitored_world keeps files, sizes and versions as parallel
 * vectors, so one index means the same file in each. Indices from pick_files can go to
 * rewrite_files, which needs the world still on disk. Failed system calls here end in an
 * exception.
 */
#include "data_set.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Documents come with many kinds of extension, and some with none.
const char* const extensions[] = {".txt", ".docx", ".xlsx", ".pdf", ".jpg", ".cpp", "", ".tar.gz"};
const int files_per_folder = 100;

[[noreturn]] void fail(const std::string& step, const fs::path& path)
{
    throw fs::filesystem_error(step, path, boost::system::error_code(errno, boost::system::system_category()));
}

// Fast incompressible bytes, so neither git nor any file system can cheat.
void fill_random(std::vector<char>& buffer, std::uint64_t size, std::uint64_t seed)
{
    // Rounded up to whole 8-byte words, since the loop stores words: 4097 bytes give a buffer of
    // 4104. The buffer may thus be longer than size, and callers write only size bytes of it.
    buffer.resize((size + 7) / 8 * 8);
    // A xorshift state of zero would stay zero for good; the added constant keeps seed 0 from
    // giving a buffer of zeros.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    auto* words = reinterpret_cast<std::uint64_t*>(buffer.data());
    for (size_t i = 0; i < buffer.size() / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        words[i] = state;
    }
}

void write_whole(const fs::path& path, const char* data, std::uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create", path);
    // One write may take fewer bytes than asked for, so the rest is offered again. With size 0 the
    // loop is skipped and data may be null, which leaves an empty file.
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            ::close(fd);
            fail("write", path);
        }
        data += written;
        size -= static_cast<std::uint64_t>(written);
    }
    // Some file systems report a failed write only on close.
    if (::close(fd) != 0)
        fail("close", path);
}

void set_write_time(const fs::path& path, std::int64_t seconds)
{
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        fail("utimensat", path);
}

}  // namespace

std::vector<std::uint64_t> skewed_sizes(const data_set_options& options)
{
    std::mt19937_64 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // min_size must be above zero and no larger than max_size. For 4 KiB to 8 MiB the ratio is
    // 2048 and the range about 7.62.
    const double range = std::log(static_cast<double>(options.max_size) / static_cast<double>(options.min_size));
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < options.files; ++i) {
        double tier = unit(random);
        // The first draw picks the third of the range, the second a place within it. A tier of 0.9
        // gives low 1/3; a second draw of 0.5 then lands halfway along the range, at 4 KiB times
        // the square root of 2048, about 181 KiB.
        double low = tier < 0.85 ? 0.0 : tier < 0.98 ? 1.0 / 3 : 2.0 / 3;
        double where = (low + unit(random) / 3) * range;
        auto size = static_cast<std::uint64_t>(static_cast<double>(options.min_size) * std::exp(where));
        sizes.push_back(std::clamp(size, options.min_size, options.max_size));
    }
    return sizes;
}

std::string version_file_name(const fs::path& file, int number)
{
    // Only the last extension is split off: doc_000007.tar.gz becomes "doc_000007.tar (Version
    // no.2) .gz". A file with no extension gets a name ending in a space.
    return file.stem().string() + " (Version no." + std::to_string(number) + ") " + file.extension().string();
}

monitored_world make_world(const fs::path& root, const data_set_options& options)
{
    monitored_world world;
    world.root = root;
    world.user_folder = root / "user";
    world.versions_folder = root / "keep" / "Orlendax";
    world.data_folder_env = root / "data";
    world.scratch = root / "scratch";
    // False means the folder was already there; going on would mix an old world into this one. The
    // parent of root must exist.
    if (!fs::create_directory(root))
        throw std::runtime_error("the work folder exists already: " + root.string());
    for (const fs::path& folder : {world.user_folder, world.versions_folder, world.data_folder_env, world.scratch})
        fs::create_directories(folder);

    world.sizes = skewed_sizes(options);
    // Separate from the generator behind the sizes, so changing the version settings leaves every
    // file size as it was.
    std::mt19937 random(options.seed + 7);
    std::uniform_int_distribution<int> version_count(0, options.max_versions);
    // A day ago, a second apart: no file looks freshly written to git.
    const std::int64_t old_time = static_cast<std::int64_t>(::time(nullptr)) - 86400;
    std::vector<char> buffer;
    for (int i = 0; i < options.files; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "doc_%06d", i);
        fs::path folder = world.user_folder / ("folder_" + std::to_string(i / files_per_folder));
        fs::create_directories(folder);
        fs::path file = folder / (std::string(stem) + extensions[i % std::size(extensions)]);

        // The large factor keeps the seeds of different worlds apart: file 5 of seed 1 gets
        // 1000008, and seed 2 starts at 2000006.
        fill_random(buffer, world.sizes[i], options.seed * 1000003ull + static_cast<std::uint64_t>(i));
        write_whole(file, buffer.data(), world.sizes[i]);
        set_write_time(file, old_time + i % 3600);

        // Earlier versions: their content is never read by Refresh or
        // start-up (only their names are listed), so they are left empty.
        int versions = options.fixed_versions >= 0 ? options.fixed_versions : version_count(random);
        // The index in the stem makes these folder names distinct, even though files from many
        // user folders share one versions folder.
        fs::path version_folder = world.versions_folder / file.stem();
        fs::create_directory(version_folder);
        for (int n = 1; n <= versions; ++n)
            write_whole(version_folder / version_file_name(file, n), nullptr, 0);

        world.files.push_back(file);
        world.versions.push_back(versions);
        world.total_bytes += world.sizes[i];
        world.version_files += static_cast<std::uint64_t>(versions);
    }
    return world;
}

void rewrite_files(const monitored_world& world, const std::vector<size_t>& chosen, std::int64_t write_time,
                   std::uint32_t seed)
{
    std::vector<char> buffer;
    for (size_t i : chosen) {
        // The size is reused, so sizes and total_bytes stay true after a rewrite. The indices are
        // not checked against the world.
        fill_random(buffer, world.sizes[i], seed * 7919ull + i);
        write_whole(world.files[i], buffer.data(), world.sizes[i]);
        set_write_time(world.files[i], write_time);
    }
}

std::vector<size_t> pick_files(size_t files, size_t count, std::uint32_t seed)
{
    std::vector<size_t> all(files);
    for (size_t i = 0; i < files; ++i)
        all[i] = i;
    std::mt19937 random(seed);
    std::shuffle(all.begin(), all.end(), random);
    // The shuffle does not depend on count, so with the same seed a larger pick contains the
    // smaller one. A count above files gives all of them.
    all.resize(std::min(count, files));
    std::sort(all.begin(), all.end());
    return all;
}
