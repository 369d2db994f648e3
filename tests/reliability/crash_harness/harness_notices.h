// Where the store's messages go while the harness runs it.
#pragma once

#include "notices.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace crash_harness {

// Messages the store shows while the harness restarts it.
class notice_log final : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string&) override
    {
        ++busy_shown;
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int) override {}

    std::vector<std::string> errors;
    int busy_shown = 0;
};

// In the child, a message means something went wrong; say it where a person
// running the harness sees it.
class stderr_notices final : public notice_sink {
public:
    void error(const std::string& text) override { std::fprintf(stderr, "child: %s\n", text.c_str()); }
    std::unique_ptr<busy_notice> busy(const std::string&) override { return std::make_unique<busy_notice>(); }
    void wait_seconds(int) override {}
};

}  // namespace crash_harness
