// Replays, through the same target functions the fuzzers run, every input
// that once made a fuzz target fail and every seed of its corpus.
#include "program_paths.h"
#include "store_targets.h"
#include "version_targets.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Collects the regular files directly inside FUZZ_FOLDER/regressions/target, then those in
// FUZZ_FOLDER/corpus/target. Within one folder the order is whatever the directory iterator gives.
std::vector<fs::path> inputs_of(const std::string& target)
{
    std::vector<fs::path> inputs;
    for (const char* kind : {"regressions", "corpus"}) {
        fs::path folder = fs::path(FUZZ_FOLDER) / kind / target;
        // The iterator's constructor throws on a missing folder, so a target may have just one of
        // the two.
        if (!fs::is_directory(folder))
            continue;
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            if (fs::is_regular_file(it->path()) && it->path().filename().string()[0] != '.')
                inputs.push_back(it->path());
    }
    return inputs;
}

void replay(const std::string& target, void (*run)(const std::uint8_t*, std::size_t))
{
    std::vector<fs::path> inputs = inputs_of(target);
    // Without this check a mistyped target name would pass, since the loop would run zero times.
    // The assertion returns from replay at once.
    ASSERT_FALSE(inputs.empty()) << "no inputs for " << target;
    for (const fs::path& input : inputs) {
        std::ifstream in(input.string(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. An empty
        // file gives size 0.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& error) {
            // Does not end the loop, so the remaining inputs still run and one pass names each
            // input that throws.
            ADD_FAILURE() << input.string() << ": " << error.what();
        }
    }
}

}  // namespace

TEST(fuzz_regressions, home_folder)
{
    replay("home_folder", fuzz_home_folder);
}

TEST(fuzz_regressions, catalogue_pair)
{
    replay("catalogue_pair", fuzz_catalogue_pair);
}

TEST(fuzz_regressions, version_name)
{
    replay("version_name", fuzz_version_name);
}

TEST(fuzz_regressions, renumbering)
{
    replay("renumbering", fuzz_renumbering);
}
