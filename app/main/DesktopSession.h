#pragma once
// The window program as a desktop program: its desktop entry and icon, and an
// end on SIGTERM, SIGINT or SIGHUP that closes the windows like the user
// would, so the program ends with its normal exit code.

// Call first in main, before the application object exists: a signal that
// comes while the application starts is kept until the event loop runs.
// A second signal before the first one is handled ends the program at once.
void CatchEndSignals();

// Call once the application object exists: names the desktop entry, sets the
// window icon (the installed theme icon, else the one built into the program)
// and starts watching for the signals caught above.
void SetUpDesktopSession();
// The same in two steps: the entry and the signals at once, the icon later
// (finding it in the icon theme and reading its pictures takes a while, and
// the window's first paint does not need it).
void SetUpDesktopEntry();
void SetUpWindowIcon();

// The desktop entry's name without ".desktop"; the icon has the same name.
const char* DesktopId();
