/*
 * Each override calls before, then the file_system version of the same operation, then after. An
 * exception from before therefore keeps the real call from starting, and one from the real call
 * skips after. failing_disk builds on this by asking a rule at one of the two points and throwing
 * a filesystem_error when the rule says so. The rule makers at the end supply such rules, two of
 * them counting the calls they are asked about.
 */
#include "hooked_disk.h"

#include "disk.h"


namespace {

// Stands in for the second path of calls that have one; fail_now tells the two kinds apart by its
// being empty.
const fs::path none;

}  // namespace

void hooked_disk::after(const char*, const fs::path&, const fs::path&) {}

fs::file_status hooked_disk::status(const fs::path& path)
{
    before("status", path, none);
    // The qualified name reaches the base class directly; a plain status(path) would call this
    // override again without end. The result waits in a local so that after can still throw in its
    // place.
    fs::file_status result = file_system::status(path);
    after("status", path, none);
    return result;
}

fs::file_status hooked_disk::symlink_status(const fs::path& path)
{
    before("symlink_status", path, none);
    fs::file_status result = file_system::symlink_status(path);
    after("symlink_status", path, none);
    return result;
}

std::int32_t hooked_disk::last_write_time(const fs::path& path)
{
    before("last_write_time", path, none);
    std::int32_t result = file_system::last_write_time(path);
    after("last_write_time", path, none);
    return result;
}

folder_listing hooked_disk::list_folder(const fs::path& folder)
{
    // The reported name differs from the method's, and look_in_folder reports the same one, so a
    // rule for "list_files" catches both ways of listing.
    before("list_files", folder, none);
    folder_listing result = file_system::list_folder(folder);
    after("list_files", folder, none);
    return result;
}

std::vector<looked_file> hooked_disk::look_in_folder(const fs::path& folder)
{
    before("list_files", folder, none);
    std::vector<looked_file> result = file_system::look_in_folder(folder);
    after("list_files", folder, none);
    return result;
}

std::string hooked_disk::read_file(const fs::path& path)
{
    before("read_file", path, none);
    std::string result = file_system::read_file(path);
    after("read_file", path, none);
    return result;
}

void hooked_disk::create_directory(const fs::path& path)
{
    before("create_directory", path, none);
    file_system::create_directory(path);
    after("create_directory", path, none);
}

void hooked_disk::create_directories(const fs::path& path)
{
    before("create_directories", path, none);
    file_system::create_directories(path);
    after("create_directories", path, none);
}

std::int32_t hooked_disk::copy_new_file(const fs::path& from, const fs::path& to)
{
    before("copy_new_file", from, to);
    std::int32_t write_time = file_system::copy_new_file(from, to);
    after("copy_new_file", from, to);
    return write_time;
}

void hooked_disk::overwrite_content(const fs::path& from, const fs::path& to)
{
    before("overwrite_content", from, to);
    file_system::overwrite_content(from, to);
    after("overwrite_content", from, to);
}

void hooked_disk::sync_file(const fs::path& path)
{
    before("sync_file", path, none);
    file_system::sync_file(path);
    after("sync_file", path, none);
}

void hooked_disk::start_sync_file(const fs::path& path)
{
    before("start_sync_file", path, none);
    file_system::start_sync_file(path);
    after("start_sync_file", path, none);
}

void hooked_disk::write_back_file(const fs::path& path)
{
    before("write_back_file", path, none);
    file_system::write_back_file(path);
    after("write_back_file", path, none);
}

void hooked_disk::write_file(const fs::path& path, const std::string& bytes)
{
    before("write_file", path, none);
    file_system::write_file(path, bytes);
    after("write_file", path, none);
}

void hooked_disk::write_file_unflushed(const fs::path& path, const std::string& bytes)
{
    before("write_file_unflushed", path, none);
    file_system::write_file_unflushed(path, bytes);
    after("write_file_unflushed", path, none);
}

void hooked_disk::create_empty_file(const fs::path& path)
{
    before("create_empty_file", path, none);
    file_system::create_empty_file(path);
    after("create_empty_file", path, none);
}

void hooked_disk::rename_replace(const fs::path& from, const fs::path& to)
{
    before("rename_replace", from, to);
    file_system::rename_replace(from, to);
    after("rename_replace", from, to);
}

void hooked_disk::rename_no_replace(const fs::path& from, const fs::path& to)
{
    before("rename_no_replace", from, to);
    file_system::rename_no_replace(from, to);
    after("rename_no_replace", from, to);
}

