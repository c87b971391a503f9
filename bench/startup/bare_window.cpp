// A bare Qt Widgets window, the yardstick for the program's start-up: an
// application object and one empty top-level window of the same size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(596, 389);
    window.show();
    return app.exec();
}
