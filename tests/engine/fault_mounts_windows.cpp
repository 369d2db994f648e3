// Windows has no mounts a test could make: every test that needs one skips
// itself there (can_mount() is false), and these are never reached.
#include "fault_mounts.h"

#include <stdexcept>

bool can_mount()
{
    return false;
}

scoped_tmpfs::scoped_tmpfs(const boost::filesystem::path&, std::size_t)
{
    throw std::logic_error("no tmpfs on this system");
}

scoped_tmpfs::~scoped_tmpfs() = default;

scoped_read_only::scoped_read_only(const boost::filesystem::path&)
{
    throw std::logic_error("no read-only mounts on this system");
}

scoped_read_only::~scoped_read_only() = default;
