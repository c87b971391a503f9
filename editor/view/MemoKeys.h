#pragma once
// The panes' editor's commands in one table (MemoKeys.cpp), as the window
// keeps its own: each with the keys that run it, its entry in the context
// menu (if it has one) and what it does. The editor's key handling, its
// context menu and the shortcuts it claims from the window all read the
// table, so a key is added as one entry there.

#include <Qt>

#include <initializer_list>
#include <vector>

class QKeyEvent;
class TMemo;

// A key as a command takes it: held with exactly these modifiers, give or
// take those in Either (Meta and the keypad's mark never count).
struct TMemoKey {
    Qt::Key Key;
    Qt::KeyboardModifiers Held;
    Qt::KeyboardModifiers Either = {};

    bool Matches(int key, Qt::KeyboardModifiers modifiers) const noexcept;
};

struct TMemoCommand {
    // The entry's text in the context menu, a tr() source text of TMemo
    // (null: not there); a separator stands between entries of different
    // groups.
    const char* MenuText;
    int MenuGroup;
    // The keys, in the order matched; the menu shows the first.
    std::vector<TMemoKey> Keys;
    void (*Run)(TMemo& memo);
    // Whether the menu's entry can be chosen now.
    bool (*Enabled)(const TMemo& memo);
};
