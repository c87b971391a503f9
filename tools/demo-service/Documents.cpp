// The documents the service answers with, in ISO-8859-9.
#include <string>
#include <vector>

#include "tools/demo-service/DemoService.h"
#include "platform/text/Latin5.h"
#include "platform/streams/SysUtils.h"

// Decodes UTF-8 by hand: a lead byte from 0xF0 is followed by three continuation bytes, one from
// 0xE0 by two, and any other high byte by one, while 0x3F >> more keeps the lead byte's payload
// bits. Each code point then becomes one byte through UnicodeToLatin5. Example: 'ş' is C5 9F, so
// more is 1, cp = 0x05, and then (0x05 << 6) | 0x1F = 0x15F. A missing continuation byte ends the
// character early.
std::string Latin5(const char* utf8) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        char32_t cp = *p++;
        if (cp >= 0x80) {
            int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : 1;
            cp &= 0x3Fu >> more;
            for (; more > 0 && (*p & 0xC0) == 0x80; --more) cp = (cp << 6) | (*p++ & 0x3Fu);
        }
        out += static_cast<char>(UnicodeToLatin5(cp));
    }
    return out;
}

namespace {

// Lower-case ASCII form of an ISO-8859-9 name, for e-mail addresses.
std::string AsciiFold(const std::string& latin5) {
    std::string out;
    for (unsigned char c : latin5) {
        switch (c) {
            case 0xD0: case 0xF0: c = 'g'; break;
            case 0xDD: case 0xFD: c = 'i'; break;
            case 0xDE: case 0xFE: c = 's'; break;
            case 0xDC: case 0xFC: c = 'u'; break;
            case 0xD6: case 0xF6: c = 'o'; break;
            case 0xC7: case 0xE7: c = 'c'; break;
            default:
                // Other bytes, digits and '.' included, pass through unchanged, except that ASCII
                // capitals are lowered and a space becomes '.'.
                if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
                else if (c == ' ') c = '.';
        }
        out += static_cast<char>(c);
    }
    return out;
}

const char* const kFirstNames[] = {
    "Ayşe", "Mehmet", "Fatma", "Ahmet", "Zeynep", "Mustafa", "Elif", "Hüseyin", "Özlem", "İbrahim",
    "Gülşen", "Çağlar", "Şükrü", "Ümit", "Ömer", "Gökçe", "İsmail", "Çiğdem", "Şule", "Ümran"};
const char* const kLastNames[] = {
    "Yılmaz", "Öztürk", "Şahin", "Çelik", "Doğan", "Güneş", "Kılıç", "Aydın", "Arslan", "Koç",
    "Yıldız", "Erdoğan", "Polat", "Kaya", "Çakır", "Şimşek", "Özdemir", "Aktaş", "Kurt", "Güler"};
const char* const kCities[] = {
    "İSTANBUL", "MUĞLA", "İZMİR", "ÇORUM", "ŞANLIURFA", "ANKARA", "ÖDEMİŞ", "UŞAK", "DÜZCE", "ÇANKIRI",
    "ESKİŞEHİR", "TEKİRDAĞ", "KÜTAHYA", "NİĞDE", "AĞRI", "BİTLİS", "GÜMÜŞHANE", "ÇANAKKALE", "ÜRGÜP", "ERZİNCAN"};
constexpr int kNames = 20;

const char* const kProlog = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";

struct NameTables {
    std::vector<std::string> first, last, city;
    NameTables() {
        for (int i = 0; i < kNames; ++i) {
            first.push_back(Latin5(kFirstNames[i]));
            last.push_back(Latin5(kLastNames[i]));
            city.push_back(Latin5(kCities[i]));
        }
    }
};

// Varies the records: the last name shifts by one for each round of 20 first names, and the city
// steps by 7, which is coprime with 20, so all 20 cities come up in every 20 records. Example: i =
// 21 uses first[1], last[22 % 20] = last[2] and city[147 % 20] = city[7]. From i = 20 on, where
// first names start to repeat, the index is added to the address.
std::string UserRecord(const NameTables& t, long long i) {
    const std::string& first = t.first[i % kNames];
    const std::string& last = t.last[(i + i / kNames) % kNames];
    const std::string& city = t.city[(i * 7) % kNames];
    std::string mail = AsciiFold(first) + "." + AsciiFold(last);
    if (i >= kNames) mail += std::to_string(i);
    mail += "@tessavo.example";
    std::string r;
    r += "    <Kullanici>\n      <KulID>" + std::to_string(1001 + i) + "</KulID>\n";
    r += "      <Ad>" + first + "</Ad>\n      <Soyad>" + last + "</Soyad>\n";
    r += "      <Eposta>" + mail + "</Eposta>\n      <Sehir>" + city + "</Sehir>\n";
    r += "    </Kullanici>\n";
    return r;
}

}  // namespace

std::string UserList(long long sizeHint) {
    NameTables t;
    const std::string head = std::string(kProlog) +
                             "<Tessavo>\n  <Islem>KullaniciListe</Islem>\n  <Sonuc>Tamam</Sonuc>\n"
                             "  <Kullanicilar>\n";
    const std::string tail = "  </Kullanicilar>\n</Tessavo>\n";
    std::string doc = head;
    if (sizeHint < 0) {
        for (int i = 0; i < kNames; ++i) doc += UserRecord(t, i);
        return doc + tail;
    }
    const size_t target = static_cast<size_t>(sizeHint);
    doc.reserve(target + 1024);
    for (long long i = 0;; ++i) {
        std::string rec = UserRecord(t, i);
        // A record is added only while it and the closing tail still fit within target; the first
        // record that would overflow ends the loop.
        if (doc.size() + rec.size() + tail.size() > target) break;
        doc += rec;
    }
    // The remaining gap is padded: from 8 bytes up, a comment made of '<!--', room - 8 spaces and
    // '-->\n' fills it exactly, and below 8 bytes newlines fill it. Example: room 10 gives '<!--',
    // two spaces and '-->\n'. When head and tail alone exceed target, room is 0 and nothing is
    // added.
    size_t room = target > doc.size() + tail.size() ? target - doc.size() - tail.size() : 0;
    if (room >= 8) {
        doc += "<!--";
        doc.append(room - 8, ' ');
        doc += "-->\n";
    } else {
        doc.append(room, '\n');
    }
    return doc + tail;
}

std::string ErrorDocument(const std::string& text) {
    return std::string(kProlog) + "<Tessavo>\n  <Hata>" + XmlEscapeText(text) + "</Hata>\n</Tessavo>\n";
}
