// What every Windows file of this layer needs to call the system with a
// path: the name to hand it (the long "\\?\" form beyond MAX_PATH) and back,
// and a failed call raised as the filesystem_error the layers above catch.
//
// Paths are wide here. Narrow text of a path (`path.string()`, messages, the
// names the version engine works with) is UTF-8 throughout the program, as
// on Linux, so a name outside the ANSI code page survives every step.
#pragma once

#include "disk.h"
#include "fs.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Raises the system's `error` (from GetLastError) for a step on a path.
[[noreturn]] void fail(const char* step, const fs::path& path, DWORD error);
[[noreturn]] void fail(const char* step, const fs::path& from, const fs::path& to, DWORD error);

// The name to hand the system. Beyond MAX_PATH the ordinary form fails
// unless long paths are enabled for the whole machine, so a long path goes
// in the long form "\\?\C:\..." that takes any length. That form takes the
// name word for word, so it is given the name the ordinary form would have
// read: both forms reach the same file.
std::wstring system_name(const fs::path& path);
// A path in the long form read back in the ordinary one.
fs::path ordinary_form(const fs::path& path);

// 100-nanosecond ticks since 1601, as the system keeps times, in
// nanoseconds since 1970.
std::int64_t nanoseconds_since_1970(const FILETIME& time);
// The stamp of what an open handle holds: file_system::stamp and the folder
// watch take it alike, so that stamps of either compare.
file_stamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info);
