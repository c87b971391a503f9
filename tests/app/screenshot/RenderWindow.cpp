// Renders the main window after one Send into a PNG (the README's picture).
// Usage: render_window OUT.png, with TESSAVO_ENDPOINT pointing at a service.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "tests/app/screenshot/RenderStart.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!StartRender(argc, "render_window")) return 2;
    QTemporaryDir settings;
    int failures = 0;
    KeepRenderApart(settings, "render_window", failures);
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
