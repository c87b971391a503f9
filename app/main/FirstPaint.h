#pragma once
// Start-up work kept off the road to the window's first paint: what can run
// beside the application's own start runs on a thread of its own, and what
// the first paint does not need runs once it is done.

#include <functional>

class QWidget;

// Readies what the window's first paint needs, two waits at once: the font
// configuration (the fontconfig library that Qt draws text with reads and
// parses its configuration files, some ten milliseconds) loads on a thread
// of its own while this thread connects the accessibility bridge to the
// session bus, which Qt otherwise does, waiting, at the first widget that
// shows a text. Call once the application object exists, before the
// window is made. Where Qt uses no fontconfig or no bridge nothing is done
// for it.
void ReadyForFirstPaint();

// Runs work once, on the window's thread, right after the window's first
// paint has gone to the screen.
void AfterFirstPaint(QWidget& window, std::function<void()> work);
