/*
 * Turns any caught exception into one TFailure by rethrowing it and sorting it by the first
 * handler that matches.
 */
#include "platform/streams/Failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "platform/streams/SysUtils.h"

namespace {

std::string DemangledName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns malloc'd text, which std::free releases through the pointer; when
    // demangling fails the mangled name is kept.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

TFailure FailureOf(std::exception_ptr failure) {
    TFailure f;
    if (!failure) {
        f.Words = TMessage(kUnknownFailure);
        return f;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        f.Kind = dynamic_cast<const EAbort*>(&e) ? TFailureKind::Aborted : TFailureKind::Raised;
        f.Words = e.Words();
        f.ClassName = e.ClassName();
        f.What = e.Message();
        f.RaiseAddress = e.RaiseAddress();
    } catch (const std::bad_alloc& e) {
        f.Kind = TFailureKind::OutOfMemory;
        f.Words = TMessage(kOutOfMemory);
        f.ClassName = DemangledName(typeid(e));
        f.What = e.what();
    } catch (const std::exception& e) {
        f.Kind = TFailureKind::Raised;
        f.Words = TMessage::Verbatim(e.what());
        f.ClassName = DemangledName(typeid(e));
        f.What = e.what();
    } catch (...) {
        // Kind stays Unknown and ClassName stays "Exception" here.
        f.Words = TMessage(kUnknownFailure);
    }
    return f;
}
