#include "app/main/WindowWords.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <expat.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "editor/view/Charset.h"

namespace {

struct TEntry {
    const char* English;
    const char* Turkish;  // UTF-8
};

// Keyed by the format's English as the layers write it; the Turkish uses the
// same %N. QT_TRANSLATE_NOOP marks each for lupdate.
#define TR(text) QT_TRANSLATE_NOOP("TMessage", text)

const TEntry kCatalogue[] = {
    // What a caught failure comes to (platform/streams/Failure.h).
    {"Out of memory", TR("Bellek yetmedi")},
    {"Unknown error", TR("Bilinmeyen hata")},

    // The URL parser (platform/http/IdURI.h).
    {"Unsupported URL: %1 (%2)", TR("Desteklenmeyen adres: %1 (%2)")},
    {"only http(s)://host[:port]/path is supported", TR("yalnızca http(s)://sunucu[:port]/yol desteklenir")},
    {"blank or control byte", TR("boşluk ya da denetim baytı")},
    {"user information", TR("kullanıcı bilgisi")},
    {"unclosed IPv6 literal", TR("kapanmamış IPv6 adresi")},
    {"bad IPv6 literal", TR("hatalı IPv6 adresi")},
    {"bad port", TR("hatalı port")},
    {"bad host name", TR("hatalı sunucu adı")},
    {"missing host", TR("sunucu adı yok")},

    // A checks line that cannot be read, and what a subject came to
    // (reply/query/Checks.h).
    {"a quoted string is expected", TR("tırnak içinde bir dizge bekleniyor")},
    {"only \\\" and \\\\ are escapes in a quoted string",
     TR("tırnak içindeki dizgede kaçış yalnızca \\\" ve \\\\ ile yazılır")},
    {"the quoted string is not closed", TR("tırnak içindeki dizge kapanmıyor")},
    {"header needs a name before its operator (header NAME == \"VALUE\")",
     TR("header işlecinden önce bir başlık adı ister (header AD == \"DEĞER\")")},
    {"xpath: %1", TR("xpath: %1")},
    {"matches: %1", TR("matches: %1")},
    {"%1 at character %2", TR("%1, %2. karakter")},
    {"capture needs a name of letters, digits, '_', '.' or '-'",
     TR("capture harf, rakam, '_', '.' ya da '-' ile yazılmış bir ad ister")},
    {"capture NAME is followed by xpath \"EXPR\"", TR("capture AD'dan sonra xpath \"İFADE\" gelmeli")},
    {"unknown subject \"%1\" (status, header NAME, time, bytes, body, xpath \"EXPR\" or capture NAME xpath \"EXPR\")",
     TR("bilinmeyen konu \"%1\" (status, header AD, time, bytes, body, xpath \"İFADE\" ya da capture AD xpath "
        "\"İFADE\")")},
    {"the expression is empty", TR("ifade boş")},
    {"unexpected text after the capture's expression", TR("yakalamanın ifadesinden sonra fazladan metin var")},
    {"an operator is expected (==, !=, <, <=, >, >=, contains, matches, exists, not exists)",
     TR("bir işleç bekleniyor (==, !=, <, <=, >, >=, contains, matches, exists, not exists)")},
    {"\"not\" is followed by exists", TR("\"not\" ardından exists gelmeli")},
    {"unknown operator \"%1\"", TR("bilinmeyen işleç \"%1\"")},
    {"%1 takes no %2 (only header and xpath do)", TR("%1 ile %2 kullanılmaz (yalnızca header ve xpath ile)")},
    {"unexpected text after exists", TR("exists sözcüğünden sonra fazladan metin var")},
    {"unexpected text after not exists", TR("not exists sözcüklerinden sonra fazladan metin var")},
    {"%1 compares with ==, !=, <, <=, > or >=", TR("%1 yalnızca ==, !=, <, <=, > ya da >= ile karşılaştırılır")},
    {"body takes ==, !=, contains or matches", TR("body yalnızca ==, !=, contains ya da matches ile denetlenir")},
    {"a value is expected after %1", TR("%1 ardından bir değer bekleniyor")},
    {"the value \"%1\" is neither a number nor a quoted string",
     TR("\"%1\" değeri ne bir sayı ne de tırnak içinde bir dizge")},
    {"unexpected text after the value", TR("değerden sonra fazladan metin var")},
    {"%1 compares with a number", TR("%1 bir sayıyla karşılaştırılır")},
    {"%1 takes a quoted string", TR("%1 tırnak içinde bir dizge ister")},
    {"%1, the search stopped: %2", TR("%1, arama durdu: %2")},
    {"no such header", TR("böyle bir başlık yok")},
    {"a reply that is not well-formed: %1", TR("iyi biçimli olmayan bir yanıt: %1")},
    {"no node", TR("düğüm yok")},
    {"%1 node", TR("%1 düğüm")},
    {"%1 nodes", TR("%1 düğüm")},
    {"\"\", so {{%1}} would be empty", TR("\"\", yani {{%1}} boş kalırdı")},

    // A reply the queries cannot read (reply/query/ReplyQuery.h, ReplyTree.h).
    {"line %1, column %2: %3", TR("satır %1, sütun %2: %3")},
    {"reply too large to query", TR("yanıt sorgulanamayacak kadar büyük")},

    // The XPath engine (reply/query/XPath.h).
    {"'!' is not an operator (!= is)", TR("'!' bir işleç değil (!= öyledir)")},
    {"a name is expected after ':'", TR("':' ardından bir ad bekleniyor")},
    {"a node test is expected", TR("bir düğüm sınaması bekleniyor")},
    {"a number is expected", TR("bir sayı bekleniyor")},
    {"a step is expected after '//'", TR("'//' ardından bir adım bekleniyor")},
    {"a step is expected", TR("bir adım bekleniyor")},
    {"an expression is expected", TR("bir ifade bekleniyor")},
    {"an operator is expected", TR("bir işleç bekleniyor")},
    {"no variables are defined", TR("değişken tanımlanmamış")},
    {"the expression ends too soon", TR("ifade erken bitiyor")},
    {"the expression nests too deeply", TR("ifade izin verilenden derin")},
    {"the string literal is not closed", TR("dizge kapanmamış")},
    {"unexpected ':'", TR("beklenmeyen ':'")},
    {"unexpected character", TR("beklenmeyen karakter")},
    {"unexpected text after the expression", TR("ifadeden sonra fazladan metin var")},
    {"expected ')' to close the node test", TR("düğüm sınamasını kapatacak ')' bekleniyor")},
    {"expected ']' to close the predicate", TR("koşulu kapatacak ']' bekleniyor")},
    {"expected ')'", TR("')' bekleniyor")},
    {"expected ')' to close the function's arguments", TR("işlevin bağımsız değişkenlerini kapatacak ')' bekleniyor")},
    {"unknown axis '%1'", TR("bilinmeyen eksen '%1'")},
    {"unknown node type '%1'", TR("bilinmeyen düğüm türü '%1'")},
    {"unknown function '%1'", TR("bilinmeyen işlev '%1'")},
    {"%1() takes %2 argument", TR("%1() %2 bağımsız değişken alır")},
    {"%1() takes %2 arguments", TR("%1() %2 bağımsız değişken alır")},
    {"%1() takes at least %2 arguments", TR("%1() en az %2 bağımsız değişken alır")},
    {"%1() takes %2 or %3 arguments", TR("%1() %2 ya da %3 bağımsız değişken alır")},
    {"'|' joins node sets only", TR("'|' yalnızca düğüm kümelerini birleştirir")},
    {"a path or a predicate needs a node set", TR("bir yol ya da koşul bir düğüm kümesi ister")},
    {"the argument must be a node set", TR("bağımsız değişken bir düğüm kümesi olmalı")},
    {"the reply is not well-formed", TR("yanıt iyi biçimli değil")},

    // The formatted view (reply/format/XmlFormat.h).
    {"Formatted text would exceed %1 bytes", TR("Biçimli metin %1 bayt sınırını aşacaktı")},

    // The history's file, writes and reads (history/HistoryMessages.h).
    {"history is off for this run: %1", TR("Geçmiş bu çalışmada kapalı: %1")},
    {"the folder %1 cannot be written", TR("klasör %1 yazılamıyor")},
    {"the folder of %1 cannot be written", TR("%1 dosyasının klasörü yazılamıyor")},
    {"%1 is damaged (%2)", TR("%1 bozuk (%2)")},
    {"%1 cannot be read: %2", TR("%1 okunamıyor: %2")},
    {"%1 was written by a newer version of the program (schema %2)",
     TR("%1 programın daha yeni bir sürümünce yazılmış (şema %2)")},
    {"%1 cannot be set up: %2", TR("%1 hazırlanamıyor: %2")},
    {"%1 is locked by another program", TR("%1 başka bir programca kilitli")},
    {"%1 cannot be opened: %2", TR("%1 açılamıyor: %2")},
    {"%1 is damaged (%2) and in use by another program", TR("%1 bozuk (%2) ve başka bir programca kullanılıyor")},
    {"history: %1 was damaged (%2); it was moved aside as %3 and a new one started",
     TR("Geçmiş: %1 bozuktu (%2); kenara alındı: %3, yenisi başlatıldı")},
    {"history is off", TR("geçmiş kapalı")},
    {"history: this exchange was not recorded: %1", TR("Bu gönderim geçmişe yazılamadı: %1")},
    {"out of memory", TR("bellek yetmedi")},
    {"the disk is full", TR("disk dolu")},
    {"the history file is read-only", TR("geçmiş dosyası salt okunur")},
    {"another program held the history file too long", TR("geçmiş dosyasını başka bir program uzun süre tuttu")},
    {"the entry is no longer in the history", TR("kayıt artık geçmişte yok")},
    {"the entry's reply body is missing", TR("kaydın yanıt gövdesi eksik")},
    {"the stored reply body is damaged", TR("saklanan yanıt gövdesi bozuk")},
};

// expat's messages by its error code (reply/format/ExpatMessages.h): keyed
// by expat's own English for each code.
const char* const kExpat[] = {
    nullptr,
    TR("bellek yetmedi"),
    TR("sözdizimi hatası"),
    TR("öğe bulunamadı"),
    TR("iyi biçimli değil (geçersiz belirteç)"),
    TR("kapanmamış belirteç"),
    TR("yarım karakter"),
    TR("eşleşmeyen etiket"),
    TR("yinelenen öznitelik"),
    TR("belge öğesinden sonra fazladan içerik"),
    TR("geçersiz parametre varlığı başvurusu"),
    TR("tanımsız varlık"),
    TR("kendine dönen varlık başvurusu"),
    TR("eşzamansız varlık"),
    TR("geçersiz karakter numarasına başvuru"),
    TR("ikili varlığa başvuru"),
    TR("öznitelikte dış varlığa başvuru"),
    TR("XML ya da metin bildirimi varlığın başında değil"),
    TR("bilinmeyen kodlama"),
    TR("XML bildirimindeki kodlama yanlış"),
    TR("kapanmamış CDATA bölümü"),
    TR("dış varlık başvurusu işlenirken hata"),
    TR("belge tek başına (standalone) değil"),
    TR("ayrıştırıcı beklenmeyen bir durumda"),
    TR("varlık bir parametre varlığında bildirilmiş"),
    TR("istenen özellik Expat'te XML_DTD desteği ister"),
    TR("ayrıştırma başladıktan sonra ayar değiştirilemez"),
    TR("bağlanmamış önek"),
    TR("önekin bildirimi kaldırılamaz"),
    TR("parametre varlığında eksik biçimleme"),
    TR("XML bildirimi iyi biçimli değil"),
    TR("metin bildirimi iyi biçimli değil"),
    TR("genel tanımlayıcıda (public id) geçersiz karakter"),
    TR("ayrıştırıcı askıda"),
    TR("ayrıştırıcı askıda değil"),
    TR("ayrıştırma durduruldu"),
    TR("ayrıştırma bitti"),
    TR("dış parametre varlığında askıya alınamaz"),
    TR("ayrılmış önek (xml) kaldırılamaz ya da başka bir ad alanına bağlanamaz"),
    TR("ayrılmış önek (xmlns) bildirilemez ya da kaldırılamaz"),
    TR("önek ayrılmış ad alanlarından birine bağlanamaz"),
    TR("geçersiz bağımsız değişken"),
    TR("önce XML_GetBuffer başarıyla çağrılmalı"),
    TR("girdi büyütme sınırı (DTD ve varlıklardan) aşıldı"),
};

#undef TR

using TIndex = std::unordered_map<std::string_view, const char*>;

const TIndex& Index() {
    static const TIndex index = [] {
        TIndex i;
        for (const TEntry& e : kCatalogue) i.emplace(e.English, e.Turkish);
        constexpr int kCodes = static_cast<int>(sizeof kExpat / sizeof kExpat[0]);
        for (int code = 1; code < kCodes; ++code)
            if (const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code)))
                i.emplace(english, kExpat[code]);
        return i;
    }();
    return index;
}

