/*
 * Runs file operations on the real disk through file_system while keeping an in-memory model of
 * what a power cut would leave behind. Each file or folder is a node with an id, holding its
 * current and its durable content; names_now_ and names_durable_ map paths to those ids, and
 * pending_ lists, in order, the name changes not yet flushed. Mutating calls go through step,
 * which counts them and can start the cut; after that, they and the overridden queries throw. The
 * flush calls move content and names to the durable side, and rebuild then rewrites the watched
 * folders as one chosen outcome of the cut.
 */
#include "power_loss_disk.h"

#include "disk.h"
#include "safe_steps.h"
#include "test_files.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <set>

namespace {

std::string parent_of(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

// Names accepted by is_temp_name all read the same in the step list, so its text does not depend
// on which temporary name was picked.
std::string short_name(const fs::path& path)
{
    return is_temp_name(path) ? "<temporary>" : path.filename().string();
}

// Throws the filesystem error type with EIO, so callers meet the cut as they would a failed disk
// operation.
[[noreturn]] void power_failure(const fs::path& path)
{
    throw fs::filesystem_error("power cut", path, boost::system::error_code(EIO, boost::system::system_category()));
}

}  // namespace

// Pairs each of the four name rules with two content rules, giving eight cases. The number given
// to name_kept is the position in pending_, while the first argument of a content rule counts
// unflushed files. Cutting to half rounds down: five bytes leave two.
std::vector<power_loss_disk::worst_case> power_loss_disk::worst_cases()
{
    struct names {
        const char* name;
        std::function<bool(size_t)> kept;
    };
    const names name_rules[] = {
        {"no pending name kept", [](size_t) { return false; }},
        {"every pending name kept", [](size_t) { return true; }},
        {"even pending names kept", [](size_t n) { return n % 2 == 0; }},
        {"odd pending names kept", [](size_t n) { return n % 2 == 1; }},
    };
    std::vector<worst_case> cases;
    for (const names& rule : name_rules) {
        cases.push_back({std::string(rule.name) + ", unflushed contents lost", rule.kept,
                         [](size_t, const std::string& durable, const std::string&) { return durable; }});
        cases.push_back({std::string(rule.name) + ", unflushed contents cut to half", rule.kept,
                         [](size_t, const std::string&, const std::string& now) { return now.substr(0, now.size() / 2); }});
    }
    return cases;
}

// The same seed gives the same outcome whatever the order of the questions, because draw builds a
// fresh generator from seed, n and salt on each call. The salts separate the three decisions: 1
// for names, 2 for which content survives, 3 for where it is cut.
power_loss_disk::worst_case power_loss_disk::random_case(std::uint64_t seed)
{
    auto draw = [seed](size_t n, std::uint64_t salt) { return std::mt19937_64(seed * 1000003u + n * 7919u + salt)(); };
    return {"random " + std::to_string(seed), [draw](size_t n) { return draw(n, 1) % 2 == 0; },
            [draw](size_t n, const std::string& durable, const std::string& now) -> std::string {
                switch (draw(n, 2) % 3) {
                case 0:
                    return durable;
                case 1:
                    return now;
                default:
                    // The remainder runs from 0 to the full size inclusive, and the added one
                    // keeps the divisor from being zero when the content is empty.
                    return now.substr(0, draw(n, 3) % (now.size() + 1));
                }
            }};
}

// What is already in the folders counts as durable: scan records each file with equal current and
// durable content, and the names are copied across once all roots are read.
power_loss_disk::power_loss_disk(std::vector<fs::path> folders) : roots_(std::move(folders))
{
    for (const fs::path& root : roots_)
        scan(root);
    names_durable_ = names_now_;
}

void power_loss_disk::scan(const fs::path& folder)
{
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        bool is_folder = fs::is_directory(it->symlink_status());
        std::string content = is_folder ? "" : read_bytes(it->path());
        note_create(it->path(), is_folder, content, content);
        if (is_folder)
            scan(it->path());
    }
    // note_create queues each name it records, but these were on disk beforehand, so none may be
    // left waiting for a flush.
    pending_.clear();
}

// True only for paths strictly inside a root, not for the root itself. The slash check keeps a
// root of /a/b from claiming /a/bc.
bool power_loss_disk::watched(const fs::path& path) const
{
    const std::string& text = path.native();
    for (const fs::path& root : roots_) {
        const std::string& prefix = root.native();
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 && text[prefix.size()] == '/')
            return true;
    }
    return false;
}

