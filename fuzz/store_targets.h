// Fuzz targets for the store readers. Each is a plain function, so the same
// body runs under libFuzzer (built with clang and the sanitizers) and in the
// ordinary test run, which replays every input kept in fuzz/regressions.
//
// A target raises `fuzz_finding` when the code breaks one of its promises;
// any other exception escaping is a finding too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct fuzz_finding : std::logic_error {
    using std::logic_error::logic_error;
};

// homefolder.db: parse_home_folder against the extraction rule, and the
// quoted form read back unchanged.
void fuzz_home_folder(const std::uint8_t* data, std::size_t size);

// file_path.db and total_versions.db through the real load, then a save and
// a second load. Input: one byte of flags (bit 0: no total_versions.db), two
// bytes giving where file_path.db ends, then the two files' bytes.
void fuzz_catalogue_pair(const std::uint8_t* data, std::size_t size);
