// A version folder brought back in line with its record: the count and the
// numbers made to match what the folder holds (versions deleted by hand
// leave no gap), a missing shadow copy taken afresh, temporaries a crash left
// swept away.
#pragma once

#include "folder_cache.h"
#include "monitored_file.h"
#include "notices.h"
#include "safe_steps.h"

#include <cstdint>
#include <memory>

// Shown while version files get new numbers.
extern const char* const repair_busy_text;

// The busy message of the repairs of one Refresh: up from the first repair
// until all of them are done and the wait is over, shown and waited once.
// At the program's end there is no one to show it to: a quiet one shows
// nothing and waits for nothing.
class repair_notice {
public:
    static repair_notice quiet()
    {
        repair_notice notice;
        notice.quiet_ = true;
        return notice;
    }
    void show()
    {
        if (!busy_ && !quiet_)
            busy_ = notices().busy(repair_busy_text);
    }
    void finish()
    {
        if (busy_) {
            notices().wait_seconds(4);
            busy_.reset();
        }
    }

private:
    std::unique_ptr<busy_notice> busy_;
    bool quiet_ = false;
};

// Brings the record's count and numbers in line with its version folder;
// every folder it changes goes into `changed`, to be flushed with the rest of
// the caller's work. With a cache, a folder found in order before and
// unchanged since is not listed again: its stamp also shows that it is still
// the folder it was, never a link put in its place.
void repair(monitored_file& record, repair_notice& busy, version_folder_cache* cache, folders_to_flush& changed);
// The same for one record alone, with its busy message, flushing the folders
// it changed.
void repair_versions(monitored_file& record);

// How many versions a version folder holds by its file count: every file but
// the shadow copy, never below 0. Temporaries do not count.
std::int32_t count_versions_in_folder(const fs::path& version_folder);
