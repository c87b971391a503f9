#include "app/main/WindowWords.h"

#include <QRegularExpression>

#include <expat.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct TFixed {
    const char* English;
    const char* Turkish;  // UTF-8
};

// The Turkish of a text that is one of `table`'s, else null.
template <size_t N>
const char* Lookup(const std::string& text, const TFixed (&table)[N]) {
    for (const TFixed& f : table)
        if (text == f.English) return f.Turkish;
    return nullptr;
}

// The same, else the text itself.
template <size_t N>
QString Fixed(const std::string& text, const TFixed (&table)[N]) {
    const char* turkish = Lookup(text, table);
    return turkish ? QString::fromUtf8(turkish) : Utf8(text);
}

// A text read by the first pattern that matches all of it.
struct TPattern {
    QRegularExpression Pattern;
    std::function<QString(const QRegularExpressionMatch&)> Words;
};

bool Reword(const QString& text, const std::vector<TPattern>& patterns, QString& out) {
    for (const TPattern& p : patterns) {
        const QRegularExpressionMatch m = p.Pattern.match(text);
        if (m.hasMatch()) {
            out = p.Words(m);
            return true;
        }
    }
    return false;
}

QRegularExpression Whole(const char* pattern) {
    return QRegularExpression(QStringLiteral("\\A(?:") + QString::fromUtf8(pattern) + QStringLiteral(")\\z"),
                              QRegularExpression::DotMatchesEverythingOption);
}

QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

const TFixed kCheckErrors[] = {
    {"a quoted string is expected", "tırnak içinde bir dizge bekleniyor"},
    {"only \\\" and \\\\ are escapes in a quoted string",
     "tırnak içindeki dizgede kaçış yalnızca \\\" ve \\\\ ile yazılır"},
    {"the quoted string is not closed", "tırnak içindeki dizge kapanmıyor"},
    {"header needs a name before its operator (header NAME == \"VALUE\")",
     "header işlecinden önce bir başlık adı ister (header AD == \"DEĞER\")"},
    {"capture needs a name of letters, digits, '_', '.' or '-'",
     "capture harf, rakam, '_', '.' ya da '-' ile yazılmış bir ad ister"},
    {"capture NAME is followed by xpath \"EXPR\"", "capture AD'dan sonra xpath \"İFADE\" gelmeli"},
    {"the expression is empty", "ifade boş"},
    {"unexpected text after the capture's expression", "yakalamanın ifadesinden sonra fazladan metin var"},
    {"an operator is expected (==, !=, <, <=, >, >=, contains, matches, exists, not exists)",
     "bir işleç bekleniyor (==, !=, <, <=, >, >=, contains, matches, exists, not exists)"},
    {"\"not\" is followed by exists", "\"not\" ardından exists gelmeli"},
    {"body takes ==, !=, contains or matches", "body yalnızca ==, !=, contains ya da matches ile denetlenir"},
    {"unexpected text after the value", "değerden sonra fazladan metin var"},
    {"unexpected text after exists", "exists sözcüğünden sonra fazladan metin var"},
    {"unexpected text after not exists", "not exists sözcüklerinden sonra fazladan metin var"},
};

