// One monitored file's record.
#include "monitored_file.h"

#include "disk.h"
#include "version_names.h"

monitored_file::monitored_file(const fs::path& file_path)
    : path(file_path), write_time(disk().last_write_time(file_path)), version_count(0)
{
}

monitored_file::monitored_file(const fs::path& file_path, std::int32_t known_write_time)
    : path(file_path), write_time(known_write_time), version_count(0)
{
}

void monitored_file::update_write_time()
{
    write_time = disk().last_write_time(path);
}

// The coarsest clock a file system keeps times with (FAT's) steps every two
// seconds.
constexpr std::int64_t coarsest_time_step_s = 2;

void monitored_file::copied_at(std::int32_t file_time)
{
    write_time = file_time;
    std::int64_t now_s = disk().clock_ns() / 1'000'000'000;
    // A clock that went back since counts as near, which costs only a look.
    saved_near_copy = now_s - file_time <= coarsest_time_step_s;
}

fs::path version_file_path(const monitored_file& record, std::int32_t number)
{
    return record.version_folder / version_file_name(record.path, number);
}

bool has_own_version_folder(const monitored_file& record)
{
    return has_stem_of_its_own(record.path);
}
