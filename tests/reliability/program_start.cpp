/*
 * Rebuilds the global catalogue from the store on disk, then thins old versions by the retention
 * in force.
 */
#include "program_start.h"

#include "catalogue.h"
#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "program_paths.h"
#include "store_files.h"
#include "thinning.h"
#include "version_labels.h"

void start_store_as_the_program_does()
{
    compute_paths();
    try {
        // Comes before loading, because finishing a save renames its pending files over the ones
        // read below.
        finish_interrupted_save();
    } catch (const fs::filesystem_error& error) {
        notices().error(describe_failure("Could not finish the last save of the list of monitored files:", error));
    }
    read_home_folder();
    catalogue = std::make_shared<core>(home_folder);
    // With no list on disk the catalogue stays as constructed, and no read error arises.
    if (disk().status(file_path_db).type() != fs::file_not_found)
        load_catalogue(*catalogue);
    load_labels();
    // As the program's start does once its settings are read.
    thin_all_versions(*catalogue, retention_in_force(), disk().clock_ns() / 1'000'000'000);
}