const TFixed kXPath[] = {
    {"'!' is not an operator (!= is)", "'!' bir işleç değil (!= öyledir)"},
    {"a name is expected after ':'", "':' ardından bir ad bekleniyor"},
    {"a node test is expected", "bir düğüm sınaması bekleniyor"},
    {"a number is expected", "bir sayı bekleniyor"},
    {"a step is expected after '//'", "'//' ardından bir adım bekleniyor"},
    {"a step is expected", "bir adım bekleniyor"},
    {"an expression is expected", "bir ifade bekleniyor"},
    {"an operator is expected", "bir işleç bekleniyor"},
    {"no variables are defined", "değişken tanımlanmamış"},
    {"the expression ends too soon", "ifade erken bitiyor"},
    {"the expression nests too deeply", "ifade izin verilenden derin"},
    {"the string literal is not closed", "dizge kapanmamış"},
    {"unexpected ':'", "beklenmeyen ':'"},
    {"unexpected character", "beklenmeyen karakter"},
    {"unexpected text after the expression", "ifadeden sonra fazladan metin var"},
    {"'|' joins node sets only", "'|' yalnızca düğüm kümelerini birleştirir"},
    {"a path or a predicate needs a node set", "bir yol ya da koşul bir düğüm kümesi ister"},
    {"the argument must be a node set", "bağımsız değişken bir düğüm kümesi olmalı"},
    {"the reply is not well-formed", "yanıt iyi biçimli değil"},
    {"expected ')' to close the node test", "düğüm sınamasını kapatacak ')' bekleniyor"},
    {"expected ']' to close the predicate", "koşulu kapatacak ']' bekleniyor"},
    {"expected ')'", "')' bekleniyor"},
    {"expected ')' to close the function's arguments", "işlevin bağımsız değişkenlerini kapatacak ')' bekleniyor"},
};

// Expat's messages by its error code.
const char* const kExpat[] = {
    nullptr,
    "bellek yetmedi",
    "sözdizimi hatası",
    "öğe bulunamadı",
    "iyi biçimli değil (geçersiz belirteç)",
    "kapanmamış belirteç",
    "yarım karakter",
    "eşleşmeyen etiket",
    "yinelenen öznitelik",
    "belge öğesinden sonra fazladan içerik",
    "geçersiz parametre varlığı başvurusu",
    "tanımsız varlık",
    "kendine dönen varlık başvurusu",
    "eşzamansız varlık",
    "geçersiz karakter numarasına başvuru",
    "ikili varlığa başvuru",
    "öznitelikte dış varlığa başvuru",
    "XML ya da metin bildirimi varlığın başında değil",
    "bilinmeyen kodlama",
    "XML bildirimindeki kodlama yanlış",
    "kapanmamış CDATA bölümü",
    "dış varlık başvurusu işlenirken hata",
    "belge tek başına (standalone) değil",
    "ayrıştırıcı beklenmeyen bir durumda",
    "varlık bir parametre varlığında bildirilmiş",
    "istenen özellik Expat'te XML_DTD desteği ister",
    "ayrıştırma başladıktan sonra ayar değiştirilemez",
    "bağlanmamış önek",
    "önekin bildirimi kaldırılamaz",
    "parametre varlığında eksik biçimleme",
    "XML bildirimi iyi biçimli değil",
    "metin bildirimi iyi biçimli değil",
    "genel tanımlayıcıda (public id) geçersiz karakter",
    "ayrıştırıcı askıda",
    "ayrıştırıcı askıda değil",
    "ayrıştırma durduruldu",
    "ayrıştırma bitti",
    "dış parametre varlığında askıya alınamaz",
    "ayrılmış önek (xml) kaldırılamaz ya da başka bir ad alanına bağlanamaz",
    "ayrılmış önek (xmlns) bildirilemez ya da kaldırılamaz",
    "önek ayrılmış ad alanlarından birine bağlanamaz",
    "geçersiz bağımsız değişken",
    "önce XML_GetBuffer başarıyla çağrılmalı",
    "girdi büyütme sınırı (DTD ve varlıklardan) aşıldı",
};

const TFixed kEndpointWhy[] = {
    {"only http(s)://host[:port]/path is supported", "yalnızca http(s)://sunucu[:port]/yol desteklenir"},
    {"blank or control byte", "boşluk ya da denetim baytı"},
    {"user information", "kullanıcı bilgisi"},
    {"unclosed IPv6 literal", "kapanmamış IPv6 adresi"},
    {"bad IPv6 literal", "hatalı IPv6 adresi"},
    {"bad port", "hatalı port"},
    {"bad host name", "hatalı sunucu adı"},
    {"missing host", "sunucu adı yok"},
};

}  // namespace

