/*
 * Builds a small store on disk and in memory, then helps tests compare it with what is left after
 * a fault. A test calls make_store first, since saved_list and change_catalogue use the file list
 * and open catalogue it sets up. Snapshots from lasting_files go in pairs to differences, while
 * the catalogue itself is compared as path and count pairs through list_of, saved_list and
 * restart.
 */
#include "store_world.h"

#include "program_paths.h"
#include "program_start.h"
#include "safe_steps.h"

#include <algorithm>

file_contents lasting_files(const std::vector<fs::path>& folders)
{
    file_contents files;
    for (const fs::path& folder : folders) {
        // A folder that does not exist counts as empty; the iterator below would throw on it.
        if (!fs::exists(folder))
            continue;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            if (fs::is_regular_file(it->path()) && it->path().extension() != ".~")
                files[it->path().string()] = read_bytes(it->path());
        }
    }
    return files;
}

std::string differences(const file_contents& before, const file_contents& after)
{
    std::string text;
    for (const auto& [name, bytes] : before) {
        auto now = after.find(name);
        if (now == after.end())
            text += "gone: " + name + "\n";
        else if (now->second != bytes)
            text += "changed: " + name + "\n";
    }
    // The loop above can't see names that only `after` has. A renamed file therefore shows as gone
    // under one name and new under the other.
    for (const auto& each : after)
        if (before.count(each.first) == 0)
            text += "new: " + each.first + "\n";
    return text;
}

stored_list list_of(const core& monitored)
{
    stored_list list;
    for (const monitored_file& record : monitored.files)
        list.emplace_back(record.path.string(), record.version_count);
    return list;
}

void store_world::make_store()
{
    write_home_folder();
    start_catalogue();
    struct {
        const char* name;
        const char* version_pattern;
        int versions;
    } files[] = {
        {"R&D plan.txt", "R&D plan (Version no.%d) .txt", 3},
        {"Grüße an alle.odt", "Grüße an alle (Version no.%d) .odt", 12},
        {"notes", "notes (Version no.%d) ", 0},
    };
    for (const auto& each : files) {
        fs::path file = make_file(each.name, std::string("content of ") + each.name);
        catalogue->add_file(file);
        monitored_file& record = catalogue->files.back();
        for (int n = 1; n <= each.versions; ++n) {
            char name[128];
            std::snprintf(name, sizeof name, each.version_pattern, n);
            write_bytes(record.version_folder / name, "version " + std::to_string(n) + " of " + each.name);
        }
        record.version_count = each.versions;
        monitored.push_back(file);
    }
    // A failing ASSERT_TRUE leaves only this function; the calling test goes on unless it checks
    // for that.
    ASSERT_TRUE(save_catalogue(catalogue->files));
    ASSERT_TRUE(recorder.errors.empty());
}

stored_list store_world::saved_list() const
{
    // These counts repeat the table in make_store and must change with it.
    return {{monitored[0].string(), 3}, {monitored[1].string(), 12}, {monitored[2].string(), 0}};
}

void store_world::change_catalogue()
{
    // Counts 3, 12 and 0 become 103, 112 and 100. Nothing is saved here and `monitored` keeps its
    // three entries, so saved_list still describes the state before the change.
    for (monitored_file& record : catalogue->files)
        record.version_count += 100;
    catalogue->add_file(make_file("fourth & last.txt", "fourth"));
    catalogue->files.back().version_count = 7;
}

stored_list store_world::restart()
{
    // The old catalogue goes first, so counts changed but not saved are lost with it.
    catalogue.reset();
    start_store_as_the_program_does();
    return list_of(*catalogue);
}

std::vector<std::string> store_world::strays_in_data_folder() const
{
    std::vector<std::string> strays;
    if (!fs::exists(data_folder))
        return strays;
    for (fs::directory_iterator it(data_folder), end; it != end; ++it) {
        std::string name = it->path().filename().string();
        if (name != "homefolder.db" && name != "file_path.db" && name != "total_versions.db")
            strays.push_back(name);
    }
    return strays;
}

std::vector<std::string> store_world::temporaries_in_versions_folder() const
{
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(versions_folder), end; it != end; ++it)
        if (is_temp_name(it->path()))
            found.push_back(it->path().string());
    return found;
}

bool some_message_has(const std::vector<std::string>& messages, const std::vector<std::string>& parts)
{
    // All parts must be in the same message. No messages gives false; an empty `parts` matches any
    // message.
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const std::string& part) { return message.find(part) != std::string::npos; });
    });
}
