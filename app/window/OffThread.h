#pragma once
// Heavy steps of a Send (inflating the reply, showing it) on a worker of
// our own, while the window's thread waits through the wait hook and so
// keeps handling its events.

#include <functional>

class TIdAntiFreeze;

// Runs work on a new thread and returns when it has ended, rethrowing what
// it raised. The calling thread waits through hook (the window's); if that
// wait is abandoned (the window closes), the work is joined and EAbort is
// raised, as an abandoned network wait does.
void RunOffWindowThread(TIdAntiFreeze& hook, const std::function<void()>& work);
