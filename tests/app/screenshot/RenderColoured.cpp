// Renders the window with both panes coloured as XML into a PNG, on the
// desktop's palette or on a dark one set as a desktop would.
// Usage: render_coloured OUT.png [dark]
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "tests/app/screenshot/RenderStart.h"
#include "app/Unit1.h"

namespace {

// Sets only the roles the window's panes and controls draw with; every other role keeps the
// default palette's colour.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3B));
    p.setColor(QPalette::WindowText, QColor(0xEF, 0xF0, 0xF1));
    p.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::AlternateBase, QColor(0x31, 0x36, 0x3B));
    p.setColor(QPalette::Text, QColor(0xEF, 0xF0, 0xF1));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3B));
    p.setColor(QPalette::ButtonText, QColor(0xEF, 0xF0, 0xF1));
    p.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    p.setColor(QPalette::HighlightedText, QColor(0xFC, 0xFC, 0xFC));
    p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x60));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    // Dark mode needs exactly OUT.png followed by the word "dark"; any other third argument leaves
    // argc at 3 and fails the usage check below.
    const bool dark = argc == 3 && std::strcmp(argv[2], "dark") == 0;
    QApplication app(argc, argv);
    // Passing 2 in dark mode lets the extra "dark" argument through StartRender's one-argument
    // check.
    if (!StartRender(dark ? 2 : argc, "render_coloured")) return 2;
    if (dark) {
        // The Fusion style draws with the application palette, so the palette set next shows in
        // the picture.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
    }
    QTemporaryDir settings;
    int failures = 0;
    // Any message box shown during the render is printed and counted in failures, which main's
    // exit code checks.
    KeepRenderApart(settings, "render_coloured", failures);
    TForm1 form;
    form.resize(1000, 560);
    form.Splitter1->SetSize(520);
    form.Show();
    ByteString reply =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
        "<!DOCTYPE Tessavo SYSTEM \"tessavo.dtd\">\r\n"
        "<Tessavo>\r\n"
        "  <Islem>KullaniciListe</Islem>\r\n"
        "  <Sonuc kod=\"0\">Tamam</Sonuc>\r\n"
        "  <!-- 3 kay\xFDt -->\r\n"
        "  <Kullanicilar adet='3'>\r\n";
    // The names are ISO-8859-9 bytes. Each hex escape is closed by splitting the literal, so
    // "\xFE" "e" stays two bytes instead of one longer escape.
    const char* const names[][2] = {{"Ay\xFE" "e", "Y\xFDlmaz"}, {"\xDE" "ule", "\xC7" "elik"}, {"\xDD" "lker", "Do\xF0" "an"}};
    for (int i = 0; i < 3; ++i)
        reply += "    <Kullanici aktif=\"E\" no=\"" + std::to_string(1001 + i) + "\">\r\n      <Ad>" + names[i][0] +
                 "</Ad><Soyad>" + names[i][1] + "</Soyad>\r\n      <Firma>Ak &amp; Ko&#231;</Firma>\r\n"
                 "      <Not><![CDATA[<b>yeni</b>]]></Not>\r\n    </Kullanici>\r\n";
    reply += "  </Kullanicilar>\r\n  <?islem sure=\"12ms\"?>\r\n  <Hata>a & b</Hata>\r\n</Tessavo>\r\n";
    SetPaneBytes(*form.meGelen, reply);
    form.meXML->SetXmlColouring(true);
    form.meGelen->SetXmlColouring(true);
    // The caret in the second user's start tag: it and its partner marked.
    form.meGelen->SetTagMatching(true);
    // Searching again from one past the first match finds the second user's start tag. The caret
    // at second + 3 sits just after "<Ku", inside that tag's name.
    const size_t second = reply.find("<Kullanici ", reply.find("<Kullanici ") + 1);
    form.meGelen->SetSelection(second + 3, second + 3);
    int code = 1;
    // The picture is taken 300 ms after show, once events have run. code stays 1 if saving fails.
    QTimer::singleShot(300, &form, [&] {
        const QPixmap shot = form.grab();
        if (shot.save(QString::fromLocal8Bit(argv[1]))) code = 0;
        form.close();
    });
    app.exec();
    // Any box shown makes the run fail, even when the PNG was saved.
    return failures ? 1 : code;
}
