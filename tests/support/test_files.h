// Small file helpers every test suite uses.
#pragma once

#include <boost/filesystem.hpp>

#include <cstdint>
#include <string>

std::string read_bytes(const boost::filesystem::path& file);
void write_bytes(const boost::filesystem::path& file, const std::string& content);
// Sets a file's modification time to `seconds` since 1970.
void set_write_time(const boost::filesystem::path& file, std::int64_t seconds);
