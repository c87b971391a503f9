/*
 * Builds the texts of error boxes and shows them, through a show function that can be swapped or
 * else a modal plain-text QMessageBox. The swapped function lives on a named child of the
 * application object, found again by that name on each call. TApplication catches any exception
 * that leaves event delivery and reports it; reports that come in while a box is open wait in a
 * short queue and are shown one after another.
 */
#include "app/main/ErrorBoxes.h"

#include <QApplication>
#include <QDialog>

#include <cctype>
#include <cstdio>
#include <new>

#include "app/main/WindowWords.h"
#include "editor/view/Charset.h"

namespace {

// The way boxes are shown, a child of the application object.
class TBoxShow : public QObject {
public:
    explicit TBoxShow(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("tessavoBoxShow")); }
    TMessageBoxShow Show;
};

TBoxShow* BoxShow(bool make) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    // Only this file makes an object of that name.
    auto* found = static_cast<TBoxShow*>(
        app->findChild<QObject*>(QStringLiteral("tessavoBoxShow"), Qt::FindDirectChildrenOnly));
    // Returns null when there is no application object, or when there is no holder and make is
    // false.
    return found != nullptr || !make ? found : new TBoxShow(app);
}

ByteString FileNameOnly(const ByteString& path) {
    const size_t slash = path.find_last_of('/');
    return slash == ByteString::npos ? path : path.substr(slash + 1);
}

}  // namespace

ByteString TitleFromFileName(const ByteString& path) {
    ByteString name = FileNameOnly(path);
    const size_t dot = name.find('.');
    if (dot != ByteString::npos) name.resize(dot);
    // Only the first character keeps its case. For example, "/opt/x/MAIN.bin" is cut to "MAIN" and
    // comes out as "Main".
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

void SetApplicationTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

ByteString ErrorBoxText(const ByteString& message) {
    // Adds a period when the last byte is above 0x2E: "Failed" becomes "Failed.", while text
    // ending in '.', ',' or '!' is left unchanged.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E) return message + '.';
    return message;
}

ByteString ApplicationErrorText(const ByteString& className, const ByteString& moduleName,
                                unsigned long place, const ByteString& message) {
    char where[32];
    // The mask keeps the value within eight hex digits, so 0x1A2B prints as "00001A2B".
    std::snprintf(where, sizeof where, "%08lX", place & 0xFFFFFFFFul);
    ByteString text = "Exception " + className + " in module " + moduleName + " at " + where + ".\r\n";
    text += message;
    if (!message.empty() && message.back() != '.') text += '.';
    text += "\r\n";
    return text;
}

void SetMessageBoxShow(TMessageBoxShow show) {
    // An empty show makes no holder; if a holder already exists, it is emptied and boxes go back
    // to QMessageBox.
    if (TBoxShow* b = BoxShow(static_cast<bool>(show))) b->Show = std::move(show);
}

void ShowMessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon, const QString& details) {
    if (TBoxShow* b = BoxShow(false); b != nullptr && b->Show) {
        b->Show(caption, text, icon, details);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void HandleException(std::exception_ptr failure, const QString& details) {
    const TFailure f = FailureOf(failure);
    if (f.Kind == TFailureKind::Aborted) return;
    ShowMessageBox(ApplicationTitle(), BytesToPaneText(ErrorBoxText(FailureText(f))), QMessageBox::Critical, details);
}

void ReactivateOnClose(QDialog& dialog, QWidget& window) {
    // Using the window as the context drops the connection once the window is destroyed.
    QObject::connect(&dialog, &QDialog::finished, &window, [&window] { window.activateWindow(); });
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Report(std::current_exception());
        // Reports false, as if the event were not handled, and the event loop carries on.
        return false;
    }
}

void TApplication::Report(std::exception_ptr failure) {
    // A few waiting are enough to tell; a flood of the same is not shown box by box.
    constexpr size_t kMostPending = 4;
    // box.exec() runs a nested event loop, so another exception can arrive mid-report. It is
    // queued rather than given a box inside a box, and anything beyond four waiting is dropped.
    if (FReporting) {
        if (FPending.size() < kMostPending) FPending.push_back(std::move(failure));
        return;
    }
    FReporting = true;
    while (failure) {
        try {
            HandleException(failure);
        } catch (...) {
            // Not even the box could be made (no memory): the program goes on.
        }
        failure = nullptr;
        if (!FPending.empty()) {
            failure = std::move(FPending.front());
            FPending.pop_front();
        }
    }
    FReporting = false;
}
