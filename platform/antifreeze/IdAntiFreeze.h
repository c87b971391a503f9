#pragma once
// The one hook through which every network wait of the program goes.
// Its default waits with poll(); the window hands its HTTP client one that
// keeps its events handled while it waits, and tests hand theirs ones that
// count or abandon waits.

enum class TWaitResult { Ready, TimedOut, Abandoned };

enum TWaitEvents : unsigned { weRead = 1u, weWrite = 2u };

class TIdAntiFreeze {
public:
    TIdAntiFreeze() = default;
    virtual ~TIdAntiFreeze();
    TIdAntiFreeze(const TIdAntiFreeze&) = delete;
    TIdAntiFreeze& operator=(const TIdAntiFreeze&) = delete;

    // Waits until fd is ready for the given events (weRead, weWrite or both;
    // an error or hang-up on fd counts as ready) or until timeoutMs have
    // passed; a negative timeoutMs waits without limit. Abandoned means the
    // exchange must end at once, with no message for the user.
    virtual TWaitResult WaitFor(int fd, unsigned events, int timeoutMs);

    // Stored settings of the component; the poll() default needs none of them.
    bool Active = true;
    bool OnlyWhenIdle = false;
    bool ApplicationHasPriority = true;
    int IdleTimeOut = 250;
};

// Waits on fd with poll(), retrying on EINTR within the same time limit.
TWaitResult PollWait(int fd, unsigned events, int timeoutMs);
