// The window's hostile suite runs offscreen with one QApplication; error
// boxes are recorded, never shown.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Forms.h"
#include "WindowHostile.h"

std::vector<TRecordedBox> gRecordedBoxes;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The user's own settings are never read or written by a test.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetApplicationTitle(QString::fromStdString(TitleFromFileName("/usr/bin/tessavo-xml-test")));
    SetMessageBoxShow([](const QString& caption, const QString& text, QMessageBox::Icon icon) {
        gRecordedBoxes.push_back({caption, text, icon});
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
