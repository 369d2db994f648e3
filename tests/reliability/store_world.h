// A store worth protecting, for the fault tests: monitored files with odd
// names, version files in their folders, and the three store files saved
// the normal way. The tests break something, run the real code, and compare
// every lasting file byte for byte with what was there before.
#pragma once

#include "fixture.h"
#include "program_paths.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Path -> bytes of every file below `folders`, except shadow copies ("*.~"),
// which every start makes afresh.
using file_contents = std::map<std::string, std::string>;
file_contents lasting_files(const std::vector<fs::path>& folders);
// Names what differs ("changed: X", "gone: Y", "new: Z"); empty when equal.
std::string differences(const file_contents& before, const file_contents& after);

// A catalogue as the store holds it: path and count of each record.
using stored_list = std::vector<std::pair<std::string, std::int32_t>>;
stored_list list_of(const core& monitored);

class store_world : public engine_test {
protected:
    // Writes homefolder.db, monitors three files with 3, 12 and 0 versions
    // and saves the catalogue. The catalogue stays open.
    void make_store();
    // The catalogue the store holds after make_store().
    stored_list saved_list() const;
    // Changes the open catalogue so that a save differs in every line and in
    // length: every count grows and a fourth file joins.
    void change_catalogue();
    // Every store and version file, now.
    file_contents lasting() const { return lasting_files({data_folder, versions_folder}); }
    // Closes the catalogue (as at exit, without saving) and starts the store
    // again as the program does; returns what it loaded.
    stored_list restart();
    // Files in the data folder other than the three store files.
    std::vector<std::string> strays_in_data_folder() const;
    // Temporaries anywhere below the versions folder.
    std::vector<std::string> temporaries_in_versions_folder() const;

    std::vector<fs::path> monitored;  // the files make_store() monitors
};

// True when some message holds every one of `parts`.
bool some_message_has(const std::vector<std::string>& messages, const std::vector<std::string>& parts);
