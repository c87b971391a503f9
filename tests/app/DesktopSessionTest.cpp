// The window program's desktop session: entry name, icon, and the end on a
// signal from the session or the terminal.
#include <signal.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/main/DesktopSession.h"
#include "tests/support/OfflineResolver.h"

namespace {

TEST(DesktopSession, NamesItsEntryAndCarriesTheIconAtEverySize) {
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(DesktopId()));
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Each listed square size must be both declared by the icon and drawn at exactly that size, so
    // the icon is checked at every size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        EXPECT_EQ(icon.pixmap(size).size(), QSize(size, size)) << size;
    }
}

TEST(DesktopSession, EachEndSignalClosesTheWindowsAndTheLoopEndsWithZero) {
    // The same window-and-loop run is repeated for each of the three end signals, with a fresh
    // window each time.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        QWidget window;
        window.show();
        // A zero-delay timer raises the signal only once exec below is running, so the handler set
        // up in main sees it while the loop is live.
        QTimer::singleShot(0, [sig] { raise(sig); });
        // The guard ends the loop with 99 after ten seconds, so an unhandled signal fails the
        // exit-code check instead of hanging the run.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        EXPECT_EQ(QApplication::exec(), 0) << sig;
        EXPECT_FALSE(window.isVisible()) << sig;
    }
}

TEST(DesktopSessionDeathTest, ASecondSignalBeforeTheLoopRunsEndsTheProgram) {
    // The threadsafe style runs the death test in a fresh run of this binary, so main has
    // installed the signal handling again before the two raises.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            raise(SIGTERM);  // kept for the event loop, which never runs here
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace

int main(int argc, char** argv) {
    // CatchEndSignals runs before QApplication exists, and SetUpDesktopSession runs after it, so
    // the application-wide name and icon have an application to go on. QApplication takes its own
    // arguments from argv before InitGoogleTest reads the rest.
    RequireOfflineResolver();
    CatchEndSignals();
    QApplication app(argc, argv);
    SetUpDesktopSession();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
