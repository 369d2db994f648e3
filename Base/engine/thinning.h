// Bringing the versions on disk within the rules the person chose: the
// versions the rules let go are removed, the rest renumbered 1..k oldest
// first as the repair renumbers after versions deleted by hand, and the
// counts saved. Quiet: nobody pressed anything, so no busy message.
#pragma once

#include "catalogue.h"
#include "retention_rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The rules in force, for the thinning that follows each capture.
void set_retention_in_force(const retention_choice& choice);
const retention_choice& retention_in_force();

// Thins the records at `indices` and, when the rules bound the space of all
// versions, every record (the oldest versions across all files go first).
// `now` in seconds since 1970. A version folder not in order (its numbers
// not 1..count) is left alone: the next Refresh puts it in order first.
// Failures are told through notices(); nothing raises. Returns how many
// versions went.
//
// At any instant the folders hold every version that is to stay, in their
// order: every removal is made to last before any renaming begins, and the
// renaming is the repair's, which a restart completes.
size_t thin_versions(core& list, const std::vector<size_t>& indices, const retention_choice& choice,
                     std::int64_t now);
// Every record, as at the program's start.
size_t thin_all_versions(core& list, const retention_choice& choice, std::int64_t now);
// The records at `indices` by the rules in force, now by the disk's clock;
// nothing when no rule is on.
size_t thin_after_capture(core& list, const std::vector<size_t>& indices);

// What the rules would remove from every record's versions now, without
// touching them: for the Settings window to say before the rules are taken.
// Folders a thinning would leave alone (not in order, unreadable) count as
// keeping everything.
struct thinning_outcome {
    std::uint64_t versions = 0;
    std::uint64_t bytes = 0;
};
thinning_outcome what_thinning_would_remove(const core& list, const retention_choice& choice, std::int64_t now);
