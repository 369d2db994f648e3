// Placeholder until the version engine lands: keeps the engine linkable.
#include "catalogue.h"
#include "store_files.h"

void monitored_file::repair_versions() {}

void core::refresh()
{
    save_catalogue();
}
