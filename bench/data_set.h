// A monitored world made for measuring: the user's files, their version
// folders already holding earlier versions, and a data folder, all in one
// temporary folder. Every size and every byte comes from a seed, so two runs
// measure the same world.
#pragma once

#include <boost/filesystem.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

struct data_set_options {
    int files = 100;
    std::uint64_t min_size = 4 << 10;
    std::uint64_t max_size = 8 << 20;
    int max_versions = 50;  // each version folder holds 0 to this many
    int fixed_versions = -1;  // when 0 or more: every folder holds exactly this many
    std::uint32_t seed = 1;
};

struct monitored_world {
    fs::path root;             // everything below lives here
    fs::path user_folder;      // the monitored files (and the git repository)
    fs::path versions_folder;  // home_folder
    fs::path data_folder_env;  // XDG_DATA_HOME for the store files
    fs::path scratch;          // where the baselines write their copies

    std::vector<fs::path> files;
    std::vector<std::uint64_t> sizes;
    std::vector<int> versions;  // version files made in each file's folder
    std::uint64_t total_bytes = 0;
    std::uint64_t version_files = 0;
};

// Sizes skewed the way documents are: most small, a few large. Between
// min_size and max_size on a logarithmic scale, 85% of the files fall in the
// lowest third of the range, 13% in the middle third, 2% in the top third
// (4 KiB to 8 MiB gives a median near 18 KiB and a mean near 105 KiB).
std::vector<std::uint64_t> skewed_sizes(const data_set_options& options);

// Writes the world below `root` (which must not exist yet).
monitored_world make_world(const fs::path& root, const data_set_options& options);

// Gives the chosen files new content of the same size and moves their last
// write time to `write_time`, as an editor saving them would.
void rewrite_files(const monitored_world& world, const std::vector<size_t>& chosen, std::int64_t write_time,
                   std::uint32_t seed);

// A fixed-seed pick of `count` distinct indices below `files`.
std::vector<size_t> pick_files(size_t files, size_t count, std::uint32_t seed);

// The name a version file gets: "stem (Version no.N) .ext".
std::string version_file_name(const fs::path& file, int number);
