// The user and the session the program runs in: where the per-user data
// lives, who the user is, where the single-instance lock goes, the system's
// request to end, and a lock on a folder that keeps other processes out.
#pragma once

#include "fs.h"

#include <wx/string.h>

#include <memory>
#include <string>

// The folder of the program's store files: the one tests set with
// set_user_data_folder, else the system's (below).
fs::path user_data_folder();
// Linux: $XDG_DATA_HOME/Orlendax, or $HOME/.local/share/Orlendax when
// XDG_DATA_HOME is unset, empty or not absolute; empty when neither is an
// absolute path, since a relative data folder would move with the working
// directory. Windows: the user's local application-data folder joined with
// Orlendax.
fs::path system_user_data_folder();
// Puts `folder` in place of the system's data folder (empty: the system's
// again). Tests use it where the system offers no variable to point it
// elsewhere.
void set_user_data_folder(const fs::path& folder);

// The program's own folder for files it makes for a while and removes
// again (copies of versions opened to be looked at), where people do not
// save their work: the test data folder's "Cache" when one is set, else the
// system's (below).
fs::path user_cache_folder();
// Linux: $XDG_CACHE_HOME/orlendax, or $HOME/.cache/orlendax when
// XDG_CACHE_HOME is unset, empty or not absolute; empty when neither is an
// absolute path. Windows: the data folder's "Cache", in the user's local
// application data.
fs::path system_user_cache_folder();

// The login name of the user running the program (empty when unknown).
wxString login_name();

// The folder that holds the per-user single-instance lock: one private to
// the user's session where the system has one ($XDG_RUNTIME_DIR), else the
// home folder. Empty means the toolkit's own choice.
wxString instance_lock_folder();
// True when another process holds the single-instance lock `name` (the
// toolkit's, in instance_lock_folder()) by the kernel's own lock on it,
// which goes with that process however it ends; the process id written in
// the file does not count, since a run that crashed leaves it behind and a
// new process may have the same id since. Not for a process that holds the
// lock itself. Windows: the lock is a kernel object, held whenever it exists.
bool instance_lock_held_elsewhere(const wxString& name);
// Removes the single-instance lock `name` that a run left behind when it
// ended without letting go of it. Windows: nothing to remove.
void remove_leftover_instance_lock(const wxString& name);

// Where a file or folder chooser opens when the program names a start
// folder in its Windows form: "/" (the current drive's root) or a drive
// such as "c:\\". A system without drives opens the user's home folder
// instead; any other folder is kept.
wxString chooser_start_folder(const wxString& folder);

// Has `handler` called on the main thread, from the toolkit's event loop,
// whenever the system asks the program to end. Linux: SIGTERM, SIGINT and
// SIGHUP; nothing else runs in the signal handler itself. Windows: WM_CLOSE
// sent to the program's hidden window of class "Orlendax end request", which
// the installer sends (the end of the session is the toolkit's event).
// Needs the toolkit's application object to exist.
void call_on_end_request(void (*handler)());

// This process's id, which names its temporaries.
unsigned long process_id();

// When users other than this one could change what `folder` holds (it
// belongs to another user, or others may write to it), says so with its
// owner and mode; empty when they cannot or when the folder cannot be seen.
std::string others_can_change(const fs::path& folder);

// An exclusive lock on a folder, held while the object lives. It keeps out
// other processes and other locks in this one; the system lets it go when
// the process ends, however it ends.
class folder_lock {
public:
    virtual ~folder_lock() = default;
};
// Waits up to `patience_ms` for the lock; raises when it cannot be had then
// (EWOULDBLOCK) or the folder cannot be opened.
std::unique_ptr<folder_lock> lock_folder(const fs::path& folder, int patience_ms);
