#pragma once
// Start-up work kept off the road to the window's first paint: what can run
// beside the application's own start runs on a thread of its own, and what
// the first paint does not need runs once it is done.

#include <functional>

class QFont;
class QWidget;

// Readies what the window's first paint needs, two waits at once: on this
// thread the font configuration (the fontconfig library that Qt draws text
// with reads and parses its configuration files, some ten milliseconds) and
// the engine of the window's font; meanwhile, on a thread of its own, the
// connection to the session bus, which Qt's accessibility bridge otherwise
// makes, waiting, at the first widget that shows a text. Call once the
// application object exists, before the window is made.
void ReadyForFirstPaint(const QFont& windowFont);

// Runs work once, on the window's thread, right after the window's first
// paint has gone to the screen.
void AfterFirstPaint(QWidget& window, std::function<void()> work);
