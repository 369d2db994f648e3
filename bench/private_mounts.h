// Mounts the benchmark makes for itself, in a mount namespace of its own so
// that no other program sees them and none outlives the run.
#pragma once

#include <boost/filesystem.hpp>

#include <string>

// Moves this process into a mount namespace of its own, where its mounts
// stay; before any folder is watched, since a watch reads the mount table
// of the namespace it began in. Empty when done, else why not (mounting
// needs root).
std::string enter_private_mount_namespace();

// A small tmpfs on `folder` (created if missing) until destruction.
class scoped_bench_tmpfs {
public:
    explicit scoped_bench_tmpfs(const boost::filesystem::path& folder);
    ~scoped_bench_tmpfs();
    scoped_bench_tmpfs(const scoped_bench_tmpfs&) = delete;
    scoped_bench_tmpfs& operator=(const scoped_bench_tmpfs&) = delete;

private:
    boost::filesystem::path folder_;
};
