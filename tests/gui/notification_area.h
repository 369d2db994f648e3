// A notification area on the test's display while the object lives, as a
// desktop panel gives one (notification_area_posix.cpp starts trayer;
// Windows always has one).
#pragma once

class notification_area {
public:
    notification_area();
    ~notification_area();
    notification_area(const notification_area&) = delete;
    notification_area& operator=(const notification_area&) = delete;

    // False when none could be brought up (trayer is not installed).
    bool available() const;
    // Whether the program that draws it could be started (always false on
    // Windows, which needs none).
    bool started() const { return panel_ > 0; }
    // The panel ends with the program's icon still in it, as when the
    // person's panel crashes or is quit (Linux; nothing on Windows).
    void end_with_icon_inside();

private:
    long panel_ = -1;  // the process that draws it, where the test started one
};
