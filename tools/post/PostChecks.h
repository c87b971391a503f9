#pragma once
// tessavo-post's check modes: `--check FILE [URL] [REQUEST]` runs one
// exchange and the checks of FILE over it; `--run DIR [--junit FILE]
// [--env NAME] [URL]` runs every request file of a folder with its checks.

// -1 when the arguments ask for neither mode; else the mode ran and this is
// its exit code.
int RunCheckModes(int argc, char** argv);

// The usage lines of the check modes, for tessavo-post --help.
const char* CheckModesUsage();
