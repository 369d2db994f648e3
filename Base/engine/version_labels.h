// The labels a person gives versions, kept in a file of the program's own in
// the data folder (never in the store files). A label belongs to a state,
// found by its saved time and size, not to a number: it follows its version
// when versions are renumbered, and goes when the version is deleted.
#pragma once

#include "fs.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// What tells one version of a file from the others without its number: the
// write time it carries (in nanoseconds since 1970) and its size.
struct version_state {
    std::int64_t saved_ns = 0;
    std::uint64_t size = 0;
    bool operator<(const version_state& other) const
    {
        return std::tie(saved_ns, size) < std::tie(other.saved_ns, other.size);
    }
};

// The longest label kept: a label is a short text, shown in a column.
constexpr size_t longest_label = 200;

class version_labels {
public:
    // The label of the state in `version_folder`; empty when it has none.
    std::string label_of(const fs::path& version_folder, const version_state& state) const;
    bool has_labels(const fs::path& version_folder) const;
    // Gives the state a label (cut to longest_label, line ends made blanks);
    // an empty text clears it.
    void set(const fs::path& version_folder, const version_state& state, const std::string& text);
    // The folder's labels whose state is none of `present` (versions
    // deleted) go; true when any went.
    bool keep_only(const fs::path& version_folder, const std::vector<version_state>& present);

    // The file's text and back: see docs/architecture.md.
    std::string text() const;
    // Lines it cannot read are skipped; their count is returned.
    size_t read(const std::string& text);

private:
    std::map<std::string, std::map<version_state, std::string>> labels_;
};

// The labels file in the data folder (compute_paths must have run).
fs::path labels_file();
// The program's one set of labels.
version_labels& program_labels();
// Reads the labels file into program_labels(); a missing file is no labels.
// A file that cannot be read is told through notices().
void load_labels();
// Writes program_labels() as the store files are written (temporary,
// flushed, renamed into place); a failure is told and returns false.
bool save_labels();
