// What the program may count on of a file system, told by its kind (the
// f_type that statfs gives): whether its times are exact and every change
// to it seen, whether a whole flush reaches its disk, and how it compares
// the case of names. The tables of kinds sit together here, so that a kind
// added to one of them is weighed for the others too.
#pragma once
#include <optional>
#include <sys/statfs.h>

namespace posix {

// What the program may trust of the file system holding a path, by its type.
struct file_system_kind {
    // Nanosecond times that the kernel sets itself; anything else (FAT,
    // exFAT, NFS, SMB, FUSE, ...) has its folders listed every time.
    bool exact_times = false;
    // Every change goes through this kernel, so inotify sees it. ZFS can be
    // rolled back beneath it, an overlay's layers changed beneath it.
    bool changes_all_seen = false;
};

file_system_kind known_file_system(const struct statfs& info);

// Whether syncfs() on the file system makes every file and name on it
// durable. A file system through FUSE is told nothing of it (only
// virtiofs is), network ones and anything unknown may not honour it.
bool honours_whole_flush(const struct statfs& info);

// Linux reports a failed write-back to syncfs() from 5.8 on; before that
// it returned 0 whatever was lost.
bool syncfs_reports_errors();

enum class case_rule { exact, ignored, ask_the_folder };

// What the kind of a file system tells of its names' case. A local file
// system of Linux's own compares names exactly unless the folder has
// casefold on; FAT, exFAT and SMB shares ignore case; anything else (FUSE
// above all) may do either.
case_rule case_rule_of(const struct statfs& info, int folder);

// Asks the folder: a new file of a name of our own, looked up in the other
// case, is found there only where case is ignored. Nil when the folder
// cannot be asked (it cannot be written).
std::optional<bool> found_in_other_case(int folder);

}  // namespace posix
