#include "test_files.h"

#include <boost/filesystem/fstream.hpp>

#include <ctime>
#include <sstream>

std::string read_bytes(const boost::filesystem::path& file)
{
    boost::filesystem::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const boost::filesystem::path& file, const std::string& content)
{
    boost::filesystem::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

void set_write_time(const boost::filesystem::path& file, std::int64_t seconds)
{
    boost::system::error_code ignored;
    boost::filesystem::last_write_time(file, static_cast<std::time_t>(seconds), ignored);
}