QString CheckErrorWords(const std::string& message) {
    static const std::vector<TPattern> kPatterns = {
        {Whole("xpath: (.*) at character ([0-9]+)"),
         [](const QRegularExpressionMatch& m) {
             return Tr("xpath: %1, %2. karakter").arg(XPathWords(m.captured(1).toStdString()), m.captured(2));
         }},
        {Whole("xpath: (.*)"),
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("xpath: ") + CheckErrorWords(m.captured(1).toStdString());
         }},
        // PCRE2's message stays its own.
        {Whole("matches: (.*) at character ([0-9]+)"),
         [](const QRegularExpressionMatch& m) { return Tr("matches: %1, %2. karakter").arg(m.captured(1), m.captured(2)); }},
        {Whole("unknown subject \"(.*)\" \\(status, header NAME, time, bytes, body, xpath \"EXPR\" or capture NAME "
               "xpath \"EXPR\"\\)"),
         [](const QRegularExpressionMatch& m) {
             return Tr("bilinmeyen konu \"%1\" (status, header AD, time, bytes, body, xpath \"İFADE\" ya da capture AD "
                       "xpath \"İFADE\")")
                 .arg(m.captured(1));
         }},
        {Whole("unknown operator \"(.*)\""),
         [](const QRegularExpressionMatch& m) { return Tr("bilinmeyen işleç \"%1\"").arg(m.captured(1)); }},
        {Whole("(\\S+) takes no (.+) \\(only header and xpath do\\)"),
         [](const QRegularExpressionMatch& m) {
             return Tr("%1 ile %2 kullanılmaz (yalnızca header ve xpath ile)").arg(m.captured(1), m.captured(2));
         }},
        {Whole("(\\S+) compares with ==, !=, <, <=, > or >="),
         [](const QRegularExpressionMatch& m) {
             return Tr("%1 yalnızca ==, !=, <, <=, > ya da >= ile karşılaştırılır").arg(m.captured(1));
         }},
        {Whole("a value is expected after (.+)"),
         [](const QRegularExpressionMatch& m) { return Tr("%1 ardından bir değer bekleniyor").arg(m.captured(1)); }},
        {Whole("the value \"(.*)\" is neither a number nor a quoted string"),
         [](const QRegularExpressionMatch& m) {
             return Tr("\"%1\" değeri ne bir sayı ne de tırnak içinde bir dizge").arg(m.captured(1));
         }},
        {Whole("(\\S+) compares with a number"),
         [](const QRegularExpressionMatch& m) { return Tr("%1 bir sayıyla karşılaştırılır").arg(m.captured(1)); }},
        {Whole("(\\S+) takes a quoted string"),
         [](const QRegularExpressionMatch& m) { return Tr("%1 tırnak içinde bir dizge ister").arg(m.captured(1)); }},
    };
    if (const char* turkish = Lookup(message, kCheckErrors)) return QString::fromUtf8(turkish);
    QString out;
    return Reword(Utf8(message), kPatterns, out) ? out : Utf8(message);
}

QString CheckResultWords(const std::string& got) {
    // A value as quoted, perhaps followed by why a search stopped.
    if (!got.empty() && got[0] == '"') {
        size_t end = 1;
        while (end < got.size() && got[end] != '"') end += got[end] == '\\' ? 2 : 1;
        if (end >= got.size()) return Utf8(got);
        const std::string value = got.substr(0, end + 1), rest = got.substr(end + 1);
        const std::string stopped = ", the search stopped: ";
        static const QRegularExpression kEmpty = Whole(", so \\{\\{(.*)\\}\\} would be empty");
        const QRegularExpressionMatch empty = kEmpty.match(Utf8(rest));
        if (empty.hasMatch()) return Utf8(value) + Tr(", yani {{%1}} boş kalırdı").arg(empty.captured(1));
        if (rest.compare(0, stopped.size(), stopped) == 0)
            return Utf8(value) + Tr(", arama durdu: ") + Utf8(rest.substr(stopped.size()));
        return Utf8(got);
    }
    static const TFixed kFixed[] = {
        {"no node", "düğüm yok"},
        {"no such header", "böyle bir başlık yok"},
    };
    static const std::vector<TPattern> kPatterns = {
        {Whole("([0-9]+) nodes?"), [](const QRegularExpressionMatch& m) { return Tr("%1 düğüm").arg(m.captured(1)); }},
        {Whole("a reply that is not well-formed: line ([0-9]+), column ([0-9]+): (.*)"),
         [](const QRegularExpressionMatch& m) {
             return Tr("iyi biçimli olmayan bir yanıt: satır %1, sütun %2: %3")
                 .arg(m.captured(1), m.captured(2), XmlParseWords(m.captured(3).toStdString()));
         }},
    };
    if (const char* turkish = Lookup(got, kFixed)) return QString::fromUtf8(turkish);
    QString out;
    if (Reword(Utf8(got), kPatterns, out)) return out;
    // An expression the library could not run says so in its own words.
    return XPathWords(got);
}

