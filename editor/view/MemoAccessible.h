#pragma once
// The panes' editor as screen readers see it: its text, caret and selection
// through Qt's accessible text interfaces, named after the pane's header.

// Registers the factory once; TMemo's constructor calls it.
void InstallMemoAccessibleFactory();
