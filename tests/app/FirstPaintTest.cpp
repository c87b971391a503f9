// The start-up's order: work held back for after the window's first paint
// runs once, after it and not before; readying the first paint leaves the
// window's font and the accessibility bridge as Qt would have them.
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/Unit1.h"
#include "app/main/FirstPaint.h"

namespace {

TEST(FirstPaint, HeldBackWorkRunsOnceAfterTheFirstPaintAndNotBefore) {
    QWidget window;
    window.resize(200, 100);
    int runs = 0;
    bool paintedFirst = false;
    struct TPaintWatch : QObject {
        bool& painted;
        explicit TPaintWatch(bool& p) : painted(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted = true;
            return false;
        }
    } watch(paintedFirst);
    window.installEventFilter(&watch);
    AfterFirstPaint(window, [&] {
        EXPECT_TRUE(paintedFirst);
        ++runs;
    });
    QApplication::processEvents();
    EXPECT_EQ(runs, 0) << "not while the window is not shown";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 100 && runs == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(runs, 1);
    window.update();
    window.repaint();
    QTest::qWait(50);
    EXPECT_EQ(runs, 1) << "once only";
}

TEST(FirstPaint, ReadyingLeavesTheWindowFontAndTheBridgeAsQtHasThem) {
    // A bus that is not there: nothing is started on the machine for it.
    const QByteArray had = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessavo-test-bus");
    ReadyForFirstPaint(TForm1::WindowFont());
    if (had.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", had);
    const QFontMetricsF metrics(TForm1::WindowFont());
    EXPECT_GT(metrics.height(), 0);
    EXPECT_GT(metrics.horizontalAdvance(QStringLiteral("x")), 0);
    // The bridge comes up (or not, without a bus) as it would at the first text.
    QAccessible::isActive();
    TForm1 form;
    EXPECT_EQ(form.font(), TForm1::WindowFont());
}

}  // namespace
