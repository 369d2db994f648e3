// Refresh, and the captures the program's end makes: the walks over every
// monitored file.
#pragma once

#include "catalogue.h"

#include <cstddef>

// Repairs every version sequence, captures changed files, drops missing
// ones and saves the catalogue.
void refresh(core& list);
// Captures the one record at `index` as Refresh would, for automatic
// capture: its version folder put in order first (quietly, with no busy
// message), then, when the file changed since its last capture, its shadow
// copy kept as the next version, the count saved and a fresh shadow copy
// taken. A file that is gone is neither reported nor dropped: Refresh does
// that. Returns true when a version was kept. Failures are told through
// notices() with Refresh's texts; nothing raises.
bool capture_one(core& list, size_t index);
// Before the shadow copies are deleted at exit: every file changed since
// its last capture (or gone) has its shadow copy kept as its next version,
// as Refresh keeps it, and the counts are saved. No new shadow copy is
// taken: the next start makes them all.
void keep_changes_at_exit(core& list);
