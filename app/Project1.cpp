// Program entry: the application, its title, the main window.
#include <QApplication>
#include <QFileInfo>

#include "Forms.h"
#include "Startup.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString title = QString::fromStdString(
        TitleFromFileName(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()));
    SetApplicationTitle(title);
    QCoreApplication::setApplicationName(title);
    return RunApplication();
}
