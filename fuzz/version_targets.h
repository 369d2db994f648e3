// Fuzz targets for the version engine, in the manner of store_targets.h:
// plain functions that libFuzzer runs and the ordinary test run replays.
#pragma once

#include "store_targets.h"

// check_version_name and read_version_number against the name rule written
// out on its own. Input: four bytes giving the expected number, then the
// name.
void fuzz_version_name(const std::uint8_t* data, std::size_t size);

// repair_versions on a version folder built from the input: nothing lost,
// nothing replaced, numbers 1 to the count where the folder holds only
// versions and the shadow copy. Input: the stored count (one signed byte),
// a byte choosing the monitored file, then one file name per line; "sub/"
// puts a file in a sub-folder, and a line "#TEXT" stands for the monitored
// file's version name with TEXT as its number.
void fuzz_renumbering(const std::uint8_t* data, std::size_t size);
