// The lines of the program's own text files in the data folder (settings,
// labels, files no longer monitored): split at each line end, a carriage
// return before it dropped, so a file edited on Windows reads the same.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> text_lines(const std::string& text);
