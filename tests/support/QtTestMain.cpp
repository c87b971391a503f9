// The main of every test program with a window: one QApplication, offscreen
// unless told otherwise, with the program's title; boxes are recorded.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/main/ErrorBoxes.h"
#include "tests/support/OfflineResolver.h"
#include "tests/support/ShownBoxes.h"

std::vector<ShownBox> gShownBoxes;

int main(int argc, char** argv) {
    RequireOfflineResolver();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication app(argc, argv);
    // The user's own settings are never read or written by a test.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // Nor is the user's history.
    ::setenv("TESSAVO_HISTORY", (settings.path() + QStringLiteral("/history.sqlite")).toLocal8Bit().constData(), 1);
    SetApplicationTitle(QString::fromStdString(TitleFromFileName("/usr/bin/tessavo-xml-test")));
    SetMessageBoxShow([](const QString& caption, const QString& text, QMessageBox::Icon icon, const QString& details) {
        gShownBoxes.push_back({caption, text, icon, details});
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
