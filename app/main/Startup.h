#pragma once
// The start-up, above the window: makes Form1, shows it and runs the event
// loop.

#include <functional>

// Returns the exit code; a failure while the window is made shows
// "Application Error" and gives 1. setIcon, when given, sets the program's
// icon: once the window's first paint is done (it needs none), or before
// that box.
int RunApplication(const std::function<void()>& setIcon = {});
