#include "test_files.h"

#include <fstream>
#include <sstream>
#include <utime.h>

std::string read_bytes(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const boost::filesystem::path& file, const std::string& content)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

void set_write_time(const boost::filesystem::path& file, std::int64_t seconds)
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    ::utime(file.c_str(), &times);
}
