/*
 * Detaches the process from the mount table it shares, then mounts small file systems that last as
 * long as their objects; in the other order the mounts would be made in the original namespace.
 */
#include "private_mounts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

std::string enter_private_mount_namespace()
{
    if (::geteuid() != 0)
        return "mounting needs root";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    // Nothing made here propagates back to the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts could not be made private: ") + std::strerror(errno);
    return "";
}

scoped_bench_tmpfs::scoped_bench_tmpfs(const boost::filesystem::path& folder) : folder_(folder)
{
    boost::filesystem::create_directories(folder_);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") != 0)
        throw std::runtime_error("mount tmpfs on " + folder_.string() + ": " + std::strerror(errno));
}

// A lazy detach succeeds even while files in the mount are open; the folder itself stays.
scoped_bench_tmpfs::~scoped_bench_tmpfs()
{
    ::umount2(folder_.c_str(), MNT_DETACH);
}
