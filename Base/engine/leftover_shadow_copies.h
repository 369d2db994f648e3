// Shadow copies a start finds left by a run that ended without its exit (a
// crash, a kill, a power cut, an exit whose keeping failed): the state they
// hold is kept as a version before the fresh copies take their place.
#pragma once

#include "catalogue.h"

// For each of `list.leftovers`: a leftover that holds neither the file as
// it is now nor the newest version becomes the record's next version,
// flushed and counted, as a Refresh keeps a changed file's shadow copy
// (its folder put in order first); a fresh copy of the file then takes the
// shadow copy's name. The counts are saved once for all. A leftover that
// cannot be kept stays the record's shadow copy, for the next Refresh to
// keep.
void keep_leftover_shadow_copies(core& list);
