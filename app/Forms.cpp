/*
 * Formats and shows the program's error boxes and runs the main window. A message box hook, when
 * set, takes each box in place of a QMessageBox, and the details of the last box are kept either
 * way. Exceptions become Critical boxes, and a window that cannot be built gets an "Application
 * Error" box.
 */
#include "Forms.h"

#include <QApplication>
#include <QFileInfo>

#include <cctype>
#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "Charset.h"
#include "Unit1.h"

namespace {

QString gTitle;
TMessageBoxShow gShow;
QString gLastDetails;

ByteString FileNameOnly(const ByteString& path) {
    const size_t slash = path.find_last_of('/');
    return slash == ByteString::npos ? path : path.substr(slash + 1);
}

// __cxa_demangle returns malloc'd memory, which the unique_ptr releases with std::free. On any
// failure the raw type name is returned instead.
ByteString DemangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? ByteString(name.get()) : ByteString(type.name());
}

}  // namespace

// Keeps the part after the last '/', cuts at the first dot and lowercases all but the first
// character: "PROJECT1.EXE" gives "Project1".
ByteString TitleFromFileName(const ByteString& path) {
    ByteString name = FileNameOnly(path);
    const size_t dot = name.find('.');
    if (dot != ByteString::npos) name.resize(dot);
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

const QString& ApplicationTitle() { return gTitle; }

void SetApplicationTitle(const QString& title) { gTitle = title; }

ByteString ErrorBoxText(const ByteString& message) {
    // Appends a full stop only when the last byte is above '.' (0x2E). "Disk full" gains one,
    // while "Done." or "Failed!" stay as they are.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E) return message + '.';
    return message;
}

ByteString ApplicationErrorText(const ByteString& className, const ByteString& moduleName,
                                unsigned long place, const ByteString& message) {
    char where[32];
    // The address is cut to 32 bits and written as eight upper-case hex digits, so 0x1A2B shows as
    // 00001A2B.
    std::snprintf(where, sizeof where, "%08lX", place & 0xFFFFFFFFul);
    ByteString text = "Exception " + className + " in module " + moduleName + " at " + where + ".\r\n";
    text += message;
    if (!message.empty() && message.back() != '.') text += '.';
    text += "\r\n";
    return text;
}

void SetMessageBoxShow(TMessageBoxShow show) { gShow = std::move(show); }

const QString& LastMessageBoxDetails() { return gLastDetails; }

void ShowMessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon, const QString& details) {
    // Recorded before the hook is tried, so the details are kept even when no box is shown.
    gLastDetails = details;
    if (gShow) {
        gShow(caption, text, icon);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void HandleException(std::exception_ptr failure, const QString& details) {
    ByteString message;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        // An EAbort ends silently, with no box.
        return;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    // CR LF in the message become single line breaks for the box.
    ShowMessageBox(ApplicationTitle(), BytesToPaneText(ErrorBoxText(message)), QMessageBox::Critical, details);
}

int RunApplication() {
    const ByteString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        // An exception of unknown type keeps the class "Exception", an empty message and place
        // zero.
        ByteString cls = "Exception", message;
        unsigned long place = 0;
        try {
            throw;
        } catch (const Exception& e) {
            cls = e.ClassName();
            message = e.Message();
            place = ModuleOffset(e.RaiseAddress());
        } catch (const std::exception& e) {
            cls = DemangledName(typeid(e));
            message = e.what();
        } catch (...) {
        }
        ShowMessageBox(QStringLiteral("Application Error"),
                       BytesToPaneText(ApplicationErrorText(cls, exeName, place, message)),
                       QMessageBox::Critical);
        return 1;
    }
    // Form1 is valid only while the event loop runs. It is cleared before the window is destroyed.
    Form1 = form.get();
    form->Show();
    const int code = QApplication::exec();
    Form1 = nullptr;
    form.reset();
    return code;
}
