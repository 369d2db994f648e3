// Linux: a window manager (openbox) on the test's display while the object
// lives, for what needs one: minimising, stacking, windows mapped late.
#pragma once

#include <wx/app.h>
#include <wx/utils.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

class window_manager {
public:
    window_manager()
    {
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        if (::posix_spawnp(&pid_, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        for (int round = 0; pid_ > 0 && round < 50; ++round) {
            wxYield();
            wxMilliSleep(10);
        }
    }
    ~window_manager()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

