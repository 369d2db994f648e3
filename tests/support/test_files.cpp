#include "test_files.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The standard streams open a wide name on Windows (Boost's narrow one
// would go through the ANSI code page there).
std::filesystem::path system_name(const boost::filesystem::path& file)
{
    return std::filesystem::path(file.native());
}

}  // namespace

std::string read_bytes(const boost::filesystem::path& file)
{
    std::ifstream in(system_name(file), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const boost::filesystem::path& file, const std::string& content)
{
    std::ofstream out(system_name(file), std::ios::binary | std::ios::trunc);
    out << content;
}

void set_write_time(const boost::filesystem::path& file, std::int64_t seconds)
{
    boost::system::error_code ignored;
    boost::filesystem::last_write_time(file, static_cast<std::time_t>(seconds), ignored);
}
