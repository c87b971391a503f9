// Arbitrary head bytes through the scrub of secret header values: the heads
// keep their shape (every head, start line, field name and other value as it
// was), every Authorization value comes out masked whole, every Cookie value
// keeps only its names, and a second scrub changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "history/Scrub.h"
#include "platform/http/IdHeads.h"
#include "platform/text/AsciiCase.h"

namespace {

bool Credentials(const std::string& name) {
    return TextIsSame(name, "authorization") || TextIsSame(name, "proxy-authorization");
}
bool Secret(const std::string& name) {
    return Credentials(name) || TextIsSame(name, "cookie") || TextIsSame(name, "set-cookie") ||
           TextIsSame(name, "set-cookie2");
}

// Each ';' piece of a Cookie value: blank, a masked value, or a name with
// nothing or a masked value after its '='.
bool CookieMasked(const std::string& value) {
    size_t from = 0;
    while (from <= value.size()) {
        size_t end = value.find(';', from);
        if (end == std::string::npos) end = value.size();
        const std::string piece = TrimBlanks(value.substr(from, end - from));
        const size_t eq = piece.find('=');
        const std::string rest = TrimBlanks(eq == std::string::npos ? piece : piece.substr(eq + 1));
        if (!rest.empty() && rest != kMaskedValue) return false;
        from = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = MaskHeaderSecrets(in);
    if (MaskHeaderSecrets(out) != out) abort();
    const THttpHeads before = ParseHttpHeads(in, true);
    const THttpHeads after = ParseHttpHeads(out, true);
    if (before.Heads().size() != after.Heads().size()) abort();
    for (size_t h = 0; h < before.Heads().size(); ++h) {
        const THttpHead& a = before.Heads()[h];
        const THttpHead& b = after.Heads()[h];
        if (a.StartLine != b.StartLine || a.StatusCode != b.StatusCode || a.Complete != b.Complete ||
            a.Fields.size() != b.Fields.size())
            abort();
        for (size_t i = 0; i < a.Fields.size(); ++i) {
            const THeaderField& x = a.Fields[i];
            const THeaderField& y = b.Fields[i];
            if (x.Name != y.Name || x.HasColon != y.HasColon) abort();
            const std::string name = TrimBlanks(x.Name);
            if (!x.HasColon || !Secret(name)) {
                if (x.Value != y.Value) abort();
                continue;
            }
            if (Credentials(name) && !(y.Value.empty() ? x.Value.empty() : y.Value == kMaskedValue)) abort();
            if (TextIsSame(name, "cookie") && !CookieMasked(y.Value)) abort();
        }
    }
    return 0;
}
