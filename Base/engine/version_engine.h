// Refresh, and the captures the program's end makes: the walks over every
// monitored file.
#pragma once

#include "catalogue.h"

// Repairs every version sequence, captures changed files, drops missing
// ones and saves the catalogue.
void refresh(core& list);
// Before the shadow copies are deleted at exit: every file changed since
// its last capture (or gone) has its shadow copy kept as its next version,
// as Refresh keeps it, and the counts are saved. No new shadow copy is
// taken: the next start makes them all.
void keep_changes_at_exit(core& list);
