// The kinds of file system the program knows, by their statfs f_type, and
// what each is trusted with; and the question put to a folder whose kind
// does not tell how it compares case.
#include "file_system_kinds.h"
#include "posix_calls.h"
#include "safe_steps.h"

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace posix {

// ---- Times and changes -------------------------------------------------------

file_system_kind known_file_system(const struct statfs& info)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
        return {true, true};
    case 0x2FC12FC1:  // ZFS
    case 0x794C7630:  // overlayfs
        return {true, false};
    default:
        return {};
    }
}

// ---- The whole flush ---------------------------------------------------------

bool honours_whole_flush(const struct statfs& info)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs (nothing to write, and nothing lost)
    case 0xF2F52010:  // F2FS
        return true;
    default:
        return false;
    }
}

bool syncfs_reports_errors()
{
    static const bool reports = [] {
        struct utsname system;
        int major = 0;
        int minor = 0;
        if (::uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2)
            return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

// ---- Case --------------------------------------------------------------------

case_rule case_rule_of(const struct statfs& info, int folder)
{
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4D44:      // FAT (msdos, vfat)
    case 0x2011BAB0:  // exFAT
    case 0xFF534D42:  // SMB (cifs)
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB (smbfs)
        return case_rule::ignored;
    case 0xEF53:      // ext4
    case 0xF2F52010:  // F2FS
    case 0x01021994:  // tmpfs
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    {
        int flags = 0;
        if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0)
            return case_rule::ignored;
        return case_rule::exact;
    }
    default:
        return case_rule::ask_the_folder;
    }
}

namespace {

// Every ASCII letter of the name in the other case.
std::string with_case_swapped(const std::string& name)
{
    std::string swapped = name;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

}  // namespace

std::optional<bool> found_in_other_case(int folder)
{
    std::string name = temp_path_beside("x").filename().string();
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    struct stat info;
    bool found = ::fstatat(folder, with_case_swapped(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folder, name.c_str(), 0);
    return found;
}

}  // namespace posix
