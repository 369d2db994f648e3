// What every system shares of the session: a data folder that tests put
// elsewhere.
#include "session.h"

namespace {

fs::path test_data_folder;

}  // namespace

fs::path user_data_folder()
{
    if (!test_data_folder.empty())
        return test_data_folder;
    return system_user_data_folder();
}

fs::path user_cache_folder()
{
    if (!test_data_folder.empty())
        return test_data_folder / "Cache";
    return system_user_cache_folder();
}

void set_user_data_folder(const fs::path& folder)
{
    test_data_folder = folder;
}
