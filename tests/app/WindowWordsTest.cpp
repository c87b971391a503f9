// The window's words for the messages of the layers below it: every format
// any layer can give has Turkish words in the one catalogue, and the
// messages the check grammar, the checks, the XML and XPath libraries, the
// formatter, the URL parser and the history give read as the window shows
// them; a text that is not the program's stays as it is.
#include <gtest/gtest.h>

#include <expat.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main/WindowWords.h"
#include "exchange/Endpoint.h"
#include "history/HistoryMessages.h"
#include "platform/http/IdURI.h"
#include "platform/streams/Failure.h"
#include "platform/streams/SysUtils.h"
#include "reply/format/ExpatMessages.h"
#include "reply/format/XmlFormat.h"
#include "reply/query/Checks.h"
#include "reply/query/ReplyQuery.h"
#include "reply/query/ReplyTree.h"
#include "reply/query/XPath.h"

namespace {

// Every format the layers can give: each layer's list, and expat's.
std::map<std::string, std::vector<TFormat>> LayersFormats() {
    std::map<std::string, std::vector<TFormat>> all;
    auto add = [&](const char* layer, const auto& list) {
        for (const TFormat* f : list) all[layer].push_back(*f);
    };
    add("platform/streams/Failure.h", kFailureFormats);
    add("platform/http/IdURI.h", kUriFormats);
    add("reply/query/Checks.h", kCheckFormats);
    add("reply/query/XPath.h", kXPathFormats);
    add("reply/query/ReplyQuery.h", kReplyQueryFormats);
    add("reply/query/ReplyTree.h", kReplyTreeFormats);
    add("reply/format/XmlFormat.h", kFormatFormats);
    add("history/HistoryMessages.h", kHistoryFormats);
    all["expat"] = ExpatFormats();
    return all;
}

// The one message a checks line gives.
TMessage GrammarError(const std::string& line) {
    const TCheckList list = ParseChecks(line);
    return list.Errors.size() == 1 ? list.Errors[0].Message : TMessage();
}

TMessage Got(const std::string& check, const std::string& body, const std::string& head = "HTTP/1.0 200 OK\r\n\r\n") {
    const TCheckList list = ParseChecks(check);
    EXPECT_TRUE(list.Errors.empty()) << check;
    if (list.Checks.size() != 1) return TMessage();
    TCheckReply reply;
    reply.Status = 200;
    reply.Head = ParseHttpHeads(head);
    reply.Body = body;
    return RunChecks(list.Checks, reply).at(0).Got;
}

std::string Shown(const TMessage& m) { return WindowText(m).toStdString(); }

}  // namespace

