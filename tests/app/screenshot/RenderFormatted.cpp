// Renders the window with the formatted view of a one-line reply into a PNG
// (the README's second picture). Usage: render_formatted OUT.png
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "tests/app/screenshot/RenderStart.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!StartRender(argc, "render_formatted")) return 2;
    TForm1 form;
    form.resize(900, 520);
    form.Splitter1->SetSize(520);
    form.Show();
    // A user list as a service sends it: on one line, in ISO-8859-9.
    ByteString reply =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Islem>KullaniciListe</Islem>"
        "<Sonuc>Tamam</Sonuc><!-- 3 kay\xFDt --><Kullanicilar>";
    const char* const names[][2] = {{"Ay\xFE" "e", "Y\xFDlmaz"}, {"\xDE" "ule", "\xC7" "elik"}, {"\xDD" "lker", "Do\xF0" "an"}};
    for (int i = 0; i < 3; ++i)
        reply += "<Kullanici aktif=\"E\"><KulID>" + std::to_string(1001 + i) + "</KulID><Ad>" + names[i][0] +
                 "</Ad><Soyad>" + names[i][1] + "</Soyad><Eposta>k" + std::to_string(1001 + i) +
                 "@ornek.com.tr</Eposta><Not><![CDATA[<b>yeni</b>]]></Not></Kullanici>";
    reply += "</Kullanicilar></Tessavo>";
    SetPaneBytes(*form.meGelen, reply);
    form.Reading().ReplyView().SetOn(true);
    int code = 1;
    QTimer::singleShot(300, &form, [&] {
        const QPixmap shot = form.grab();
        if (form.meGelen->ShowingOther() && shot.save(QString::fromLocal8Bit(argv[1]))) code = 0;
        form.close();
    });
    app.exec();
    return code;
}
