#include "single_instance.h"

#include "lifecycle.h"
#include "program_paths.h"
#include "session.h"
#include "show_request.h"
#include "store_files.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <stdexcept>

std::shared_ptr<wxSingleInstanceChecker> instance_checker;
std::unique_ptr<show_request_listener> show_listener;

namespace {

using steady = std::chrono::steady_clock;

// How long a second start waits for the running program to show its window
// before it says that program is running.
constexpr int show_patience_ms = 2000;
// How often a start looks again while another is still starting (it holds
// a lock but does not listen yet).
constexpr int retry_pause_ms = 20;
// How long a lock file that names no process is taken for one being made
// by a start that is under way.
constexpr int unnamed_lock_patience_ms = 300;

int ms_since(steady::time_point then)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - then).count());
}

// Takes the store's lock, which decides whether a program runs on this
// store: the kernel lets it go however a program ends. Held from here on by
// the start that gets it. False when another process holds it. A data
// folder not made yet (the first run) holds no one out, and this start
// makes none: the single-instance lock alone keeps a second first run out.
bool no_other_program_holds_the_store()
{
    try {
        compute_paths();
        if (!exists_on_disk(data_folder))
            return true;
    } catch (const std::exception&) {
        return true;  // the start says why it cannot go on later
    }
    return hold_store_for_this_process();
}

enum class instance_lock { taken, held_by_a_program };

// The single-instance lock. A lock file whose process id names a living
// process that holds no lock on it (a run that crashed left it, and its id
// was given to another process since) is removed and taken; one that cannot
// be made at all counts as no other instance.
instance_lock take_instance_lock()
{
    const steady::time_point started = steady::now();
    bool removed = false;
    for (;;) {
        instance_checker = std::make_shared<wxSingleInstanceChecker>();
        bool locked;
        {
            wxLogNull quiet;
            locked = instance_checker->Create(instance_lock_name(), instance_lock_folder());
        }
        if (locked && !instance_checker->IsAnotherRunning())
            return instance_lock::taken;
        if (instance_lock_held_elsewhere(instance_lock_name())) {
            instance_checker.reset();
            return instance_lock::held_by_a_program;
        }
        if (locked && !removed) {
            instance_checker.reset();
            remove_leftover_instance_lock(instance_lock_name());
            removed = true;
            continue;
        }
        // A file that names no process yet may be a start's that has only
        // just made it: it locks it next.
        if (locked || ms_since(started) >= unnamed_lock_patience_ms)
            return instance_lock::taken;
        wxMilliSleep(retry_pause_ms);
    }
}

// True when some other program holds either lock; both are the kernel's,
// so a program that ended holds neither. The store's lock, once free, is
// this start's (`store_ours`).
bool another_program_holds_a_lock(bool& store_ours)
{
    if (!store_ours)
        store_ours = no_other_program_holds_the_store();
    return !store_ours || instance_lock_held_elsewhere(instance_lock_name());
}

// Asks the program that runs to show its window, for as long as it is
// starting: until it answers, or neither lock is held any more (then
// `came_free` is set), or the patience is over. Once a program listens it
// has the whole patience to answer: it may still be on its way to its
// event loop.
bool hand_over(bool& store_ours, bool& came_free)
{
    const steady::time_point started = steady::now();
    for (;;) {
        switch (ask_to_show(instance_lock_name(), show_patience_ms)) {
        case show_answer::shown:
            return true;
        case show_answer::no_answer:
            return false;
        case show_answer::nobody_listens:
            break;
        }
        if (!another_program_holds_a_lock(store_ours)) {
            came_free = true;
            return false;
        }
        if (ms_since(started) >= show_patience_ms)
            return false;
        wxMilliSleep(retry_pause_ms);
    }
}

}  // namespace

void release_instance_lock()
{
    // The listener first: once the lock is free, the next run makes its own
    // socket in the same place, which this one must not remove.
    show_listener.reset();
    instance_checker.reset();
}

wxString instance_lock_name()
{
    return wxString::Format("MyApp-%s", login_name());
}

bool SingleInstanceCheck(bool start_hidden, bool& handed_over)
{
    // The store's lock comes first: a program that has taken the
    // single-instance lock holds the store already.
    bool store_ours = no_other_program_holds_the_store();
    // A program that ends while this start asks leaves the way free; after
    // a few rounds of that, this start gives up all the same.
    for (int round = 0;; ++round) {
        if (store_ours && take_instance_lock() == instance_lock::taken)
            break;
        // A start meant to stay in the tray has nothing to show: the running
        // program does what it came for.
        bool came_free = false;
        if (start_hidden || hand_over(store_ours, came_free))
            handed_over = true;
        else if (came_free && round < 3)
            continue;
        else
            wxLogError("%s", "Orlendax is already running");
        if (store_ours)
            let_go_of_store();
        return false;
    }
    show_listener.reset();  // a listener of an earlier check goes before its socket is made again
    show_listener = listen_for_show_requests(instance_lock_name(), show_program_window);
    return true;
}
