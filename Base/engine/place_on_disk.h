// A place the person names (a file to save, a folder to keep versions in),
// compared with the places the program keeps or watches however either is
// spelt: as written with its "." and ".." steps gone, and as the system
// finds it, its folder's links resolved, by the rule for names of the folder
// it lies in (case may not count there, even on Linux).
#pragma once

#include "fs.h"

class place_on_disk {
public:
    // `path` need not be there yet; its folder is resolved when it can be.
    explicit place_on_disk(const fs::path& path);

    // Whether `other` names this very place.
    bool is(const fs::path& other) const;
    // Whether this place is `folder` or lies anywhere below it.
    bool lies_in(const fs::path& folder) const;
    // Whether `folder` lies anywhere below this place (not this place itself).
    bool holds(const fs::path& folder) const;
    // As the system finds it.
    const fs::path& found() const { return found_; }

private:
    fs::path::string_type key(const fs::path& path) const;
    bool within(const fs::path& inner, const fs::path& outer) const;

    fs::path written_;
    fs::path found_;
    bool ignore_case_;
};

// `path` as the system finds it: its folder with every link resolved and
// every "." and ".." step gone, and its own name. A folder that cannot be
// resolved is taken as written, without its dot steps.
fs::path as_found(const fs::path& path);
