#pragma once
// The start-up, above the window: makes Form1, shows it and runs the event
// loop.

// Returns the exit code; a failure while the window is made shows
// "Application Error" and gives 1.
int RunApplication();
