// Running other programs (git, and this benchmark itself in a child role)
// and reading how much memory a process used at its peak.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (searched on PATH) with its output thrown away and returns the
// wall time in seconds. Raises when it cannot start or does not exit with 0.
double run_timed(const std::vector<std::string>& argv);

// Runs `argv` and returns what it wrote to its standard output. Raises when it
// does not exit with 0.
std::string run_for_output(const std::vector<std::string>& argv);

// The peak resident memory of this process so far (VmHWM), in KiB.
long own_peak_kib();

// Child role: runs `argv` as a child of this small process and prints its
// peak resident memory in KiB. A child started straight from the large
// benchmark process would be charged with the parent's memory at exec.
int print_peak_of_child(const std::vector<std::string>& argv);

// Child role: starts the windowed program `argv` with HOME at `home`, lets
// it run until its resident size has stayed put for two seconds (at most a
// minute), ends it and prints its peak resident memory in KiB.
int print_peak_of_windowed(const std::string& home, const std::vector<std::string>& argv);

// This program's own path, for starting it again in a child role.
std::string self_path();
