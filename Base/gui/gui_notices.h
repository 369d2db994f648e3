// The notice sink that shows the engine's messages in the program's
// windows, and whether a command has its busy message up.
#pragma once

#include "notices.h"

#include <memory>
#include <string>

// Errors go to the toolkit's error log (shown in a message box when the
// program is idle again); the busy message is a small window that stays up
// while the engine waits.
class gui_notice_sink : public notice_sink {
public:
    void error(const std::string& text) override;
    std::unique_ptr<busy_notice> busy(const std::string& text) override;
    void wait_seconds(int seconds) override;
};

// Whether the last busy message shown was painted on the screen before its
// command went on.
bool busy_message_painted();

// Whether a command has a busy message up (and may be halfway through its
// work): counted by the busy message itself.
bool command_under_way();
