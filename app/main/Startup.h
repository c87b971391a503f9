#pragma once
// The start-up, above the window: makes Form1, shows it and runs the event
// loop.

#include <QString>
#include <QStringList>

#include <functional>

// Returns the exit code; a failure while the window is made shows
// "Application Error" and gives 1. setIcon, when given, sets the program's
// icon: once the window's first paint is done (it needs none), or before
// that box.
int RunApplication(const std::function<void()>& setIcon = {});

// Where a translation of the window is looked for: "translations" beside the
// program, then the installed share/tessavo-xml-test/translations.
QStringList TranslationFolders();

// The window's words are Turkish, its source language; a translation file
// tessavo-xml-test_LANG.qm for one of the user's languages (LANGUAGE, LANG),
// found in one of folders, words it in that one. True when one was put in.
bool InstallTranslation(const QStringList& folders = TranslationFolders());
