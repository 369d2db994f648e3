// How many inotify watches the program may take of the user's limit, which
// all their programs share.
#pragma once

#include <cstddef>

namespace posix {

// The watches the user's processes hold now (this one's included), as the
// kernel reports each inotify instance's.
std::size_t inotify_watches_held_by_user();
// Of `limit` (max_user_watches), with `held_now` held: what is left once
// the others have room to hold as many again, and at least an eighth of
// the limit stays free.
std::size_t inotify_watch_budget(std::size_t limit, std::size_t held_now);

}  // namespace posix