// Unlike watched, this also accepts the folder itself. An empty folder matches nothing, so leaving
// an ignored path empty ignores nothing.
bool power_loss_disk::below(const fs::path& path, const fs::path& folder)
{
    return !folder.empty() &&
           (path == folder || path.native().compare(0, folder.native().size() + 1, folder.native() + "/") == 0);
}

// Must run before the real operation, so that the call hit by the cut changes neither the disk nor
// the model. With cut_after_ at 3, three steps are recorded and the fourth throws; a negative
// value never starts a cut. Once cut_ is set, later steps throw as well and are not recorded.
void power_loss_disk::step(const char* call, const fs::path& path, const fs::path& to)
{
    if (!cut_ && cut_after_ >= 0 && static_cast<long>(steps_.size()) >= cut_after_)
        cut_ = true;
    if (cut_)
        power_failure(path);
    std::string name = std::string(call) + " " + short_name(path);
    if (!to.empty())
        name += " -> " + short_name(to);
    steps_.push_back(name);
}

void power_loss_disk::note_create(const fs::path& path, bool folder, const std::string& content,
                                  const std::string& durable)
{
    // Content belongs to the id and not to the path, so it follows a file through renames, and an
    // old and a new file of the same name stay distinct.
    file_id id = next_id_++;
    nodes_[id] = node{folder, content, durable, std::nullopt};
    names_now_[path.string()] = id;
    pending_.push_back({change::create, parent_of(path.string()), path.string(), "", false, id});
    if (!folder)
        note_time(path);
}

// Keeps the time on the node so that rebuild can put it back. lstat reads a link's own time rather
// than its target's, and a path that is not tracked or cannot be read leaves the node as it was.
void power_loss_disk::note_time(const fs::path& path)
{
    auto found = names_now_.find(path.string());
    struct stat seen;
    if (found != names_now_.end() && ::lstat(path.c_str(), &seen) == 0)
        nodes_[found->second].modified = seen.st_mtim;
}

// Only the name moves. The node of a replaced target stays in nodes_, since names_durable_ may
// still lead to it if the rename is lost.
void power_loss_disk::note_rename(const fs::path& from, const fs::path& to, bool replace)
{
    auto moving = names_now_.find(from.string());
    if (moving == names_now_.end())
        return;
    file_id id = moving->second;
    names_now_.erase(moving);
    names_now_[to.string()] = id;
    // Renames stay within one folder here, so that folder's flush makes them last.
    pending_.push_back({change::rename, parent_of(to.string()), from.string(), to.string(), replace, id});
}

// This and the other queries below fail after a cut but do not call step, so they are not counted
// and a cut cannot begin at one of them.
fs::file_status power_loss_disk::status(const fs::path& path)
{
    if (cut_)
        power_failure(path);
    return file_system::status(path);
}

std::int32_t power_loss_disk::last_write_time(const fs::path& path)
{
    if (cut_)
        power_failure(path);
    return file_system::last_write_time(path);
}

folder_listing power_loss_disk::list_folder(const fs::path& folder)
{
    if (cut_)
        power_failure(folder);
    return file_system::list_folder(folder);
}

std::vector<looked_file> power_loss_disk::look_in_folder(const fs::path& folder)
{
    if (cut_)
        power_failure(folder);
    return file_system::look_in_folder(folder);
}

std::string power_loss_disk::read_file(const fs::path& path)
{
    if (cut_)
        power_failure(path);
    return file_system::read_file(path);
}

void power_loss_disk::create_directory(const fs::path& path)
{
    step("create_directory", path);
    // Asked before the call, since afterwards the folder exists either way and an old one would be
    // queued as new.
    bool existed = fs::is_directory(path);
    file_system::create_directory(path);
    if (!existed && watched(path))
        note_create(path, true, "", "");
}

void power_loss_disk::create_directories(const fs::path& path)
{
    step("create_directories", path);
    std::vector<fs::path> missing;
    // Walks up to the first ancestor that exists, putting each missing folder in front, so parents
    // are queued before their children. For /r/a/b with only /r present, the list is /r/a, then
    // /r/a/b.
    for (fs::path p = path; !p.empty() && !fs::exists(p); p = p.parent_path())
        missing.insert(missing.begin(), p);
    file_system::create_directories(path);
    for (const fs::path& made : missing)
        if (watched(made))
            note_create(made, true, "", "");
}

std::int32_t power_loss_disk::copy_new_file(const fs::path& from, const fs::path& to)
{
    step("copy_new_file", from, to);
    std::int32_t write_time = file_system::copy_new_file(from, to);
    // The durable content starts empty: until the copy is flushed, a cut may keep its name and
    // lose its bytes.
    if (watched(to))
        note_create(to, false, read_bytes(to), "");
    return write_time;
}

