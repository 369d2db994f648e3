/*
 * Both classes rest on can_mount(), which moves the process into its own mount namespace; a
 * constructor throws if that or a mount call fails, and the destructor detaches what was mounted,
 * even while files there are open.
 */
#include "fault_mounts.h"

#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = boost::filesystem;

bool can_mount()
{
    // Runs once per process: later calls get the remembered answer and neither unshare again nor
    // retry after a failure.
    static const bool private_namespace = [] {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
            return false;
        // Keep our mounts from propagating back to the host.
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return private_namespace;
}

static void must(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + " failed");
}

scoped_tmpfs::scoped_tmpfs(const fs::path& folder, std::size_t bytes) : folder_(folder)
{
    must(can_mount(), "private mount namespace");
    fs::create_directories(folder);
    std::string options = "size=" + std::to_string(bytes);
    must(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0, "mount tmpfs");
}

scoped_tmpfs::~scoped_tmpfs()
{
    ::umount2(folder_.c_str(), MNT_DETACH);
}

scoped_read_only::scoped_read_only(const fs::path& folder) : folder_(folder)
{
    must(can_mount(), "private mount namespace");
    must(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0, "bind mount");
    // The bind call ignores MS_RDONLY, so read-only takes this second call; MS_BIND confines it to
    // this mount.
    must(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0,
         "read-only remount");
}

scoped_read_only::~scoped_read_only()
{
    ::umount2(folder_.c_str(), MNT_DETACH);
}
