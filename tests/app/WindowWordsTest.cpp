// The window's words for the English of the layers below it: every message
// the check grammar, the checks, the XML and XPath libraries, the formatter
// and the URL parser give, as the window shows it; what none of them knows
// is given as it is.
#include <gtest/gtest.h>

#include <expat.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "reply/query/Checks.h"
#include "exchange/Endpoint.h"
#include "reply/query/ReplyQuery.h"
#include "platform/streams/SysUtils.h"
#include "app/main/WindowWords.h"

namespace {

// The one message a checks line gives.
std::string GrammarError(const std::string& line) {
    const TCheckList list = ParseChecks(line);
    return list.Errors.size() == 1 ? list.Errors[0].Message : std::string();
}

std::string Got(const std::string& check, const std::string& body, const std::string& head = "HTTP/1.0 200 OK\r\n\r\n") {
    const TCheckList list = ParseChecks(check);
    EXPECT_TRUE(list.Errors.empty()) << check;
    if (list.Checks.size() != 1) return std::string();
    TCheckReply reply;
    reply.Status = 200;
    reply.Head = ParseHttpHeads(head);
    reply.Body = body;
    return RunChecks(list.Checks, reply).at(0).Got;
}

}  // namespace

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string english = GrammarError(c.line);
        ASSERT_FALSE(english.empty());
        EXPECT_EQ(CheckErrorWords(english).toStdString(), c.turkish) << english;
    }
    // PCRE2's own message stays; the frame is the window's.
    const std::string pattern = GrammarError("body matches \"(\"");
    const QString shown = CheckErrorWords(pattern);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("matches: "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(". karakter"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral(" at character"))) << shown.toStdString();
}

TEST(WindowWords, WhatAChecksSubjectCameToIsToldInTurkish) {
    const std::string list = "<r><a>1</a><a>2</a></r>";
    struct Case {
        std::string got;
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
        {"\"a\\\"b\", the search stopped: match limit exceeded", "\"a\\\"b\", arama durdu: match limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.got);
        EXPECT_EQ(CheckResultWords(c.got).toStdString(), c.turkish);
    }
}

TEST(WindowWords, EveryMessageOfTheXmlAndXPathLibrariesHasTurkishWords) {
    // The parser's verdict is expat's, for the XPath bar as for the formatter.
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        const std::string english = XML_ErrorString(static_cast<XML_Error>(code));
        SCOPED_TRACE(english);
        EXPECT_NE(XmlParseWords(english).toStdString(), english);
    }
    // Expressions that give each message of the XPath engine.
    for (const char* expr : {"//a[", "$x", "foo()", "//a/b::c", "//a)", "a ! b", "a:", "a:1", "//", "/a/",
                             "child::", "1 2", "count()", "concat(1)", "substring(1)", "node(1", "(1", "//a[1", "'a", "&", "count(/a/b[1]|", "comment(1)", "lang()", "(((((((((((("
                             "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                             "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                             "1"}) {
        SCOPED_TRACE(expr);
        size_t at = 0;
        const std::string english = XPathSyntaxError(expr, &at);
        ASSERT_FALSE(english.empty());
        EXPECT_NE(XPathWords(english).toStdString(), english);
    }
    for (const char* english : {"'|' joins node sets only", "a path or a predicate needs a node set",
                                "the argument must be a node set", "the reply is not well-formed"})
        EXPECT_NE(XPathWords(english).toStdString(), english);
    // The formatter's parser: every message of expat's.
    for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
        const std::string english = XML_ErrorString(static_cast<XML_Error>(code));
        SCOPED_TRACE(english);
        const QString turkish = FormatterWords(english);
        EXPECT_FALSE(turkish.isEmpty());
        EXPECT_NE(turkish.toStdString(), english);
    }
    EXPECT_EQ(FormatterWords("Formatted text would exceed 1024 bytes").toStdString(),
              "Biçimli metin 1024 bayt sınırını aşacaktı");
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
            const QString shown = EndpointWords(QString::fromStdString(e.Message()));
            EXPECT_EQ(shown.toStdString(), std::string("Desteklenmeyen adres: ") + c.url + " (" + c.why + ")")
                << e.Message();
        }
    }
}

TEST(WindowWords, WhatNoneKnowsIsGivenAsItIs) {
    for (const char* text : {"", "something new", "Socket Error # 10061\r\nConnection refused."}) {
        EXPECT_EQ(CheckErrorWords(text).toStdString(), text);
        EXPECT_EQ(CheckResultWords(text).toStdString(), text);
        EXPECT_EQ(XmlParseWords(text).toStdString(), text);
        EXPECT_EQ(XPathWords(text).toStdString(), text);
        EXPECT_EQ(FormatterWords(text).toStdString(), text);
        EXPECT_EQ(EndpointWords(QString::fromUtf8(text)).toStdString(), text);
    }
}
