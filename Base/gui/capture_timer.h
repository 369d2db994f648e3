// Keeping versions as files are saved, driven from the main loop: while the
// setting is on, the program holds one automatic_capture and a timer gives
// it a step four times a second. A step waits while a dialog of the program
// is open or a command is under way, so what changed meanwhile is captured
// right after. With the setting off nothing is watched at all.
#pragma once

#include "automatic_capture.h"
#include "settings.h"

// How often the timer gives the capture a step.
constexpr int capture_interval_ms = 250;

// Starts or stops keeping versions automatically as `settings` say, at
// once; the settings are kept as the ones in use. Needs the catalogue.
void follow_settings(const program_settings& settings);
// The settings the program runs by: what follow_settings was given last.
program_settings settings_in_use();
// Takes the history window's size and column widths into the settings in
// use, changing nothing else (so a later Settings window writes them too).
void keep_history_layout(const program_settings& settings);
// Stops watching and the timer, and forgets the settings: the run is
// ending, and its own keeping of changes must not meet a step.
void stop_automatic_capture();
// Whether files are being watched now.
bool automatic_capture_running();

// What the timer does each time it fires: a step, unless a dialog shows or
// a command is under way (or a step is running already, its notices
// letting the loop run). True when the step ran; a step that kept a
// version tells the windows, as a Refresh does.
bool capture_tick();
// Whether a step may run now (see capture_tick).
bool capture_may_step_now();

// The clock the next capture started runs by; tests give one they move by
// hand. An empty one means the steady clock.
void use_capture_clock(automatic_capture::clock now);
