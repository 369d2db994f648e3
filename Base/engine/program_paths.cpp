// Where the program keeps what it keeps: the versions folder, the data folder
// and the three store files in it.
#include "program_paths.h"

#include "messages.h"
#include "notices.h"
#include "place_on_disk.h"
#include "session.h"

#include <stdexcept>
#include <string>
#include <utility>

// Not set by compute_paths(), which fills only the four paths below.
fs::path home_folder;

fs::path data_folder;

fs::path homefolder_db;

fs::path file_path_db;

fs::path total_versions_db;

// Must run before the store paths are used; when it throws, data_folder is left empty and the
// store paths keep their earlier values.
void compute_paths()
{
    data_folder = user_data_folder();
    if (data_folder.empty())
        throw std::runtime_error("The data folder of Orlendax cannot be found: the system names no full path "
                                 "for the user's data (the home folder is not set, or is not a full path), and "
                                 "a folder relative to wherever Orlendax was started from would not be found "
                                 "again.\nOrlendax cannot start.");
    homefolder_db = data_folder / "homefolder.db";
    file_path_db = data_folder / "file_path.db";
    total_versions_db = data_folder / "total_versions.db";
}

std::string why_not_a_versions_folder(const fs::path& versions)
{
    // as_found() resolves an empty path as ".", so without this exit the current folder would be
    // compared as if it were the data folder.
    if (data_folder.empty())
        return std::string();
    place_on_disk place(versions);
    // With the data folder at /u/data, lies_in() refuses /u/data and /u/data/x, and holds()
    // refuses /u; /u/data2 passes, because a match must end at a separator.
    if (!place.lies_in(data_folder) && !place.holds(data_folder))
        return std::string();
    return "The Orlendax folder " + quoted(versions) + " cannot be kept there: it would share its place with " +
           "the data folder of Orlendax " + quoted(data_folder) + ", where Orlendax keeps its own files." +
           "\nPlease choose another folder.";
}

void warn_about_exposed_folders()
{
    // The paths are copied at the call, so both must be set beforehand.
    const std::pair<const char*, fs::path> folders[] = {{"the Orlendax folder", home_folder},
                                                         {"the data folder", data_folder}};
    for (const auto& [what, folder] : folders) {
        // An empty answer means there is nothing to report; each exposed folder gets its own
        // message.
        std::string why = others_can_change(folder);
        if (!why.empty())
            notices().error("Warning: other users can change " + std::string(what) + " \"" + folder.string() +
                            "\": " + why + ". They could alter or remove what Orlendax keeps there.");
    }
}
