// What the engine shows the user, kept as text for a test to read back; the
// busy message's wait is recorded, never slept.
#pragma once

#include "notices.h"

#include <memory>
#include <string>
#include <vector>

class notice_recorder : public notice_sink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    std::unique_ptr<busy_notice> busy(const std::string& text) override
    {
        busy_texts.push_back(text);
        return std::make_unique<busy_notice>();
    }
    void wait_seconds(int seconds) override { waits.push_back(seconds); }

    std::vector<std::string> errors;
    std::vector<std::string> busy_texts;
    std::vector<int> waits;
};
