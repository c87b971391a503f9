// Renders the main window after one Send into a PNG (the README's picture).
// Usage: render_window OUT.png, with TESSAVO_ENDPOINT pointing at a service.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "Forms.h"
#include "PaneText.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_window OUT.png\n");
        return 2;
    }
    SetApplicationTitle(QStringLiteral("tessavo-xml-test"));
    // The picture shows the window as a new user sees it, whatever was kept.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    int failures = 0;
    SetMessageBoxShow([&](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        std::fprintf(stderr, "render_window: %s\n", text.toLocal8Bit().constData());
        ++failures;
    });
    TForm1 form;
    form.Show();
    int code = 1;
    QTimer::singleShot(300, &form, [&] {
        form.btnGonder->click();
        QTimer::singleShot(300, &form, [&] {
            const QPixmap shot = form.grab();
            if (failures == 0 && PaneBytes(*form.meGelen).size() > 2 && shot.save(QString::fromLocal8Bit(argv[1])))
                code = 0;
            form.close();
        });
    });
    app.exec();
    return code;
}
