/*
 * Finds and installs a translation for the window, then makes the window, shows it and runs the
 * event loop. A failure while the window is made becomes an error box and exit code 1.
 */
#include "app/main/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "app/main/FirstPaint.h"
#include "app/Unit1.h"
#include "platform/streams/Failure.h"

QStringList TranslationFolders() {
    const QString here = QCoreApplication::applicationDirPath();
    // The folder beside the program comes first; cleanPath folds the "/.." so the second folder is
    // a plain path.
    return {here + QStringLiteral("/translations"),
            QDir::cleanPath(here + QStringLiteral("/../share/tessavo-xml-test/translations"))};
}

bool InstallTranslation(const QStringList& folders) {
    for (const QString& folder : folders) {
        // Parented to the application, so the installed translator lives as long as the
        // application; one that fails to load is deleted by the unique_ptr.
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        // Tries the languages of the user's locale in each folder in turn; the first folder that
        // loads wins.
        if (translator->load(QLocale(), QStringLiteral("tessavo-xml-test"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.release());
            return true;
        }
    }
    return false;
}

int RunApplication(const std::function<void()>& setIcon) {
    const ByteString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        // The system's box: the class, the place and the message as raised.
        const TFailure f = FailureOf(std::current_exception());
        if (setIcon) setIcon();
        ShowMessageBox(QStringLiteral("Application Error"),
                       BytesToPaneText(ApplicationErrorText(f.ClassName, exeName, ModuleOffset(f.RaiseAddress), f.What)),
                       QMessageBox::Critical);
        return 1;
    }
    // Form1 points at the window only while the loop runs, and is cleared before the window is
    // destroyed.
    Form1 = form.get();
    form->Show();
    if (setIcon) AfterFirstPaint(*form, setIcon);
    const int code = QApplication::exec();
    Form1 = nullptr;
    form.reset();
    return code;
}
