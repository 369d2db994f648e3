// Every text the program writes about a failure: the step it was taking, the
// path, the system's reason, and paths quoted and cut to a length a message
// box can show.
#pragma once

#include "fs.h"

#include <string>
#include <utility>

// A file-system failure together with what the program was doing at the
// time, so the user is told the step as well as the path and the reason.
class step_error : public fs::filesystem_error {
public:
    step_error(std::string step, const fs::filesystem_error& cause)
        : fs::filesystem_error(cause), step_(std::move(step))
    {
    }
    const std::string& step() const { return step_; }

private:
    std::string step_;
};

// Runs `action`, naming any failure of it after `step`; a failure that
// already names its step keeps it.
template <typename Action>
auto during(const char* step, Action action) -> decltype(action())
{
    try {
        return action();
    } catch (const step_error&) {
        throw;
    } catch (const fs::filesystem_error& error) {
        throw step_error(step, error);
    }
}

// "<step> <path>: <system's reason>", for messages shown to the user.
std::string describe_failure(const std::string& step, const fs::filesystem_error& error);
// The same with the step a step_error names, "working on" for a failure of
// no step.
std::string describe(const fs::filesystem_error& error);

// `text` cut to a length a message box can show (300 characters, counted as
// UTF-8 where it is), ending in "…" when it was cut. For paths and lines read
// from the store, which can be anything.
std::string cut_for_message(const std::string& text);
// A path or a stored line in double quotes, cut as above: how every message
// names one.
std::string quoted(const std::string& text);
std::string quoted(const fs::path& path);
