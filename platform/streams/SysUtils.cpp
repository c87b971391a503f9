/*
 * Exception's constructors, plus byte-string helpers for trimming and XML escaping, and an
 * address-to-module-offset lookup through dladdr.
 */
#include "platform/streams/SysUtils.h"

#include <dlfcn.h>

#include <cstdint>
#include <utility>

// Not inlined, so the return address is a place in the raising code.
__attribute__((noinline)) Exception::Exception(std::string message)
    : FMessage(std::move(message)), FAddress(__builtin_return_address(0)) {}

__attribute__((noinline)) Exception::Exception(TMessage words)
    : FMessage(words.English()), FWords(std::move(words)), FAddress(__builtin_return_address(0)) {}

Exception::~Exception() = default;

ByteString XmlEscapeText(const ByteString& value) {
    ByteString out;
    // The output is at least as long as the input, so reserving that size covers text with nothing
    // to escape.
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

unsigned long ModuleOffset(const void* address) noexcept {
    if (!address) return 0;
    Dl_info info{};
    // dladdr gives the base of the loaded module holding the address; with none found the offset
    // is 0.
    if (dladdr(address, &info) == 0 || !info.dli_fbase) return 0;
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address) -
                                      reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

ByteString TrimBlanks(const ByteString& s) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 0x20) ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20) --last;
    // Example: "  a\r\n" gives "a"; all-blank input gives an empty string.
    return s.substr(first, last - first);
}
