/*
 * Keeps labels in memory as a map from version folder to state to text, and carries that map to
 * and from a tab-separated text file. load_labels replaces the program's single set with what the
 * file holds; set and keep_only then change memory alone, so a change lasts beyond the run only
 * once save_labels has written the whole set out. A folder stays in the map only while it has a
 * label, which is what lets has_labels merely look for the key.
 */
#include "version_labels.h"

#include "disk.h"
#include "messages.h"
#include "notices.h"
#include "program_paths.h"
#include "safe_steps.h"
#include "text_lines.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Starts with '#', so read passes over it without counting it as a skipped line.
const char* const header = "# Orlendax version labels: version folder, saved time (ns), size (bytes), label\n";

// Backslash, tab and line ends written as \\, \t, \n, \r: one label a line.
std::string escaped(const std::string& text)
{
    std::string out;
    // The backslash needs escaping too: a folder C:\temp written as it stands would come back with
    // a tab in place of "\t".
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escaped in one pass from the left, so an escaped backslash followed by t gives backslash
// and t, not a tab. A lone backslash at the end is kept; before any other character it is dropped.
std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        char next = text[++at];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Keeps empty fields: n tabs always give n + 1 fields, which is what read's test for exactly four
// relies on.
std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

// Twenty characters is the length of both 18446744073709551615 and -9223372036854775808, the
// longest 64-bit values. Empty text and a bare "-" are refused.
bool whole_number(const std::string& text, bool may_be_negative)
{
    size_t digits = may_be_negative && !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits && text.size() <= 20 &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// A label is one short line.
std::string tidied(const std::string& text)
{
    // The cut comes before the trimming, so leading blanks count towards the limit.
    std::string line = text.substr(0, longest_label);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // For "  ab c " first is 2 and the last non-blank is 5, so 4 characters remain: "ab c".
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string version_labels::label_of(const fs::path& version_folder, const version_state& state) const
{
    auto folder = labels_.find(version_folder.string());
    if (folder == labels_.end())
        return {};
    auto label = folder->second.find(state);
    return label == folder->second.end() ? std::string() : label->second;
}

bool version_labels::has_labels(const fs::path& version_folder) const
{
    return labels_.count(version_folder.string()) != 0;
}

void version_labels::set(const fs::path& version_folder, const version_state& state, const std::string& text)
{
    std::string label = tidied(text);
    // This makes an entry for a folder not yet known, even when the label is being cleared; the
    // check at the end takes an empty one out again.
    auto& folder = labels_[version_folder.string()];
    if (label.empty())
        folder.erase(state);
    else
        folder[state] = label;
    if (folder.empty())
        labels_.erase(version_folder.string());
}

bool version_labels::keep_only(const fs::path& version_folder, const std::vector<version_state>& present)
{
    auto folder = labels_.find(version_folder.string());
    if (folder == labels_.end())
        return false;
    // binary_search needs the order of version_state's operator<, and the caller's list may come
    // in any order.
    std::vector<version_state> sorted = present;
    std::sort(sorted.begin(), sorted.end());
    bool removed = false;
    for (auto label = folder->second.begin(); label != folder->second.end();) {
        if (std::binary_search(sorted.begin(), sorted.end(), label->first)) {
            ++label;
            continue;
        }
        // erase returns the next entry, so the loop must not step forward here as well.
        label = folder->second.erase(label);
        removed = true;
    }
    if (folder->second.empty())
        labels_.erase(folder);
    return removed;
}

std::string version_labels::text() const
{
    std::string out = header;
    for (const auto& [folder, states] : labels_)
        for (const auto& [state, label] : states)
            out += escaped(folder) + "\t" + std::to_string(state.saved_ns) + "\t" + std::to_string(state.size) +
                   "\t" + escaped(label) + "\n";
    return out;
}

size_t version_labels::read(const std::string& text)
{
    labels_.clear();
    size_t skipped = 0;
    for (const std::string& line : text_lines(text)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = split_tabs(line);
        if (fields.size() != 4 || fields[0].empty() || !whole_number(fields[1], true) ||
            !whole_number(fields[2], false)) {
            ++skipped;
            continue;
        }
        // Going through set tidies labels edited by hand, and lets the later of two lines for one
        // state win.
        version_state state{std::strtoll(fields[1].c_str(), nullptr, 10),
                            std::strtoull(fields[2].c_str(), nullptr, 10)};
        set(unescaped(fields[0]), state, unescaped(fields[3]));
    }
    return skipped;
}

fs::path labels_file()
{
    return data_folder / "version_labels.txt";
}

version_labels& program_labels()
{
    static version_labels labels;
    return labels;
}

void load_labels()
{
    std::string text;
    try {
        text = disk().read_file(labels_file());
    } catch (const fs::filesystem_error& error) {
        if (!is_not_found(error.code()))
            notices().error("Could not read the labels of the versions: " + describe(step_error("reading", error)) +
                            "\nThe versions show no labels, and none protects its version, until it can be read.");
        // Labels from an earlier load must not linger, whether the file is missing or unreadable.
        program_labels() = version_labels();
        return;
    }
    size_t skipped = program_labels().read(text);
    if (skipped > 0)
        notices().error("The labels file " + quoted(labels_file()) + " holds " + std::to_string(skipped) +
                        " line(s) Orlendax cannot read: they are left out, and dropped when labels are next saved.");
}

// A failed write leaves the labels in memory unchanged, so a later call can try again.
bool save_labels()
{
    try {
        during("saving the labels to", [&] { write_into_place(labels_file(), program_labels().text()); });
        return true;
    } catch (const fs::filesystem_error& error) {
        notices().error("Could not save the labels of the versions. " + describe(error));
        return false;
    }
}
