// A bare Qt Widgets window, the yardstick for the program's start-up: an
// application object and one top-level window of the program's size,
// empty, or with --text the classic first Qt program, one label of text
// (so the font configuration and a font are loaded, as any window that
// shows a word needs).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    std::unique_ptr<QWidget> window =
        text ? std::make_unique<QLabel>(QStringLiteral("Tessavo - XML Api Test")) : std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("bare"));
    window->resize(596, 389);
    window->show();
    return app.exec();
}
