// The environment of the test process, and where it puts the program's data
// folder, by each system's means.
#pragma once

#include <boost/filesystem.hpp>

#include <string>

// Sets or removes a variable of this process.
void set_environment(const char* name, const std::string& value);
void unset_environment(const char* name);

// Points the program's data folder at `base`/Orlendax until destruction.
// Linux: through XDG_DATA_HOME, as a user would. Windows: its known folders
// follow no variable, so through the platform layer's set_user_data_folder.
class scoped_data_home {
public:
    explicit scoped_data_home(const boost::filesystem::path& base);
    ~scoped_data_home();
    scoped_data_home(const scoped_data_home&) = delete;
    scoped_data_home& operator=(const scoped_data_home&) = delete;

private:
    std::string previous_;
    bool had_previous_ = false;
    std::string previous_cache_;
    bool had_previous_cache_ = false;
};
