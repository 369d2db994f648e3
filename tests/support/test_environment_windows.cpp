/*
 * Changes variables through the C runtime, and redirects the data folder with one platform call
 * when a scoped_data_home is made and another when it ends.
 */
#include "test_environment.h"

#include "disk.h"
#include "messages.h"
#include "names.h"
#include "safe_steps.h"
#include "session.h"

#include <cstdlib>

void set_environment(const char* name, const std::string& value)
{
    ::_putenv_s(name, value.c_str());
}

void unset_environment(const char* name)
{
    // An empty value removes the variable.
    ::_putenv_s(name, "");
}

scoped_data_home::scoped_data_home(const boost::filesystem::path& base)
{
    set_user_data_folder(base / "Orlendax");
}

scoped_data_home::~scoped_data_home()
{
    set_user_data_folder(fs::path());
}
