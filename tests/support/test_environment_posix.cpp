/*
 * Changes variables of the running process, and redirects the data and cache folders for as long
 * as a scoped_data_home lives.
 */
#include "test_environment.h"

#include <cstdlib>

void set_environment(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 1);
}

void unset_environment(const char* name)
{
    ::unsetenv(name);
}

scoped_data_home::scoped_data_home(const boost::filesystem::path& base)
{
    // The flag tells an unset variable from one set to an empty value. The text is copied before
    // setenv, which may invalidate the pointer.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    had_previous_ = xdg != nullptr;
    if (had_previous_)
        previous_ = xdg;
    set_environment("XDG_DATA_HOME", base.string());
    // The program's cache (its opened versions) stays inside the test's
    // folder too.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    had_previous_cache_ = cache != nullptr;
    if (had_previous_cache_)
        previous_cache_ = cache;
    set_environment("XDG_CACHE_HOME", (base / "cache").string());
}

// Nested objects must end in reverse order, or an outer value comes back too early.
scoped_data_home::~scoped_data_home()
{
    if (had_previous_)
        set_environment("XDG_DATA_HOME", previous_);
    else
        unset_environment("XDG_DATA_HOME");
    if (had_previous_cache_)
        set_environment("XDG_CACHE_HOME", previous_cache_);
    else
        unset_environment("XDG_CACHE_HOME");
}
