#pragma once
// Heavy steps of a Send (inflating the reply, showing it) on one of the
// program's workers (see BackgroundJob.h), while the window's thread waits
// through the wait hook and so keeps handling its events: the one form of
// off-thread work whose caller waits for it.

#include <functional>

class TIdAntiFreeze;

// Runs work on a worker and returns when it has ended, rethrowing what it
// raised. The calling thread waits through hook (the window's); if that
// wait is abandoned (the window closes), the work is still waited for and
// EAbort is raised, as an abandoned network wait does.
void RunOffWindowThread(TIdAntiFreeze& hook, const std::function<void()>& work);
