#include "catalogue_changed.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<const catalogue_listener*> listeners;

}  // namespace

catalogue_listener::catalogue_listener(std::function<void()> changed) : changed_(std::move(changed))
{
    listeners.push_back(this);
}

catalogue_listener::~catalogue_listener()
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

bool announce_catalogue_changed()
{
    // Hearing may end a listener or make one (a window closed or opened):
    // each one listening now hears once, unless it went before its turn.
    const std::vector<const catalogue_listener*> now = listeners;
    for (const catalogue_listener* listener : now) {
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->hear();
    }
    return !now.empty();
}