// A text that is not the program's: UTF-8 where it is that, else the bytes
// as a pane shows them (an address typed in a pane, say).
QString Verbatim(const std::string& text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return utf8.hasError() ? BytesToPaneText(text) : out;
}

// words with each %N replaced by args[N-1] in one pass, as FillFormat does.
QString Fill(const QString& words, const std::vector<QString>& args) {
    QString out;
    out.reserve(words.size() + 16 * static_cast<qsizetype>(args.size()));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QChar c = words[i];
        if (c == u'%' && i + 1 < words.size() && words[i + 1] >= u'1' && words[i + 1] <= u'9') {
            const size_t n = static_cast<size_t>(words[i + 1].unicode() - u'1');
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

QString WindowText(const TMessage& message) {
    if (message.Format() == nullptr) return Verbatim(message.Text());
    std::vector<QString> args;
    args.reserve(message.Args().size());
    for (const TMessage& a : message.Args()) args.push_back(WindowText(a));
    const char* turkish = TurkishFormat(message.Format());
    const QString words = turkish ? QCoreApplication::translate("TMessage", turkish) : QString::fromUtf8(message.Format());
    return Fill(words, args);
}

const char* TurkishFormat(const char* english) {
    if (english == nullptr) return nullptr;
    const TIndex& index = Index();
    const auto it = index.find(english);
    return it == index.end() ? nullptr : it->second;
}

ByteString FailureText(const TFailure& failure) {
    if (failure.Words.Format() == nullptr) return failure.What;
    return PaneTextToBytes(WindowText(failure.Words));
}

std::vector<const char*> CatalogueFormats() {
    std::vector<const char*> out;
    for (const auto& [english, turkish] : Index()) out.push_back(english.data());
    return out;
}
