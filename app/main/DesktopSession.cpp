#include "app/main/DesktopSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QString>

namespace {

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

int gSignalPipe[2] = {-1, -1};
volatile sig_atomic_t gEndPending = 0;

void OnEndSignal(int sig) {
    if (gEndPending) {
        // The first request never reached the event loop: do not hang on.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    gEndPending = 1;
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void EndOnRequest() {
    char sink[64];
    while (read(gSignalPipe[0], sink, sizeof sink) > 0) {
    }
    gEndPending = 0;
    // Closing the last window ends the event loop; a close during an exchange
    // abandons it, as a click on the window's close button does.
    QApplication::closeAllWindows();
}

}  // namespace

const char* DesktopId() { return TESSAVO_DESKTOP_ID; }

void CatchEndSignals() {
    if (gSignalPipe[0] >= 0) return;
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default action stays
    for (int sig : kEndSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

void SetUpDesktopSession() {
    SetUpDesktopEntry();
    SetUpWindowIcon();
}

void SetUpDesktopEntry() {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopId()));
    if (gSignalPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, &EndOnRequest);
    }
}

void SetUpWindowIcon() {
    const QString id = QString::fromLatin1(DesktopId());
    QIcon builtIn;
    for (int size : kIconSizes)
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(id), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(id, builtIn));
}