// The parser's message (expat's, for the XPath bar, the checks and the
// formatted view alike).
static const char* ExpatWords(const std::string& message) {
    constexpr int kCodes = static_cast<int>(sizeof kExpat / sizeof kExpat[0]);
    for (int code = 1; code < kCodes; ++code) {
        const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code));
        if (english != nullptr && message == english) return kExpat[code];
    }
    return nullptr;
}

QString XmlParseWords(const std::string& message) {
    const char* turkish = ExpatWords(message);
    return turkish ? QString::fromUtf8(turkish) : Utf8(message);
}

QString XPathWords(const std::string& message) {
    if (const char* turkish = Lookup(message, kXPath)) return QString::fromUtf8(turkish);
    static const std::vector<TPattern> kPatterns = {
        {Whole("unknown axis '(.*)'"),
         [](const QRegularExpressionMatch& m) { return Tr("bilinmeyen eksen '%1'").arg(m.captured(1)); }},
        {Whole("unknown function '(.*)'"),
         [](const QRegularExpressionMatch& m) { return Tr("bilinmeyen işlev '%1'").arg(m.captured(1)); }},
        {Whole("(.*)\\(\\) takes (at least )?([0-9]+)( or ([0-9]+))? arguments?"),
         [](const QRegularExpressionMatch& m) {
             const QString count = m.captured(5).isEmpty() ? m.captured(3) : m.captured(3) + Tr(" ya da ") + m.captured(5);
             return m.captured(2).isEmpty() ? Tr("%1() %2 bağımsız değişken alır").arg(m.captured(1), count)
                                            : Tr("%1() en az %2 bağımsız değişken alır").arg(m.captured(1), count);
         }},
        {Whole("unknown node type '(.*)'"),
         [](const QRegularExpressionMatch& m) { return Tr("bilinmeyen düğüm türü '%1'").arg(m.captured(1)); }},
    };
    QString out;
    return Reword(Utf8(message), kPatterns, out) ? out : Utf8(message);
}

QString FormatterWords(const std::string& message) {
    if (const char* turkish = ExpatWords(message)) return QString::fromUtf8(turkish);
    static const std::vector<TPattern> kPatterns = {
        {Whole("Formatted text would exceed ([0-9]+) bytes"),
         [](const QRegularExpressionMatch& m) { return Tr("Biçimli metin %1 bayt sınırını aşacaktı").arg(m.captured(1)); }},
    };
    QString out;
    return Reword(Utf8(message), kPatterns, out) ? out : Utf8(message);
}

QString EndpointWords(const QString& message) {
    // The reason is the last parenthesis: an address with a blank in it is
    // refused for that blank.
    static const QRegularExpression kUnsupported = Whole("Unsupported URL: (.*) \\((.*)\\)");
    const QRegularExpressionMatch m = kUnsupported.match(message);
    if (!m.hasMatch()) return message;
    const std::string why = m.captured(2).toStdString();
    const QString words = Fixed(why, kEndpointWhy);
    return Tr("Desteklenmeyen adres: %1 (%2)").arg(m.captured(1), words);
}
