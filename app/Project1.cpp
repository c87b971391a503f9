// Program entry: the application, its title, the main window.
#include <QApplication>
#include <QFileInfo>

#include "app/main/DesktopSession.h"
#include "app/main/ErrorBoxes.h"
#include "app/main/FirstPaint.h"
#include "app/main/Startup.h"
#include "app/Unit1.h"

int main(int argc, char* argv[]) {
    CatchEndSignals();
    TApplication app(argc, argv);
    ReadyForFirstPaint(TForm1::WindowFont());
    // The icon comes once the window is painted (RunApplication).
    SetUpDesktopEntry();
    const QString title = QString::fromStdString(
        TitleFromFileName(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()));
    SetApplicationTitle(title);
    InstallTranslation();
    return RunApplication(SetUpWindowIcon);
}
