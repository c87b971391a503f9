#pragma once
// Start-up work kept off the road to the window's first paint: what can run
// beside the application's own start runs on a thread of its own, and what
// the first paint does not need runs once it is done.

#include <functional>
#include <thread>

class QWidget;

// Loads the font configuration (the fontconfig library that Qt draws text
// with reads and parses its configuration files, some ten milliseconds)
// on a thread of its own while the application object connects to the
// display. Wait before the first widget with text is made; Qt then finds
// the configuration loaded. Nothing happens where Qt does not use fontconfig.
class TFontConfigWarmUp {
public:
    TFontConfigWarmUp();
    ~TFontConfigWarmUp();
    TFontConfigWarmUp(const TFontConfigWarmUp&) = delete;
    TFontConfigWarmUp& operator=(const TFontConfigWarmUp&) = delete;
    void Wait();

private:
    std::thread FThread;
};

// Runs work once, on the window's thread, right after the window's first
// paint has gone to the screen.
void AfterFirstPaint(QWidget& window, std::function<void()> work);
