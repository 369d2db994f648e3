// A window that changes the catalogue outside the main window's commands
// (a Restore in a history window) says so, and the window that shows the
// catalogue's list hears it and shows the list again; neither knows the
// other.
#pragma once

#include <functional>

// Hears every announcement while it lives.
class catalogue_listener {
public:
    explicit catalogue_listener(std::function<void()> changed);
    ~catalogue_listener();
    catalogue_listener(const catalogue_listener&) = delete;
    catalogue_listener& operator=(const catalogue_listener&) = delete;

    void hear() const { changed_(); }

private:
    std::function<void()> changed_;
};

// Tells every listener that the catalogue changed; false when none listens.
bool announce_catalogue_changed();
