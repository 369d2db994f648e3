// One background for every window of the program: the one the toolkit
// gives a panel, which is the system's normal background for a window's
// controls. A frame whose controls sit on it directly would otherwise show
// the frame's own (on Windows the darker grey of an application's work
// area), unlike the windows built on a panel.
#pragma once

class wxWindow;

void use_normal_background(wxWindow& window);