// Permissions are not modelled; the time it may give the replacement is.
void power_loss_disk::ready_to_replace(const fs::path& replacement, const fs::path& original)
{
    step("ready_to_replace", replacement);
    file_system::ready_to_replace(replacement, original);
    note_time(replacement);
}

void power_loss_disk::set_read_only(const fs::path& path, bool read_only)
{
    step("set_read_only", path);
    file_system::set_read_only(path, read_only);
}

// Only the model changes here. A path under ignored_files_ still counts as a step and returns
// normally, but its content stays unflushed.
void power_loss_disk::sync_file(const fs::path& path)
{
    step("sync_file", path);
    if (below(path, ignored_files_))
        return;
    auto found = names_now_.find(path.string());
    if (found != names_now_.end())
        nodes_[found->second].durable = nodes_[found->second].content;
}

// Counts as a step where a cut can fall, but makes nothing durable; that waits for sync_file or a
// whole flush.
void power_loss_disk::start_sync_file(const fs::path& path)
{
    step("start_sync_file", path);
}

// Written back, but lasting only once flushed: nothing changes here.
void power_loss_disk::write_back_file(const fs::path& path)
{
    step("write_back_file", path);
}

// The model is updated after the real write, so a write that throws leaves the recorded content
// alone. Flushing covers the content only: a new file's name still waits in pending_.
void power_loss_disk::write_file(const fs::path& path, const std::string& bytes)
{
    step("write_file", path);
    file_system::write_file(path, bytes);
    note_written(path, bytes, true);
}

void power_loss_disk::write_file_unflushed(const fs::path& path, const std::string& bytes)
{
    step("write_file_unflushed", path);
    file_system::write_file_unflushed(path, bytes);
    note_written(path, bytes, false);
}

// A new file, or the same one written in place. Flushed, its content is
// durable at once; unflushed, a power cut leaves what was durable before.
void power_loss_disk::note_written(const fs::path& path, const std::string& bytes, bool flushed)
{
    if (!watched(path))
        return;
    auto found = names_now_.find(path.string());
    if (found == names_now_.end()) {
        note_create(path, false, bytes, flushed ? bytes : "");
        return;
    }
    nodes_[found->second].content = bytes;
    if (flushed)
        nodes_[found->second].durable = bytes;
    note_time(path);
}

void power_loss_disk::create_empty_file(const fs::path& path)
{
    step("create_empty_file", path);
    bool existed = names_now_.count(path.string()) != 0;
    file_system::create_empty_file(path);
    // An empty file has no content to lose: only its name waits for a flush.
    if (!existed && watched(path))
        note_create(path, false, "", "");
}

void power_loss_disk::rename_replace(const fs::path& from, const fs::path& to)
{
    step("rename_replace", from, to);
    file_system::rename_replace(from, to);
    if (watched(to))
        note_rename(from, to, true);
}

void power_loss_disk::rename_no_replace(const fs::path& from, const fs::path& to)
{
    step("rename_no_replace", from, to);
    file_system::rename_no_replace(from, to);
    if (watched(to))
        note_rename(from, to, false);
}

// The id goes into pending_ before the name is erased, and the node is kept, because a cut that
// loses the removal brings the file back with its content.
bool power_loss_disk::remove(const fs::path& path)
{
    step("remove", path);
    bool removed = file_system::remove(path);
    auto found = names_now_.find(path.string());
    if (removed && watched(path) && found != names_now_.end()) {
        pending_.push_back({change::remove, parent_of(path.string()), path.string(), "", false, found->second});
        names_now_.erase(found);
    }
    return removed;
}

// Makes the names directly in this folder durable, not the contents of its files nor the names in
// its subfolders.
void power_loss_disk::sync_folder(const fs::path& folder)
{
    step("sync_folder", folder);
    if (below(folder, ignored_))
        return;
    make_names_durable(folder.string());
}

namespace {

// A flush of the whole file system on this disk: where the file system
// honours it, every file's content and every folder's names become
// durable, as of now.
class flush_of_everything final : public file_system::whole_flush {
public:
    flush_of_everything(std::function<void()> flush) : flush_(std::move(flush)) {}
    bool finish(const std::vector<fs::path>&) override
    {
        flush_();
        return true;
    }

private:
    std::function<void()> flush_;
};

}  // namespace

bool power_loss_disk::whole_flush_reaches_disk(const fs::path&)
{
    return kind_ == kind::local || claims_whole_flush_;
}

