#pragma once
// Application-level pieces below the window: the title, the default
// exception handler with its error box, and the text of the box shown when
// the window cannot be made.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <deque>
#include <exception>
#include <functional>

#include "platform/streams/SysUtils.h"

// The title from a program file's name: without its folder, cut before the
// first period, every character after the first in lower case.
ByteString TitleFromFileName(const ByteString& path);

// The application title (set once at start from the program file), kept
// as the application object's name.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The error box's text: the message, with a period when its last byte is
// above the period.
ByteString ErrorBoxText(const ByteString& message);

// "Exception %s in module %s at %p." CR LF message [.] CR LF
ByteString ApplicationErrorText(const ByteString& className, const ByteString& moduleName,
                                unsigned long place, const ByteString& message);

// Shows a modal box with one OK button; details, when not empty, go under
// its details button. The way boxes are shown is replaceable, so tests see
// them without blocking on them; null restores the real box. The
// application object carries it, so it goes with the application.
using TMessageBoxShow = std::function<void(const QString& caption, const QString& text, QMessageBox::Icon icon,
                                           const QString& details)>;
void SetMessageBoxShow(TMessageBoxShow show);
void ShowMessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                    const QString& details = QString());

// The application's default handler: EAbort is silent, any other failure
// shows the error box, with details when given.
void HandleException(std::exception_ptr failure, const QString& details = QString());

class QDialog;
// When dialog is closed, window is active again, as after a message box:
// not every desktop hands the focus back to a dialog's parent.
void ReactivateOnClose(QDialog& dialog, QWidget& window);

// The application object. What an event handler lets through reaches the
// default handler (the error box) instead of going out through the event
// loop, which would end the program and lose both panes. One raised while
// the box of another is up is shown after it.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Report(std::exception_ptr failure);

    bool FReporting = false;
    std::deque<std::exception_ptr> FPending;
};