// The catalogue is walked against every format a layer can give, so a
// message added or reworded below without its Turkish fails here, not in
// front of a user.
TEST(WindowWords, EveryFormatOfEveryLayerHasTurkishWords) {
    std::set<std::string> given;
    for (const auto& [layer, formats] : LayersFormats()) {
        EXPECT_FALSE(formats.empty()) << layer;
        for (const TFormat& f : formats) {
            SCOPED_TRACE(layer + ": " + f.English);
            given.insert(f.English);
            const char* turkish = TurkishFormat(f.English);
            ASSERT_NE(turkish, nullptr) << "no Turkish words";
            EXPECT_GT(std::strlen(turkish), 0u);
            // The same arguments, none lost and none invented.
            EXPECT_EQ(FormatArgCount(turkish), FormatArgCount(f.English));
            for (int n = 1; n <= FormatArgCount(f.English); ++n)
                EXPECT_NE(std::string(turkish).find("%" + std::to_string(n)), std::string::npos) << "%" << n;
        }
    }
    // Nor does the catalogue keep words for a format nothing gives any more.
    for (const char* english : CatalogueFormats()) EXPECT_EQ(given.count(english), 1u) << "stale: " << english;
    // expat's codes all have their words (a newer expat adds some: the list
    // above then says which).
    EXPECT_GE(LayersFormats()["expat"].size(), static_cast<size_t>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
}

TEST(WindowWords, EveryCheckLineThatCannotBeReadIsToldInTurkish) {
    struct Case {
        const char* line;
        const char* turkish;
    };
    const Case cases[] = {
        {"status is 200", "bilinmeyen işleç \"is\""},
        {"sayi == 3", "bilinmeyen konu \"sayi\" (status, header AD, time, bytes, body, xpath \"İFADE\" ya da capture AD "
                      "xpath \"İFADE\")"},
        {"header", "header işlecinden önce bir başlık adı ister (header AD == \"DEĞER\")"},
        {"xpath //a == 1", "xpath: tırnak içinde bir dizge bekleniyor"},
        {"xpath \"//a", "xpath: tırnak içindeki dizge kapanmıyor"},
        {"xpath \"//a\\n\" exists", "xpath: tırnak içindeki dizgede kaçış yalnızca \\\" ve \\\\ ile yazılır"},
        {"xpath \"\" exists", "xpath: ifade boş"},
        {"xpath \"//a[\" exists", "xpath: ifade erken bitiyor, 5. karakter"},
        {"xpath \"foo()\" exists", "xpath: bilinmeyen işlev 'foo', 1. karakter"},
        {"capture 1x xpath \"//a\"", "capture harf, rakam, '_', '.' ya da '-' ile yazılmış bir ad ister"},
        {"capture AD \"//a\"", "capture AD'dan sonra xpath \"İFADE\" gelmeli"},
        {"capture AD xpath \"//a\" fazla", "yakalamanın ifadesinden sonra fazladan metin var"},
        {"status", "bir işleç bekleniyor (==, !=, <, <=, >, >=, contains, matches, exists, not exists)"},
        {"xpath \"//a\" not there", "\"not\" ardından exists gelmeli"},
        {"status exists", "status ile exists kullanılmaz (yalnızca header ve xpath ile)"},
        {"xpath \"//a\" exists 1", "exists sözcüğünden sonra fazladan metin var"},
        {"xpath \"//a\" not exists 1", "not exists sözcüklerinden sonra fazladan metin var"},
        {"time contains 3", "time yalnızca ==, !=, <, <=, > ya da >= ile karşılaştırılır"},
        {"body < \"a\"", "body yalnızca ==, !=, contains ya da matches ile denetlenir"},
        {"status ==", "== ardından bir değer bekleniyor"},
        {"status == iki", "\"iki\" değeri ne bir sayı ne de tırnak içinde bir dizge"},
        {"status == 200 fazla", "değerden sonra fazladan metin var"},
        {"status == \"200\"", "status bir sayıyla karşılaştırılır"},
        {"body contains 3", "contains tırnak içinde bir dizge ister"},
        // A line's own words stay its own, whatever they look like.
        {"no node == 1", "bilinmeyen konu \"no\" (status, header AD, time, bytes, body, xpath \"İFADE\" ya da capture "
                         "AD xpath \"İFADE\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TMessage english = GrammarError(c.line);
        ASSERT_FALSE(english.Empty());
        EXPECT_EQ(Shown(english), c.turkish) << english;
    }
    // PCRE2's own message stays; the frame is the window's.
    const TMessage pattern = GrammarError("body matches \"(\"");
    const QString shown = WindowText(pattern);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("matches: "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(". karakter"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral(" at character"))) << shown.toStdString();
}

TEST(WindowWords, WhatAChecksSubjectCameToIsToldInTurkish) {
    const std::string list = "<r><a>1</a><a>2</a></r>";
    struct Case {
        TMessage got;
        const char* turkish;
    };
    const Case cases[] = {
        {Got("xpath \"//b\" == \"x\"", list), "düğüm yok"},
        {Got("xpath \"//a\" not exists", list), "2 düğüm"},
        {Got("xpath \"/r\" not exists", list), "1 düğüm"},
        {Got("header X-Yok == \"1\"", list), "böyle bir başlık yok"},
        {Got("xpath \"//a\" == 1", "<r><a>1</a>\n<b></r>"),
         "iyi biçimli olmayan bir yanıt: satır 2, sütun 6: eşleşmeyen etiket"},
        {Got("xpath \"string(//a)\" == \"x\"", list), "\"1\""},
        {Got("status == 404", list), "200"},
        // A value is the reply's, whatever it says.
        {Got("xpath \"string(//a)\" == \"x\"", "<r><a>no node</a></r>"), "\"no node\""},
        {Got("xpath \"string(//a)\" == \"x\"", "<r><a>line 1, column 2: x</a></r>"), "\"line 1, column 2: x\""},
        {Got("capture AD xpath \"string(//b)\"", "<r><b/></r>"), "\"\", yani {{AD}} boş kalırdı"},
        {TMessage(kCheckSearchStopped, {TMessage::Verbatim("\"a\\\"b\""), "match limit exceeded"}),
         "\"a\\\"b\", arama durdu: match limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.got.English());
        EXPECT_EQ(Shown(c.got), c.turkish);
    }
    // A body searched to its limit says so in the window's words too.
    const std::string runaway = std::string(100000, 'a') + "!";
    const TMessage stopped = Got("body matches \"^(a|aa)+$\"", runaway);
    EXPECT_NE(Shown(stopped).find(", arama durdu: "), std::string::npos) << stopped;
}

TEST(WindowWords, EveryMessageOfTheXmlAndXPathLibrariesHasTurkishWords) {
    // The parser's verdict is expat's, for the XPath bar as for the formatter.
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        const TMessage english = ExpatMessage(static_cast<XML_Error>(code));
        SCOPED_TRACE(english.English());
        EXPECT_EQ(english.English(), XML_ErrorString(static_cast<XML_Error>(code)));
        EXPECT_NE(Shown(english), english.English());
    }
    // Expressions that give each message of the XPath engine.
    for (const char* expr : {"//a[", "$x", "foo()", "//a/b::c", "//a)", "a ! b", "a:", "a:1", "//", "/a/",
                             "child::", "1 2", "count()", "concat(1)", "substring(1)", "node(1", "(1", "//a[1", "'a", "&", "count(/a/b[1]|", "comment(1)", "lang()", "(((((((((((("
                             "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                             "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                             "1"}) {
        SCOPED_TRACE(expr);
        size_t at = 0;
        const TMessage english = XPathSyntaxError(expr, &at);
        ASSERT_FALSE(english.Empty());
        EXPECT_NE(Shown(english), english.English());
    }
    for (const TFormat* english : {&kXPathUnionOfNodeSets, &kXPathNeedsNodeSet, &kXPathArgumentNodeSet,
                                   &kXPathNotWellFormed})
        EXPECT_NE(Shown(TMessage(*english)), english->English);
    // What running an expression over a reply can give.
    const TReplyDocument doc(std::string("<r><a>1</a></r>"));
    for (const char* expr : {"1 | //a", "'x'/a", "count(1)"}) {
        SCOPED_TRACE(expr);
        const TQueryResult r = doc.Query(expr);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(Shown(r.Error), r.Error.English());
    }
    // The formatter's parser: every message of expat's.
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        const TMessage english = ExpatMessage(static_cast<XML_Error>(code));
        SCOPED_TRACE(english.English());
        const QString turkish = WindowText(english);
        EXPECT_FALSE(turkish.isEmpty());
        EXPECT_NE(turkish.toStdString(), english.English());
    }
    EXPECT_EQ(Shown(TMessage(kFormatTooLarge, {1024})), "Biçimli metin 1024 bayt sınırını aşacaktı");
    TFormatOptions small;
    small.MaxBytes = 64;
    const TFormattedXml big = FormatXml("<r>" + std::string(200, 'x') + "</r>", small);
    ASSERT_EQ(big.Stop, TFormatStop::TooLarge);
    EXPECT_EQ(Shown(big.Message), "Biçimli metin 64 bayt sınırını aşacaktı");
    const TFormattedXml broken = FormatXml("<r><a></r>");
    ASSERT_EQ(broken.Stop, TFormatStop::NotWellFormed);
    EXPECT_EQ(Shown(broken.Message), "eşleşmeyen etiket");
}

TEST(WindowWords, AnEndpointTheClientDoesNotTakeIsToldInTurkish) {
    struct Case {
        const char* url;
        const char* why;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/XML/xml.php", "yalnızca http(s)://sunucu[:port]/yol desteklenir"},
        {"http://a b/XML/xml.php", "boşluk ya da denetim baytı"},
        {"http://ben@host/x", "kullanıcı bilgisi"},
        {"http://[::1/x", "kapanmamış IPv6 adresi"},
        {"http://[zz]/x", "hatalı IPv6 adresi"},
        {"http://host:99999/x", "hatalı port"},
        {"http://ho_st!/x", "hatalı sunucu adı"},
        {"http://:80/x", "sunucu adı yok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            CheckEndpoint(c.url);
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            const QString shown = WindowText(e.Words());
            EXPECT_EQ(shown.toStdString(), std::string("Desteklenmeyen adres: ") + c.url + " (" + c.why + ")")
                << e.Message();
        }
    }
    // An address typed in a pane (ISO-8859-9 bytes) reads as the pane shows it.
    try {
        CheckEndpoint("http://a\xFE" "b:0/x");
        ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
        EXPECT_EQ(Shown(e.Words()), "Desteklenmeyen adres: http://a\xC5\x9F" "b:0/x (hatalı port)");
    }
}

TEST(WindowWords, TheHistorysLinesAreToldInTurkishWithTheSystemsWordsKept) {
    struct Case {
        TMessage line;
        const char* turkish;
    };
    const Case cases[] = {
        {TMessage(kHistoryOffForRun, {TMessage(kHistoryFolderUnwritable, {"/tmp/geçmiş"})}),
         "Geçmiş bu çalışmada kapalı: klasör /tmp/geçmiş yazılamıyor"},
        {TMessage(kHistoryOffForRun, {TMessage(kHistoryLockUnwritable, {"/h/history.sqlite"})}),
         "Geçmiş bu çalışmada kapalı: /h/history.sqlite dosyasının klasörü yazılamıyor"},
        {TMessage(kHistoryOffForRun, {TMessage(kHistoryNewer, {"/h/history.sqlite", 9})}),
         "Geçmiş bu çalışmada kapalı: /h/history.sqlite programın daha yeni bir sürümünce yazılmış (şema 9)"},
        {TMessage(kHistoryOffForRun, {TMessage(kHistoryUnreadable, {"/h/h.sqlite", "file is not a database"})}),
         "Geçmiş bu çalışmada kapalı: /h/h.sqlite okunamıyor: file is not a database"},
        {TMessage(kHistoryMovedAside, {"/h/h.sqlite", "database disk image is malformed", "/h/h.sqlite.damaged-1"}),
         "Geçmiş: /h/h.sqlite bozuktu (database disk image is malformed); kenara alındı: /h/h.sqlite.damaged-1, "
         "yenisi başlatıldı"},
        {TMessage(kHistoryNotRecorded, {kHistoryDiskFull}), "Bu gönderim geçmişe yazılamadı: disk dolu"},
        {TMessage(kHistoryNotRecorded, {kHistoryOutOfMemory}), "Bu gönderim geçmişe yazılamadı: bellek yetmedi"},
        {TMessage(kHistoryOff), "geçmiş kapalı"},
        // A path that holds a format's English is still only a path.
        {TMessage(kHistoryOffForRun, {TMessage(kHistoryLocked, {"/the disk is full"})}),
         "Geçmiş bu çalışmada kapalı: /the disk is full başka bir programca kilitli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.English());
        EXPECT_EQ(Shown(c.line), c.turkish);
    }
    // The exception a damaged stored body raises carries the history's words.
    try {
        throw EStreamError(TMessage(kHistoryBodyDamaged));
    } catch (...) {
        EXPECT_EQ(Shown(FailureOf(std::current_exception()).Words), "saklanan yanıt gövdesi bozuk");
    }
}

// What the window tells of a failure: the exchange's own text byte for
// byte, the program's own words in Turkish.
TEST(WindowWords, AFailureIsToldAsTheWindowTellsIt) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        ByteString text;
    };
    const Case cases[] = {
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), "Bellek yetmedi"},
        {"unknown", std::make_exception_ptr(42), "Bilinmeyen hata"},
        {"the exchange's", std::make_exception_ptr(EStreamError("Socket Error # 10061\r\nConnection refused.")),
         "Socket Error # 10061\r\nConnection refused."},
        {"a status line as it came", std::make_exception_ptr(EStreamError("HTTP/1.0 500 Hata \xC5\x9F\xFE")),
         "HTTP/1.0 500 Hata \xC5\x9F\xFE"},
        {"standard", std::make_exception_ptr(std::runtime_error("x")), "x"},
        {"the program's own words", std::make_exception_ptr(EStreamError(TMessage(kHistoryBodyDamaged))),
         "saklanan yan\xFDt g\xF6vdesi bozuk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureText(FailureOf(c.failure)), c.text);
    }
}

TEST(WindowWords, WhatIsNotTheProgramsOwnIsGivenAsItIs) {
    for (const char* text : {"", "something new", "Socket Error # 10061\r\nConnection refused.", "no node",
                             "the disk is full", "%1 and %2"}) {
        EXPECT_EQ(Shown(TMessage::Verbatim(text)), text);
        EXPECT_EQ(Shown(TMessage(kCheckXPath, {text})), std::string("xpath: ") + text);
    }
    // Bytes that are not UTF-8 read as a pane shows them.
    EXPECT_EQ(Shown(TMessage::Verbatim("\xFE")), "\xC5\x9F");
}
