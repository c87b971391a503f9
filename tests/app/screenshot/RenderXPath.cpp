// Renders the window after a Send with the XPath bar open on //Kullanici/Ad
// into a PNG (the README's picture of the bar). Usage: render_xpath OUT.png,
// with TESSAVO_ENDPOINT pointing at a service.
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "tests/app/screenshot/RenderStart.h"
#include "app/Unit1.h"
#include "app/reading/XPathBar.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!StartRender(argc, "render_xpath")) return 2;
    QTemporaryDir settings;
    int failures = 0;
    KeepRenderApart(settings, "render_xpath", failures);
    TForm1 form;
    form.Show();
    int code = 1;
    QTimer::singleShot(300, &form, [&] {
        form.btnGonder->click();
        QTimer::singleShot(300, &form, [&] {
            form.Command("xpath")->trigger();  // Ctrl+J
            TXPathBar& bar = form.Reading().XPathBar();
            bar.Expression()->setEditText(QStringLiteral("//Kullanici/Ad"));
            bar.Run();
            bar.Step(false);
            QTimer::singleShot(300, &form, [&] {
                const QPixmap shot = form.grab();
                if (failures == 0 && bar.Result().NodeCount > 0 && shot.save(QString::fromLocal8Bit(argv[1])))
                    code = 0;
                form.close();
            });
        });
    });
    app.exec();
    return code;
}
