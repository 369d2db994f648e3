// The whole flush on Linux: syncfs() on a folder opened before the writes
// it covers, taken only where the file system's kind honours it and the
// kernel reports a write-back it lost.
#include "disk.h"
#include "file_descriptor.h"
#include "file_system_kinds.h"
#include "posix_calls.h"

#include <memory>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

using namespace posix;

namespace {

// syncfs() on a folder opened before the writes: a write-back failure after
// the open is reported to this descriptor whoever else met it.
class file_system_flush final : public file_system::whole_flush {
public:
    file_system_flush(int fd, dev_t device, fs::path folder) : fd_(fd), device_(device), folder_(std::move(folder))
    {
    }

    bool finish(const std::vector<fs::path>& paths) override
    {
        for (const fs::path& path : paths) {
            struct stat info;
            if (::lstat(path.c_str(), &info) != 0 || info.st_dev != device_)
                return false;
        }
        if (::syncfs(fd_.get()) != 0)
            fail("syncfs", folder_, errno);
        return true;
    }

private:
    file_descriptor fd_;
    dev_t device_;
    fs::path folder_;
};

}  // namespace

bool file_system::whole_flush_reaches_disk(const fs::path& folder)
{
    struct statfs info;
    return syncfs_reports_errors() && ::statfs(folder.c_str(), &info) == 0 && honours_whole_flush(info);
}

std::unique_ptr<file_system::whole_flush> file_system::start_whole_flush(const fs::path& folder)
{
    file_descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return nullptr;
    return std::make_unique<file_system_flush>(fd.release(), info.st_dev, folder);
}
