// The window's tests need one QApplication; boxes are recorded, never shown.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "Forms.h"

std::vector<TShownBox> gBoxes;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The user's own settings are never read or written by a test.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetApplicationTitle(QString::fromStdString(TitleFromFileName("/usr/bin/tessavo-xml-test")));
    SetMessageBoxShow([](const QString& caption, const QString& text, QMessageBox::Icon icon) {
        gBoxes.push_back({caption, text, icon});
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