std::unique_ptr<file_system::whole_flush> power_loss_disk::start_whole_flush(const fs::path& folder)
{
    // The step is counted when finish is called, not when the flush is started, and what becomes
    // durable is the state at that moment. The function holds a pointer to this disk, which must
    // therefore outlive the returned object.
    return std::make_unique<flush_of_everything>([this, folder] {
        step("whole_flush", folder);
        // Through FUSE the flush returns at once, and nothing is on disk.
        if (kind_ != kind::local)
            return;
        for (auto& [id, file] : nodes_)
            file.durable = file.content;
        // Folder names are collected first because make_names_durable replaces pending_, which
        // would break a loop still running over it.
        std::set<std::string> folders;
        for (const name_change& op : pending_)
            if (!below(op.folder, ignored_))
                folders.insert(op.folder);
        for (const std::string& name : folders)
            make_names_durable(name);
    });
}

// Erasing before copying is what makes removals and the old names of renames last too. Changes in
// other folders stay pending in their old order, which rebuild relies on when it replays them.
void power_loss_disk::make_names_durable(const std::string& name)
{
    // The folder's names become what they are now; its pending changes are
    // pending no more.
    for (auto it = names_durable_.begin(); it != names_durable_.end();)
        it = parent_of(it->first) == name ? names_durable_.erase(it) : std::next(it);
    for (const auto& [path, id] : names_now_)
        if (parent_of(path) == name)
            names_durable_[path] = id;
    std::vector<name_change> still_pending;
    for (name_change& op : pending_)
        if (op.folder != name)
            still_pending.push_back(std::move(op));
    pending_.swap(still_pending);
}

// Makes everything durable, including what the ignored paths hold back from the flush calls. It is
// not a step, so it is neither counted nor stopped by a cut.
void power_loss_disk::written_back()
{
    for (auto& [id, file] : nodes_)
        file.durable = file.content;
    std::set<std::string> folders;
    for (const name_change& op : pending_)
        folders.insert(op.folder);
    for (const std::string& name : folders)
        make_names_durable(name);
}

// Starts from the durable names and replays the pending changes the case keeps. Take a new file t
// renamed over f: pending_ holds the create at 0 and the rename at 1. Keeping only even ones
// leaves t beside the old f; keeping only odd ones leaves the old f alone, as the rename finds no
// source. The model itself is not altered, so another case can be rebuilt from the same state.
size_t power_loss_disk::rebuild(const worst_case& chosen)
{
    std::map<std::string, file_id> names = names_durable_;
    for (size_t n = 0; n < pending_.size(); ++n) {
        const name_change& op = pending_[n];
        if (!chosen.name_kept(n))
            continue;
        auto source = names.find(op.from);
        // A change applies only if the name still leads to the same file; when an earlier change
        // was lost, it may be absent or belong to another one.
        bool source_is_it = source != names.end() && source->second == op.id;
        switch (op.kind) {
        case change::create:
            // emplace leaves an existing name alone, so if the removal of an older file was lost,
            // that file keeps the name.
            names.emplace(op.from, op.id);
            break;
        case change::remove:
            if (source_is_it)
                names.erase(source);
            break;
        case change::rename:
            // A rename can only be done over a name as it stood.
            if (source_is_it && (op.replace || names.count(op.to) == 0)) {
                names.erase(source);
                names[op.to] = op.id;
            }
            break;
        }
    }

    // The roots stay and only what they hold is deleted; the contents written back below come from
    // nodes_, not from the disk.
    for (const fs::path& root : roots_)
        for (fs::directory_iterator it(root), end; it != end; ++it)
            fs::remove_all(it->path());
    size_t unflushed = 0;
    for (const auto& [path, id] : names) {
        // A name whose folder did not survive is gone with it (the sort puts
        // every folder before what it holds).
        fs::path parent = fs::path(path).parent_path();
        bool root_parent = false;
        for (const fs::path& root : roots_)
            root_parent = root_parent || parent == root;
        if (!root_parent && !fs::is_directory(parent))
            continue;
        const node& file = nodes_.at(id);
        if (file.folder) {
            fs::create_directory(path);
            continue;
        }
        // The case is asked only about files whose content differs from the durable one, and
        // unflushed numbers just those, starting at 0.
        write_bytes(path, file.content == file.durable
                              ? file.content
                              : chosen.content_kept(unflushed++, file.durable, file.content));
        // Set after the write, which would otherwise leave the file with the time of the rebuild.
        if (file.modified) {
            const struct timespec times[2] = {*file.modified, *file.modified};
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    // Counts all pending name changes, whether or not the case kept them.
    return pending_.size();
}
