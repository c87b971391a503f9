#pragma once
// The start the window's renderers share.
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

#include "app/main/ErrorBoxes.h"

// The one argument (OUT.png) and the program's title; false after the usage
// line when the argument is not there.
inline bool StartRender(int argc, const char* name) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", name);
        return false;
    }
    SetApplicationTitle(QStringLiteral("tessavo-xml-test"));
    return true;
}

// Settings in a fresh folder, so the picture shows the window as a new user
// sees it, whatever was kept; every box shown is printed and counted.
inline void KeepRenderApart(const QTemporaryDir& settings, const char* name, int& failures) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetMessageBoxShow([name, &failures](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        std::fprintf(stderr, "%s: %s\n", name, text.toLocal8Bit().constData());
        ++failures;
    });
}
