// Refresh, and the captures the program's end makes: the walks over every
// monitored file.
#pragma once

#include "catalogue.h"

#include <cstddef>
#include <vector>

// Repairs every version sequence, captures changed files, drops missing
// ones and saves the catalogue.
void refresh(core& list);
// Captures the records at `indices` as Refresh would, for automatic
// capture: each version folder put in order first (quietly, with no busy
// message), then each file that changed since its last capture has its
// shadow copy kept as the next version; the counts are saved once, and
// fresh shadow copies taken. Many files saved at once cost one pass, as in
// Refresh: one flush of their copies, one save of the store. A file that is
// gone is neither reported nor dropped: Refresh does that. Returns how many
// versions were kept. Failures are told through notices() with Refresh's
// texts; nothing raises.
size_t capture_files(core& list, const std::vector<size_t>& indices);
// Before the shadow copies are deleted at exit: every file changed since
// its last capture (or gone) has its shadow copy kept as its next version,
// as Refresh keeps it, and the counts are saved. No new shadow copy is
// taken: the next start makes them all.
void keep_changes_at_exit(core& list);