bool hooked_disk::remove(const fs::path& path)
{
    before("remove", path, none);
    bool result = file_system::remove(path);
    // Runs whether remove returned true or false; only an exception skips it.
    after("remove", path, none);
    return result;
}

void hooked_disk::sync_folder(const fs::path& folder)
{
    before("sync_folder", folder, none);
    file_system::sync_folder(folder);
    after("sync_folder", folder, none);
}

namespace {

// Wraps the flush object of the real disk so that its finish passes through the hooks too. It
// keeps a reference to the disk, which must outlive it.
class hooked_whole_flush final : public file_system::whole_flush {
public:
    hooked_whole_flush(hooked_disk& disk, fs::path folder, std::unique_ptr<whole_flush> real)
        : disk_(disk), folder_(std::move(folder)), real_(std::move(real))
    {
    }
    bool finish(const std::vector<fs::path>& paths) override
    {
        disk_.before("whole_flush", folder_, fs::path());
        // A false result is no exception: after still runs, and the caller gets the false unless
        // after throws.
        bool flushed = real_->finish(paths);
        disk_.after("whole_flush", folder_, fs::path());
        return flushed;
    }

private:
    hooked_disk& disk_;
    fs::path folder_;
    std::unique_ptr<whole_flush> real_;
};

}  // namespace

std::unique_ptr<file_system::whole_flush> hooked_disk::start_whole_flush(const fs::path& folder)
{
    std::unique_ptr<whole_flush> real = file_system::start_whole_flush(folder);
    // A null from the real disk is handed on as null, since a wrapper around it would dereference
    // null in finish. Starting a flush calls no hook and is not counted.
    if (!real)
        return nullptr;
    return std::make_unique<hooked_whole_flush>(*this, folder, std::move(real));
}

failing_disk::failing_disk(rule should_fail, int error, timing when)
    : should_fail_(std::move(should_fail)), error_(error), when_(when)
{
}

void failing_disk::before(const char* call, const fs::path& path, const fs::path& to)
{
    // Counted here alone, so a call counts once whichever timing is chosen, even if the real
    // operation then throws.
    ++calls;
    // The timing is tested first, so the rule is asked at one point per call and a counting rule
    // advances once, not twice.
    if (when_ == timing::before_the_call && should_fail_(call, path, to))
        fail_now(call, path, to);
}

void failing_disk::after(const char* call, const fs::path& path, const fs::path& to)
{
    // With this timing the rule is not asked about calls whose real operation threw, so its own
    // count can fall behind the calls member.
    if (when_ != timing::after_the_call || !should_fail_(call, path, to))
        return;
    // A copy that fails at its fsync removes what it made, as the real one
    // does; the caller must not find a finished file that was reported lost.
    if (std::string(call) == "copy_new_file") {
        boost::system::error_code ignored;
        // The overload with an error code does not throw, so trouble in removing the copy cannot
        // replace the error chosen for the test.
        fs::remove(to, ignored);
    }
    fail_now(call, path, to);
}

void failing_disk::fail_now(const char* call, const fs::path& path, const fs::path& to)
{
    // The old value is compared, so just the first failure is recorded; later ones only raise the
    // count.
    if (failures++ == 0) {
        first_failed_call = call;
        first_failed_path = path;
    }
    // The generic category reads the number as an errno value, such as ENOSPC.
    boost::system::error_code code(error_, boost::system::generic_category());
    if (to.empty())
        throw fs::filesystem_error(call, path, code);
    throw fs::filesystem_error(call, path, to, code);
}

failing_disk::rule only_call_number(int k)
{
    // The count is shared because std::function copies its target: with a plain int, each copy of
    // the rule would count for itself. For k = 3 the answers run false, false, true, false, and a
    // k of 0 fails nothing.
    auto seen = std::make_shared<int>(0);
    return [seen, k](const std::string&, const fs::path&, const fs::path&) { return ++*seen == k; };
}

failing_disk::rule every_call_from(int k)
{
    auto seen = std::make_shared<int>(0);
    // For k = 3 the answers run false, false, true, true and stay true; a k of 1 or less fails
    // each call from the first.
    return [seen, k](const std::string&, const fs::path&, const fs::path&) { return ++*seen >= k; };
}

failing_disk::rule call_on_file(const std::string& call, const std::string& file_name)
{
    return [call, file_name](const std::string& made, const fs::path& path, const fs::path& to) {
        // Compares the whole last component: "plan.txt" matches /a/plan.txt but not /a/old
        // plan.txt. An empty second path has an empty filename, so it matches no real name.
        return made == call && (path.filename() == file_name || to.filename() == file_name);
    };
}
