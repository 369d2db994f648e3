// Two changes to the platform layer, tried here through the replaceable disk
// so their effect can be measured before anyone adopts them:
//
// - list_files by one recursive readdir that takes each entry's type from
//   the directory itself, instead of wxDir::GetAllFiles, which stats every
//   entry through wxFileName and converts every name to wide characters and
//   back;
// - a copy is not fsynced when it is made; a shadow copy is fsynced just
//   before it is published as a version. A shadow copy lost in a crash is
//   made afresh at the next start, so only a published version needs to
//   be on disk, and by the time a file changes again its shadow copy has
//   usually been written back already.
#pragma once

#include "platform.h"

class proposed_disk : public file_system {
public:
    std::vector<fs::path> list_files(const fs::path& folder) override;
    void copy_new_file(const fs::path& from, const fs::path& to) override;
    void rename_no_replace(const fs::path& from, const fs::path& to) override;
};
