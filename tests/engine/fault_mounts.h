// Real file-system faults for tests that run as root (where permissions deny
// nothing): a tiny tmpfs that fills up, and a read-only bind mount. Both live
// in the test process's own mount namespace, so nothing outside sees them.
#pragma once

#include <boost/filesystem.hpp>

#include <cstddef>

// True when this process may make mounts (root, and a private namespace
// could be made). Tests that need a mount skip themselves otherwise.
bool can_mount();

// A tmpfs of `bytes` on `folder` (created if missing) until destruction.
class scoped_tmpfs {
public:
    scoped_tmpfs(const boost::filesystem::path& folder, std::size_t bytes);
    ~scoped_tmpfs();
    scoped_tmpfs(const scoped_tmpfs&) = delete;
    scoped_tmpfs& operator=(const scoped_tmpfs&) = delete;

private:
    boost::filesystem::path folder_;
};

// `folder` made read-only in place until destruction.
class scoped_read_only {
public:
    explicit scoped_read_only(const boost::filesystem::path& folder);
    ~scoped_read_only();
    scoped_read_only(const scoped_read_only&) = delete;
    scoped_read_only& operator=(const scoped_read_only&) = delete;

private:
    boost::filesystem::path folder_;
};

#define SKIP_UNLESS_CAN_MOUNT()                                               \
    do {                                                                      \
        if (!can_mount())                                                     \
            GTEST_SKIP() << "needs root to make a private mount namespace"; \
    } while (0)
