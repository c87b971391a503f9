#include "app/main/FirstPaint.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>

#include <QDBusConnection>
#include <QEvent>
#include <QFontMetricsF>
#include <QTimer>
#include <QWidget>

namespace {

// The library is Qt's own dependency: looked up, not linked, so a Qt built
// without it needs nothing here. Qt finds the configuration loaded.
void LoadFontConfig() {
    using TFcInit = int (*)();
    if (auto init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"))) init();
}

class TFirstPaintWatch : public QObject {
public:
    TFirstPaintWatch(QWidget& window, std::function<void()> work) : QObject(&window), FWork(std::move(work)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Posted now, run after the paint is flushed.
            QTimer::singleShot(0, watched, std::move(FWork));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> FWork;
};

}  // namespace

void ReadyForFirstPaint(const QFont& windowFont) {
    std::thread bus;
    try {
        bus = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread to be had: the bridge connects when it is first asked.
    }
    LoadFontConfig();
    const QFontMetricsF metrics(windowFont);
    metrics.horizontalAdvance(QStringLiteral("x"));
    if (bus.joinable()) bus.join();
}

void AfterFirstPaint(QWidget& window, std::function<void()> work) { new TFirstPaintWatch(window, std::move(work)); }
