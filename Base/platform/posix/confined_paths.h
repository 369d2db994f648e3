// Where a call on a path acts, its place: below the versions folder named
// by confine_below, the path's own folder reached from the versions folder
// one folder at a time with no link followed; elsewhere, during a run of
// looks, a folder kept open (file_system::keep_folders_open) that the path
// is looked up from. Every file_system member of this folder makes its
// calls on a path through these.
#pragma once
#include "disk.h"
#include "posix_calls.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {

// The rest of `text` below the confined root ("stem/name"), or null when
// `text` lies elsewhere or is the root itself.
const char* below_confined_root(const std::string& text);

// Where a call on a path acts: the folder `at` and the `name` in it, for the
// *at() calls. Below the confined root, `at` is the path's own folder,
// reached from the root one folder at a time without following a link, and
// held open until the call is done; elsewhere it is a kept folder, or
// AT_FDCWD with the whole path.
struct place {
    int at = AT_FDCWD;
    const char* name = nullptr;
    bool confined = false;
    int kept = -1;  // the kept descriptor looked from, if any
    int held = -1;  // a descriptor opened for this call alone
    std::string last;

    place() = default;
    place(const place&) = delete;
    place& operator=(const place&) = delete;
    ~place()
    {
        if (held >= 0)
            ::close(held);
    }
    // Flags that keep a call from following a link at the path's own name,
    // where no link may be followed.
    int no_follow() const { return confined ? O_NOFOLLOW : 0; }
};

}  // namespace posix

// The folders of the last paths looked at, each opened once a second path
// below it came (a path alone in its folder costs no more than a plain
// look). Two are kept: a start and a Refresh take turns between a monitored
// file's folder and the versions folder, each path below one of them.
struct file_system::open_folder {
    static constexpr int not_open = -1;
    static constexpr int cannot_open = -2;  // paths below it are looked at whole

    struct kept_folder {
        std::string path;  // empty: none yet
        int fd = not_open;
        std::uint64_t last_look = 0;

        void close()
        {
            if (fd >= 0)
                ::close(fd);
            fd = not_open;
        }

        void replace_by(const std::string& text, size_t slash, std::uint64_t look)
        {
            close();
            path.assign(text, 0, slash);
            last_look = look;
        }

        // Whether `text` names something below this folder, by a name that
        // is no full path of its own.
        bool holds(const std::string& text) const
        {
            return !path.empty() && text.size() > path.size() + 1 && text[path.size()] == '/' &&
                   text[path.size() + 1] != '/' && text.compare(0, path.size(), path) == 0;
        }
    };

    std::array<kept_folder, 2> folders;
    std::uint64_t looks = 0;
    // The confined root, opened once for the whole run of looks.
    std::string root_path;
    int root_fd = not_open;

    ~open_folder();

    void close_root();

    // The confined root's descriptor, opened at its first use; negative
    // when it cannot be opened.
    int root();

    // A kept folder that may have been replaced since it was opened: the
    // next look opens its path afresh.
    void forget(int fd);

    // Finds the place of a call on `path` (see place). Below the confined
    // root, the folders on the way are opened one by one from the root,
    // never through a link: one there fails with link_not_folder, at
    // whatever instant it was put in place. Elsewhere, with `look`, the path
    // is looked up from a kept folder that holds it. `kept` may be null
    // (no run of looks). The error names no path: the caller names it.
    static boost::system::error_code find(open_folder* kept, const fs::path& path, posix::place& where, bool look);

    // The places of both ends of a rename of `from` to `to`; a failure to
    // find either is the rename's.
    static void find_rename_ends(open_folder* kept, const fs::path& from, const fs::path& to, posix::place& source,
                                 posix::place& target);

    // Runs `call` (at, name) at the place of `path`, which returns 0 or -1
    // with errno. A "not found" met through a kept folder is asked again
    // from that folder's path opened afresh: the folder may have been
    // replaced since it was opened (moved aside, a copy put in its place),
    // and every file may still be at its path.
    template <typename Call>
    static boost::system::error_code at_place(open_folder* kept, const fs::path& path, bool look, Call call)
    {
        for (bool again = false;; again = true) {
            posix::place where;
            boost::system::error_code failed = find(kept, path, where, look);
            if (!failed && call(where.at, where.name) == 0)
                return {};
            if (!failed)
                failed = posix::system_error(errno);
            if (again || where.kept < 0 || !is_not_found(failed))
                return failed;
            kept->forget(where.kept);
        }
    }

    // open_regular_file at the place of `path`, asked again as at_place asks.
    // Below the confined root a link is not followed at the name either.
    static int open_regular(open_folder* kept, const char* step, const fs::path& path, int flags, bool look,
                            mode_t mode = 0, struct stat* seen = nullptr);

    // Where to look `text` up from: the deepest kept folder it lies below,
    // with `name` the rest of the path; else AT_FDCWD with `name` the whole
    // path, and the path's folder takes the place of the one looked in
    // longest ago.
    int look_from(const std::string& text, const char*& name);
};
