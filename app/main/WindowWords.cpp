/*
 * Turns a TMessage into the window's text. Its English format is looked up in one index, built
 * from the catalogue and from expat's own error strings. The Turkish found there goes through
 * QCoreApplication::translate in the context "TMessage", and each %N is then filled with an
 * argument message, worded the same way. A message with no format is text from elsewhere: it is
 * shown as UTF-8 when it decodes as UTF-8, and as pane bytes otherwise. FailureText and
 * CatalogueFormats use the same index, the first to word a failure back into bytes and the second
 * to list every key.
 */
#include "app/main/WindowWords.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <expat.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "editor/view/Charset.h"

namespace {

// One catalogue row pairs the English format, as the layers pass it, with its Turkish. Both are
// string literals that live for the whole run, so the index can key on views of them without
// copying them.
struct TEntry {
    const char* English;
    // Uses the same %N markers as the English. Fill replaces markers by number, so the Turkish may
    // put the arguments in a different order.
    const char* Turkish;  // UTF-8
};

// Keyed by the format's English as the layers write it; the Turkish uses the
// same %N, each marked for lupdate in the context WindowText translates in.

const TEntry kCatalogue[] = {
    // What a caught failure comes to (platform/streams/Failure.h).
    {"Out of memory", QT_TRANSLATE_NOOP("TMessage", "Bellek yetmedi")},
    {"Unknown error", QT_TRANSLATE_NOOP("TMessage", "Bilinmeyen hata")},

    // The URL parser (platform/http/IdURI.h).
    {"Unsupported URL: %1 (%2)", QT_TRANSLATE_NOOP("TMessage", "Desteklenmeyen adres: %1 (%2)")},
    {"only http(s)://host[:port]/path is supported",
     QT_TRANSLATE_NOOP("TMessage", "yalnızca http(s)://sunucu[:port]/yol desteklenir")},
    {"blank or control byte", QT_TRANSLATE_NOOP("TMessage", "boşluk ya da denetim baytı")},
    {"user information", QT_TRANSLATE_NOOP("TMessage", "kullanıcı bilgisi")},
    {"unclosed IPv6 literal", QT_TRANSLATE_NOOP("TMessage", "kapanmamış IPv6 adresi")},
    {"bad IPv6 literal", QT_TRANSLATE_NOOP("TMessage", "hatalı IPv6 adresi")},
    {"bad port", QT_TRANSLATE_NOOP("TMessage", "hatalı port")},
    {"bad host name", QT_TRANSLATE_NOOP("TMessage", "hatalı sunucu adı")},
    {"missing host", QT_TRANSLATE_NOOP("TMessage", "sunucu adı yok")},

    // A checks line that cannot be read, and what a subject came to
    // (reply/query/Checks.h).
    {"a quoted string is expected", QT_TRANSLATE_NOOP("TMessage", "tırnak içinde bir dizge bekleniyor")},
    {"only \\\" and \\\\ are escapes in a quoted string",
     QT_TRANSLATE_NOOP("TMessage", "tırnak içindeki dizgede kaçış yalnızca \\\" ve \\\\ ile yazılır")},
    {"the quoted string is not closed", QT_TRANSLATE_NOOP("TMessage", "tırnak içindeki dizge kapanmıyor")},
    {"header needs a name before its operator (header NAME == \"VALUE\")",
     QT_TRANSLATE_NOOP("TMessage", "header işlecinden önce bir başlık adı ister (header AD == \"DEĞER\")")},
    {"xpath: %1", QT_TRANSLATE_NOOP("TMessage", "xpath: %1")},
    {"matches: %1", QT_TRANSLATE_NOOP("TMessage", "matches: %1")},
    {"%1 at character %2", QT_TRANSLATE_NOOP("TMessage", "%1, %2. karakter")},
    {"capture needs a name of letters, digits, '_', '.' or '-'",
     QT_TRANSLATE_NOOP("TMessage", "capture harf, rakam, '_', '.' ya da '-' ile yazılmış bir ad ister")},
    {"capture NAME is followed by xpath \"EXPR\"",
     QT_TRANSLATE_NOOP("TMessage", "capture AD'dan sonra xpath \"İFADE\" gelmeli")},
    {"unknown subject \"%1\" (status, header NAME, time, bytes, body, xpath \"EXPR\" or capture NAME xpath \"EXPR\")",
     QT_TRANSLATE_NOOP("TMessage", "bilinmeyen konu \"%1\" (status, header AD, time, bytes, body, xpath \"İFADE\" "
                                   "ya da capture AD xpath \"İFADE\")")},
    {"the expression is empty", QT_TRANSLATE_NOOP("TMessage", "ifade boş")},
    {"unexpected text after the capture's expression",
     QT_TRANSLATE_NOOP("TMessage", "yakalamanın ifadesinden sonra fazladan metin var")},
    {"an operator is expected (==, !=, <, <=, >, >=, contains, matches, exists, not exists)",
     QT_TRANSLATE_NOOP("TMessage", "bir işleç bekleniyor (==, !=, <, <=, >, >=, contains, matches, exists, not exists)")},
    {"\"not\" is followed by exists", QT_TRANSLATE_NOOP("TMessage", "\"not\" ardından exists gelmeli")},
    {"unknown operator \"%1\"", QT_TRANSLATE_NOOP("TMessage", "bilinmeyen işleç \"%1\"")},
    {"%1 takes no %2 (only header and xpath do)",
     QT_TRANSLATE_NOOP("TMessage", "%1 ile %2 kullanılmaz (yalnızca header ve xpath ile)")},
    {"unexpected text after exists", QT_TRANSLATE_NOOP("TMessage", "exists sözcüğünden sonra fazladan metin var")},
    {"unexpected text after not exists",
     QT_TRANSLATE_NOOP("TMessage", "not exists sözcüklerinden sonra fazladan metin var")},
    {"%1 compares with ==, !=, <, <=, > or >=",
     QT_TRANSLATE_NOOP("TMessage", "%1 yalnızca ==, !=, <, <=, > ya da >= ile karşılaştırılır")},
    {"body takes ==, !=, contains or matches",
     QT_TRANSLATE_NOOP("TMessage", "body yalnızca ==, !=, contains ya da matches ile denetlenir")},
    {"a value is expected after %1", QT_TRANSLATE_NOOP("TMessage", "%1 ardından bir değer bekleniyor")},
    {"the value \"%1\" is neither a number nor a quoted string",
     QT_TRANSLATE_NOOP("TMessage", "\"%1\" değeri ne bir sayı ne de tırnak içinde bir dizge")},
    {"unexpected text after the value", QT_TRANSLATE_NOOP("TMessage", "değerden sonra fazladan metin var")},
    {"%1 compares with a number", QT_TRANSLATE_NOOP("TMessage", "%1 bir sayıyla karşılaştırılır")},
    {"%1 takes a quoted string", QT_TRANSLATE_NOOP("TMessage", "%1 tırnak içinde bir dizge ister")},
    {"%1, the search stopped: %2", QT_TRANSLATE_NOOP("TMessage", "%1, arama durdu: %2")},
    {"no such header", QT_TRANSLATE_NOOP("TMessage", "böyle bir başlık yok")},
    {"a reply that is not well-formed: %1", QT_TRANSLATE_NOOP("TMessage", "iyi biçimli olmayan bir yanıt: %1")},
    {"no node", QT_TRANSLATE_NOOP("TMessage", "düğüm yok")},
    {"%1 node", QT_TRANSLATE_NOOP("TMessage", "%1 düğüm")},
    {"%1 nodes", QT_TRANSLATE_NOOP("TMessage", "%1 düğüm")},
    {"\"\", so {{%1}} would be empty", QT_TRANSLATE_NOOP("TMessage", "\"\", yani {{%1}} boş kalırdı")},

    // A reply the queries cannot read (reply/query/ReplyQuery.h, ReplyTree.h).
    {"line %1, column %2: %3", QT_TRANSLATE_NOOP("TMessage", "satır %1, sütun %2: %3")},
    {"reply too large to query", QT_TRANSLATE_NOOP("TMessage", "yanıt sorgulanamayacak kadar büyük")},

    // The XPath engine (reply/query/XPath.h).
    {"'!' is not an operator (!= is)", QT_TRANSLATE_NOOP("TMessage", "'!' bir işleç değil (!= öyledir)")},
    {"a name is expected after ':'", QT_TRANSLATE_NOOP("TMessage", "':' ardından bir ad bekleniyor")},
    {"a node test is expected", QT_TRANSLATE_NOOP("TMessage", "bir düğüm sınaması bekleniyor")},
    {"a number is expected", QT_TRANSLATE_NOOP("TMessage", "bir sayı bekleniyor")},
    {"a step is expected after '//'", QT_TRANSLATE_NOOP("TMessage", "'//' ardından bir adım bekleniyor")},
    {"a step is expected", QT_TRANSLATE_NOOP("TMessage", "bir adım bekleniyor")},
    {"an expression is expected", QT_TRANSLATE_NOOP("TMessage", "bir ifade bekleniyor")},
    {"an operator is expected", QT_TRANSLATE_NOOP("TMessage", "bir işleç bekleniyor")},
    {"no variables are defined", QT_TRANSLATE_NOOP("TMessage", "değişken tanımlanmamış")},
    {"the expression ends too soon", QT_TRANSLATE_NOOP("TMessage", "ifade erken bitiyor")},
    {"the expression nests too deeply", QT_TRANSLATE_NOOP("TMessage", "ifade izin verilenden derin")},
    {"the string literal is not closed", QT_TRANSLATE_NOOP("TMessage", "dizge kapanmamış")},
    {"unexpected ':'", QT_TRANSLATE_NOOP("TMessage", "beklenmeyen ':'")},
    {"unexpected character", QT_TRANSLATE_NOOP("TMessage", "beklenmeyen karakter")},
    {"unexpected text after the expression", QT_TRANSLATE_NOOP("TMessage", "ifadeden sonra fazladan metin var")},
    {"expected ')' to close the node test", QT_TRANSLATE_NOOP("TMessage", "düğüm sınamasını kapatacak ')' bekleniyor")},
    {"expected ']' to close the predicate", QT_TRANSLATE_NOOP("TMessage", "koşulu kapatacak ']' bekleniyor")},
    {"expected ')'", QT_TRANSLATE_NOOP("TMessage", "')' bekleniyor")},
    {"expected ')' to close the function's arguments",
     QT_TRANSLATE_NOOP("TMessage", "işlevin bağımsız değişkenlerini kapatacak ')' bekleniyor")},
    {"unknown axis '%1'", QT_TRANSLATE_NOOP("TMessage", "bilinmeyen eksen '%1'")},
    {"unknown node type '%1'", QT_TRANSLATE_NOOP("TMessage", "bilinmeyen düğüm türü '%1'")},
    {"unknown function '%1'", QT_TRANSLATE_NOOP("TMessage", "bilinmeyen işlev '%1'")},
    {"%1() takes %2 argument", QT_TRANSLATE_NOOP("TMessage", "%1() %2 bağımsız değişken alır")},
    {"%1() takes %2 arguments", QT_TRANSLATE_NOOP("TMessage", "%1() %2 bağımsız değişken alır")},
    {"%1() takes at least %2 arguments", QT_TRANSLATE_NOOP("TMessage", "%1() en az %2 bağımsız değişken alır")},
    {"%1() takes %2 or %3 arguments", QT_TRANSLATE_NOOP("TMessage", "%1() %2 ya da %3 bağımsız değişken alır")},
    {"'|' joins node sets only", QT_TRANSLATE_NOOP("TMessage", "'|' yalnızca düğüm kümelerini birleştirir")},
    {"a path or a predicate needs a node set",
     QT_TRANSLATE_NOOP("TMessage", "bir yol ya da koşul bir düğüm kümesi ister")},
    {"the argument must be a node set", QT_TRANSLATE_NOOP("TMessage", "bağımsız değişken bir düğüm kümesi olmalı")},
    {"the reply is not well-formed", QT_TRANSLATE_NOOP("TMessage", "yanıt iyi biçimli değil")},

    // The formatted view (reply/format/XmlFormat.h).
    {"Formatted text would exceed %1 bytes", QT_TRANSLATE_NOOP("TMessage", "Biçimli metin %1 bayt sınırını aşacaktı")},

    // The history's file, writes and reads (history/HistoryMessages.h).
    {"history is off for this run: %1", QT_TRANSLATE_NOOP("TMessage", "Geçmiş bu çalışmada kapalı: %1")},
    {"the folder %1 cannot be written", QT_TRANSLATE_NOOP("TMessage", "klasör %1 yazılamıyor")},
    {"the folder of %1 cannot be written", QT_TRANSLATE_NOOP("TMessage", "%1 dosyasının klasörü yazılamıyor")},
    {"%1 is damaged (%2)", QT_TRANSLATE_NOOP("TMessage", "%1 bozuk (%2)")},
    {"%1 cannot be read: %2", QT_TRANSLATE_NOOP("TMessage", "%1 okunamıyor: %2")},
    {"%1 was written by a newer version of the program (schema %2)",
     QT_TRANSLATE_NOOP("TMessage", "%1 programın daha yeni bir sürümünce yazılmış (şema %2)")},
    {"%1 cannot be set up: %2", QT_TRANSLATE_NOOP("TMessage", "%1 hazırlanamıyor: %2")},
    {"%1 is locked by another program", QT_TRANSLATE_NOOP("TMessage", "%1 başka bir programca kilitli")},
    {"%1 cannot be opened: %2", QT_TRANSLATE_NOOP("TMessage", "%1 açılamıyor: %2")},
    {"%1 is damaged (%2) and in use by another program",
     QT_TRANSLATE_NOOP("TMessage", "%1 bozuk (%2) ve başka bir programca kullanılıyor")},
    {"history: %1 was damaged (%2); it was moved aside as %3 and a new one started",
     QT_TRANSLATE_NOOP("TMessage", "Geçmiş: %1 bozuktu (%2); kenara alındı: %3, yenisi başlatıldı")},
    {"history is off", QT_TRANSLATE_NOOP("TMessage", "geçmiş kapalı")},
    {"history: this exchange was not recorded: %1",
     QT_TRANSLATE_NOOP("TMessage", "Bu gönderim geçmişe yazılamadı: %1")},
    {"out of memory", QT_TRANSLATE_NOOP("TMessage", "bellek yetmedi")},
    {"the disk is full", QT_TRANSLATE_NOOP("TMessage", "disk dolu")},
    {"the history file is read-only", QT_TRANSLATE_NOOP("TMessage", "geçmiş dosyası salt okunur")},
    {"another program held the history file too long",
     QT_TRANSLATE_NOOP("TMessage", "geçmiş dosyasını başka bir program uzun süre tuttu")},
    {"the entry is no longer in the history", QT_TRANSLATE_NOOP("TMessage", "kayıt artık geçmişte yok")},
    {"the entry's reply body is missing", QT_TRANSLATE_NOOP("TMessage", "kaydın yanıt gövdesi eksik")},
    {"the stored reply body is damaged", QT_TRANSLATE_NOOP("TMessage", "saklanan yanıt gövdesi bozuk")},
};

// expat's messages by its error code (reply/format/ExpatMessages.h): keyed
// by expat's own English for each code.
const char* const kExpat[] = {
    nullptr,
    QT_TRANSLATE_NOOP("TMessage", "bellek yetmedi"),
    QT_TRANSLATE_NOOP("TMessage", "sözdizimi hatası"),
    QT_TRANSLATE_NOOP("TMessage", "öğe bulunamadı"),
    QT_TRANSLATE_NOOP("TMessage", "iyi biçimli değil (geçersiz belirteç)"),
    QT_TRANSLATE_NOOP("TMessage", "kapanmamış belirteç"),
    QT_TRANSLATE_NOOP("TMessage", "yarım karakter"),
    QT_TRANSLATE_NOOP("TMessage", "eşleşmeyen etiket"),
    QT_TRANSLATE_NOOP("TMessage", "yinelenen öznitelik"),
    QT_TRANSLATE_NOOP("TMessage", "belge öğesinden sonra fazladan içerik"),
    QT_TRANSLATE_NOOP("TMessage", "geçersiz parametre varlığı başvurusu"),
    QT_TRANSLATE_NOOP("TMessage", "tanımsız varlık"),
    QT_TRANSLATE_NOOP("TMessage", "kendine dönen varlık başvurusu"),
    QT_TRANSLATE_NOOP("TMessage", "eşzamansız varlık"),
    QT_TRANSLATE_NOOP("TMessage", "geçersiz karakter numarasına başvuru"),
    QT_TRANSLATE_NOOP("TMessage", "ikili varlığa başvuru"),
    QT_TRANSLATE_NOOP("TMessage", "öznitelikte dış varlığa başvuru"),
    QT_TRANSLATE_NOOP("TMessage", "XML ya da metin bildirimi varlığın başında değil"),
    QT_TRANSLATE_NOOP("TMessage", "bilinmeyen kodlama"),
    QT_TRANSLATE_NOOP("TMessage", "XML bildirimindeki kodlama yanlış"),
    QT_TRANSLATE_NOOP("TMessage", "kapanmamış CDATA bölümü"),
    QT_TRANSLATE_NOOP("TMessage", "dış varlık başvurusu işlenirken hata"),
    QT_TRANSLATE_NOOP("TMessage", "belge tek başına (standalone) değil"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırıcı beklenmeyen bir durumda"),
    QT_TRANSLATE_NOOP("TMessage", "varlık bir parametre varlığında bildirilmiş"),
    QT_TRANSLATE_NOOP("TMessage", "istenen özellik Expat'te XML_DTD desteği ister"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırma başladıktan sonra ayar değiştirilemez"),
    QT_TRANSLATE_NOOP("TMessage", "bağlanmamış önek"),
    QT_TRANSLATE_NOOP("TMessage", "önekin bildirimi kaldırılamaz"),
    QT_TRANSLATE_NOOP("TMessage", "parametre varlığında eksik biçimleme"),
    QT_TRANSLATE_NOOP("TMessage", "XML bildirimi iyi biçimli değil"),
    QT_TRANSLATE_NOOP("TMessage", "metin bildirimi iyi biçimli değil"),
    QT_TRANSLATE_NOOP("TMessage", "genel tanımlayıcıda (public id) geçersiz karakter"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırıcı askıda"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırıcı askıda değil"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırma durduruldu"),
    QT_TRANSLATE_NOOP("TMessage", "ayrıştırma bitti"),
    QT_TRANSLATE_NOOP("TMessage", "dış parametre varlığında askıya alınamaz"),
    QT_TRANSLATE_NOOP("TMessage", "ayrılmış önek (xml) kaldırılamaz ya da başka bir ad alanına bağlanamaz"),
    QT_TRANSLATE_NOOP("TMessage", "ayrılmış önek (xmlns) bildirilemez ya da kaldırılamaz"),
    QT_TRANSLATE_NOOP("TMessage", "önek ayrılmış ad alanlarından birine bağlanamaz"),
    QT_TRANSLATE_NOOP("TMessage", "geçersiz bağımsız değişken"),
    QT_TRANSLATE_NOOP("TMessage", "önce XML_GetBuffer başarıyla çağrılmalı"),
    QT_TRANSLATE_NOOP("TMessage", "girdi büyütme sınırı (DTD ve varlıklardan) aşıldı"),
};


using TIndex = std::unordered_map<std::string_view, const char*>;

// Built once on first use and never changed afterwards; as a function-local static, its start-up
// is safe even if two threads reach it together. Because the keys are string_views, a lookup
// compares the text of a format, not its pointer.
const TIndex& Index() {
    // The catalogue goes in first, and emplace keeps a value that is already there. So an English
    // text that is also one of expat's keeps the catalogue's Turkish, and a duplicated row keeps
    // its first Turkish.
    static const TIndex index = [] {
        TIndex i;
        for (const TEntry& e : kCatalogue) i.emplace(e.English, e.Turkish);
        // The number of elements in kExpat, so expat is asked only for codes that have a Turkish
        // line; kExpat[code] is the Turkish for error code code.
        constexpr int kCodes = static_cast<int>(sizeof kExpat / sizeof kExpat[0]);
        // Starts at 1 because slot 0 is null, the code for no error. XML_ErrorString gives expat's
        // English for each code, which becomes the key; a code for which it returns null adds
        // nothing.
        for (int code = 1; code < kCodes; ++code)
            if (const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code)))
                i.emplace(english, kExpat[code]);
        return i;
    }();
    // Returned by reference: callers share the one table.
    return index;
}

// A text that is not the program's: UTF-8 where it is that, else the bytes
// as a pane shows them (an address typed in a pane, say).
QString Verbatim(const std::string& text) {
    // Stateless: a sequence cut off at the end of the text counts as an error at once, instead of
    // being held back for more input, so hasError tells about the whole text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // A lone byte above 0x7F with no continuation bytes, as in 'A' 0xE9 'B', is not valid UTF-8,
    // so such text is shown through BytesToPaneText instead.
    return utf8.hasError() ? BytesToPaneText(text) : out;
}

// words with each %N replaced by args[N-1] in one pass, as FillFormat does.
QString Fill(const QString& words, const std::vector<QString>& args) {
    // Reserves room for the words plus a guess of 16 characters per argument.
    QString out;
    out.reserve(words.size() + 16 * static_cast<qsizetype>(args.size()));
    // Example: the words "satır %1, sütun %2: %3" with the arguments {"4", "17", "x"} give "satır
    // 4, sütun 17: x".
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QChar c = words[i];
        // Only a single digit 1 to 9 after '%' is a marker. So "%10" becomes args[0] followed by
        // "0", and "%0" or "%%" stay as written.
        if (c == u'%' && i + 1 < words.size() && words[i + 1] >= u'1' && words[i + 1] <= u'9') {
            const size_t n = static_cast<size_t>(words[i + 1].unicode() - u'1');
            // A marker with no argument to match stays literal: "%3" with two arguments shows
            // "%3".
            if (n < args.size()) {
                // Arguments are appended and never scanned again, so an argument that itself
                // contains "%1" shows as it is.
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

// Each argument is itself a message and is worded first by this same function, so nested messages
// are translated too. After that, the format's own words are filled in.
QString WindowText(const TMessage& message) {
    // A message with no format is text that is not the program's own (a path, or a value from the
    // reply), so it is shown verbatim.
    if (message.Format() == nullptr) return Verbatim(message.Text());
    std::vector<QString> args;
    args.reserve(message.Args().size());
    // The recursion goes as deep as the arguments are nested.
    for (const TMessage& a : message.Args()) args.push_back(WindowText(a));
    const char* turkish = TurkishFormat(message.Format());
    // For a catalogue entry, translate looks in the installed translators and returns the Turkish
    // itself when none of them has it. A format missing from the catalogue falls back to its
    // English, read as UTF-8.
    const QString words =
        turkish ? QCoreApplication::translate("TMessage", turkish) : QString::fromUtf8(message.Format());
    return Fill(words, args);
}

// Null in gives null out. Otherwise the format is looked up by the text of english, and the
// Turkish literal is returned as it is stored, before any translation.
const char* TurkishFormat(const char* english) {
    if (english == nullptr) return nullptr;
    const TIndex& index = Index();
    const auto it = index.find(english);
    return it == index.end() ? nullptr : it->second;
}

// A failure with no format gives its What bytes unchanged. One with a format is worded as the
// window words it and turned back into pane bytes through PaneTextToBytes.
ByteString FailureText(const TFailure& failure) {
    if (failure.Words.Format() == nullptr) return failure.What;
    return PaneTextToBytes(WindowText(failure.Words));
}

// Walks the whole index, so expat's English strings are listed too, in the unordered_map's
// unspecified order. Each key views a NUL-terminated string from the start, so its data() reads as
// a C string.
std::vector<const char*> CatalogueFormats() {
    std::vector<const char*> out;
    for (const auto& [english, turkish] : Index()) out.push_back(english.data());
    return out;
}
