// The one way the engine shows something to the user. The window program
// fills it with the toolkit's error log and busy window; tests fill it with a
// recorder that keeps the texts and never sleeps.
#pragma once

#include <memory>
#include <string>

// Open while a busy message is on screen; closing it takes the message away.
class busy_notice {
public:
    virtual ~busy_notice() = default;
};

class notice_sink {
public:
    virtual ~notice_sink() = default;
    // A problem the user must be told about; plain text, shown as it is.
    virtual void error(const std::string& text) = 0;
    virtual std::unique_ptr<busy_notice> busy(const std::string& text) = 0;
    virtual void wait_seconds(int seconds) = 0;
};

notice_sink& notices();
// Puts `sink` in place of the current one (nullptr: the default, which logs
// errors through the toolkit's log and sleeps for real) and returns the one
// it replaced.
notice_sink* set_notice_sink(notice_sink* sink);
