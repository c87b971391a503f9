/*
 * Builds the starting request XML: login values come from TESSAVO_* variables, converted from
 * UTF-8 to ISO-8859-9, or from the struct defaults, and are escaped into a fixed KullaniciListe
 * request with CR LF ends.
 */
#include "exchange/RequestTemplate.h"

#include <cstdlib>

#include "platform/text/Latin5.h"

namespace {

// text (UTF-8) in ISO-8859-9, as the panes take typed text.
ByteString Latin5FromUtf8(const std::string& text) {
    ByteString out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        // Length from the lead byte: 1 for ASCII, 2 to 4 for the multi-byte prefixes; a
        // continuation byte or 0xF8 and above gives 0.
        size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        char32_t u = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (size_t i = 1; i < length; ++i) {
            if (p + i >= end || (p[i] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            u = u << 6 | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and what lies past Unicode are no text.
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (length == 0 || u < kLeast[length] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
            out += '?';
            ++p;
            continue;
        }
        p += length;
        // CR, LF, CR LF, U+2028 and U+2029 each become one CR LF.
        if (u == '\r' || u == '\n' || u == 0x2028 || u == 0x2029) {
            if (u == '\r' && p < end && *p == '\n') ++p;
            out += "\r\n";
        } else {
            out += static_cast<char>(UnicodeToLatin5(u));
        }
    }
    return out;
}

ByteString EnvValue(const char* name, const ByteString& fallback) {
    const char* v = std::getenv(name);
    // A set but empty variable gives an empty value, not the default.
    if (v == nullptr) return fallback;
    return Latin5FromUtf8(v);
}

}  // namespace

TLoginSettings LoginSettingsFromEnvironment() {
    const TLoginSettings d;
    TLoginSettings s;
    s.Eposta = EnvValue("TESSAVO_EPOSTA", d.Eposta);
    s.Kullanici = EnvValue("TESSAVO_KULLANICI", d.Kullanici);
    s.Parola = EnvValue("TESSAVO_PAROLA", d.Parola);
    s.KulID = EnvValue("TESSAVO_KULID", d.KulID);
    return s;
}

ByteString RequestTemplate(const TLoginSettings& login) {
    ByteString t;
    t += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n";
    t += "<Tessavo>\r\n";
    t += "  <Oturum>\r\n";
    t += "    <Eposta>" + XmlEscapeText(login.Eposta) + "</Eposta>\r\n";
    t += "    <Kullanici>" + XmlEscapeText(login.Kullanici) + "</Kullanici>\r\n";
    t += "    <Parola>" + XmlEscapeText(login.Parola) + "</Parola>\r\n";
    t += "    <KulID>" + XmlEscapeText(login.KulID) + "</KulID>\r\n";
    t += "  </Oturum>\r\n";
    t += "  <Islem>KullaniciListe</Islem>\r\n";
    t += "</Tessavo>\r\n";
    return t;
}
