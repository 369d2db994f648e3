// Boost.Filesystem, by the short name every layer uses for it.
#pragma once

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
