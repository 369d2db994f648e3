/*
 * Builds a fresh folder tree, points the store's paths into it, and reads files back for checks.
 */
#include "crash_world.h"

#include "program_paths.h"
#include "store_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace crash_harness {

world make_world(const fs::path& parent)
{
    world w;
    w.root = parent / fs::unique_path("orlendax-crash-%%%%-%%%%");
    w.user_folder = w.root / "user files";
    w.versions_folder = w.root / "R&D keep" / "Orlendax";
    fs::create_directories(w.user_folder);
    // Only the parent is made here; this call does not create the versions folder itself.
    fs::create_directories(w.versions_folder.parent_path());
    ::setenv("XDG_DATA_HOME", (w.root / "data").c_str(), 1);
    compute_paths();
    home_folder = w.versions_folder;
    write_home_folder();
    return w;
}

std::string read_bytes(const fs::path& file, bool& present)
{
    std::ifstream in(file.string(), std::ios::binary);
    // An empty file counts as present; a missing one also yields an empty string, so only this
    // flag tells them apart.
    present = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace crash_harness
