#include "app/main/Startup.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "app/main/FirstPaint.h"
#include "app/Unit1.h"

namespace {

ByteString DemangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? ByteString(name.get()) : ByteString(type.name());
}

}  // namespace

int RunApplication(const std::function<void()>& setIcon) {
    const ByteString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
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
        if (setIcon) setIcon();
        ShowMessageBox(QStringLiteral("Application Error"),
                       BytesToPaneText(ApplicationErrorText(cls, exeName, place, message)),
                       QMessageBox::Critical);
        return 1;
    }
    Form1 = form.get();
    form->Show();
    if (setIcon) AfterFirstPaint(*form, setIcon);
    const int code = QApplication::exec();
    Form1 = nullptr;
    form.reset();
    return code;
}
