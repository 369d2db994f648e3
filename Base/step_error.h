// A file-system failure together with what the program was doing at the
// time, so the user is told the step as well as the path and the reason.
#pragma once

#include "platform.h"

#include <string>
#include <utility>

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

// "<step> <path>: <reason>", with "working on" for a failure of no step.
inline std::string describe(const fs::filesystem_error& error)
{
    const auto* with_step = dynamic_cast<const step_error*>(&error);
    return describe_failure(with_step != nullptr ? with_step->step() : "working on", error);
}
