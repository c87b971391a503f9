// The password never reaches the disk: the scrub on its own, then the
// store's files read byte for byte with every body inflated.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include "history/BodyCoding.h"
#include "history/ExchangeEntry.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/history/PasswordForms.h"
#include "history/Scrub.h"
#include "tests/support/TestHelpers.h"

namespace {

// M marks where the setting's password stood, and RestorePassword later replaces it. G masks every
// other secret and is never put back.
const std::string M = kPasswordMarker;
const std::string G = kMaskedValue;

// Parola in any letter case or with a prefix gets M. Names ending in Parola, such as EskiParola
// and YeniParola, get G. Names that only begin with it, empty elements and empty attribute values
// are left as they are.
TEST(Scrub, MasksTheTextOfEveryParolaElement) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<Parola>tuvek</Parola>", "<Parola>" + M + "</Parola>"},
        {"<Parola tip=\"a>b\">tuvek</Parola >", "<Parola tip=\"a>b\">" + M + "</Parola >"},
        {"<t:Parola>x</t:Parola><Parola>y</Parola>", "<t:Parola>" + M + "</t:Parola><Parola>" + M + "</Parola>"},
        {"<Parola><![CDATA[a<b]]></Parola>", "<Parola>" + M + "</Parola>"},
        {"<Parola>not closed\r\n<Islem>X</Islem>", "<Parola>" + M + "<Islem>X</Islem>"},
        {"<Parola>to the end", "<Parola>" + M},
        {"<Parola", "<Parola"},
        {"<Parola/><Parola></Parola>", "<Parola/><Parola></Parola>"},
        // Another password than the setting's: masked, not to be restored.
        {"<ParolaEski>a</ParolaEski><YeniParola>b</YeniParola>", "<ParolaEski>a</ParolaEski><YeniParola>" + G + "</YeniParola>"},
        {"no tags at all", "no tags at all"},
        // Any letter case, a name that ends in it, a prefix.
        {"<PAROLA>a</PAROLA><parola>b</parola><x:EskiParola>c</x:EskiParola>",
         "<PAROLA>" + M + "</PAROLA><parola>" + M + "</parola><x:EskiParola>" + G + "</x:EskiParola>"},
        {"<ParolaKurali>8</ParolaKurali><Parolalar>x</Parolalar><Sifre>y</Sifre>",
         "<ParolaKurali>8</ParolaKurali><Parolalar>x</Parolalar><Sifre>y</Sifre>"},
        // Attributes of any element, quoted either way or bare.
        {"<Oturum Kullanici=\"ben\" Parola=\"a&amp;b\" yeniparola='c' x:PAROLA=d k=\"Parola=e\"/>",
         "<Oturum Kullanici=\"ben\" Parola=\"" + M + "\" yeniparola='" + G + "' x:PAROLA=" + M + " k=\"Parola=e\"/>"},
        {"<Parola Parola=\"a\">b</Parola>", "<Parola Parola=\"" + M + "\">" + M + "</Parola>"},
        {"<Oturum Parola=\"\" ParolaTipi=\"duz\"/>", "<Oturum Parola=\"\" ParolaTipi=\"duz\"/>"},
        {"<Oturum Parola=\"not closed", "<Oturum Parola=\"" + M},
        // The text runs through comments, CDATA and child elements to its end tag.
        {"<Parola>a<!-- b -->c<?pi d?>e</Parola>", "<Parola>" + M + "</Parola>"},
        {"<Parola>a<b/>c<d x=\"1\">e</d>f</Parola>", "<Parola>" + M + "</Parola>"},
        {"<Parola><Deger>g</Deger></Parola><Islem>X</Islem>", "<Parola>" + M + "</Parola><Islem>X</Islem>"},
        // Without one, to its first markup; another Parola starts afresh.
        {"<Parola>a</Oturum><Parola>b</Parola>", "<Parola>" + M + "</Oturum><Parola>" + M + "</Parola>"},
        {"<Parola>a<Parola>b</Parola>", "<Parola>" + M + "<Parola>" + M + "</Parola>"},
        {"<Parola>a<x>b</x></Oturum>", "<Parola>" + M + "<x>b</x></Oturum>"},
        // A start tag cut short: the rest of it is its text.
        {"<Parola x=\"1\" gizli\r\n<Islem>X</Islem>", "<Parola" + M + "<Islem>X</Islem>"},
        {"<Parola gizli", "<Parola" + M},
        {"a < b <Parola>c < d</Parola>", "a < b <Parola>" + M + "</Parola>"},
    };
    // Each input runs through MaskParolaElements on its own, and the input is printed on a
    // mismatch.
    for (const Case& c : cases) EXPECT_EQ(MaskParolaElements(c.in), c.out) << c.in;
}

// Both the raw password and its XML-escaped form are replaced. The three-byte "abc" is too short
// and stays, while the five-byte "tuvek" is masked even twice in a row.
TEST(Scrub, MasksThePasswordRawAndEscapedFromFourBytesOn) {
    EXPECT_EQ(MaskPassword("a=p&q<1 b=p&amp;q&lt;1", "p&q<1"), "a=" + M + " b=" + M);
    EXPECT_EQ(MaskPassword("abc here abc", "abc"), "abc here abc");
    EXPECT_EQ(MaskPassword("xx tuvektuvek", "tuvek"), "xx " + M + M);
}

// Field names match in any letter case. In cookie headers only the values become G, and attributes
// such as Path and HttpOnly stay. An Authorization value is masked whole. The same "sid=abc123"
// text under X-Note stays, because only these named fields are masked.
TEST(Scrub, MasksCookiesAndCredentialsInHeaders) {
    const std::string heads =
        "POST /XML/xml.php HTTP/1.0\r\n"
        "cookie: sid=abc123; lang=tr\r\n"
        "Authorization: Basic dXNlcjpwYXNz\r\n"
        "Proxy-Authorization: Bearer tok\r\n"
        "Set-Cookie: sid=abc123; Path=/XML/; HttpOnly\r\n"
        "Set-Cookie2: v2=zzz\r\n"
        "X-Note: sid=abc123\r\n\r\n";
    EXPECT_EQ(MaskHeaderSecrets(heads),
              "POST /XML/xml.php HTTP/1.0\r\n"
              "cookie: sid=" + G + "; lang=" + G + "\r\n"
              "Authorization: " + G + "\r\n"
              "Proxy-Authorization: " + G + "\r\n"
              "Set-Cookie: sid=" + G + "; Path=/XML/; HttpOnly\r\n"
              "Set-Cookie2: v2=" + G + "\r\n"
              "X-Note: sid=abc123\r\n\r\n");
}

// For folded Authorization fields, the continuation lines collapse into one G. Folded cookie
// fields keep their lines, with each value masked.
TEST(Scrub, MasksFoldedAndInterimHeaderSecretsToo) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"Set-Cookie value on a continuation line", "HTTP/1.1 200 OK\r\nSet-Cookie:\r\n\ttok=SECRET\r\nX: 1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie:\r\n\ttok=" + G + "\r\nX: 1\r\n\r\n"},
        {"Authorization folded", "GET / HTTP/1.1\r\nAuthorization: Basic\r\n dXNlcjpTRUNSRVQ=\r\n\r\n",
         "GET / HTTP/1.1\r\nAuthorization: " + G + "\r\n\r\n"},
        {"Proxy-Authorization folded twice, LF alone", "HTTP/1.0 200 OK\nProxy-Authorization:\n\tBearer\n\t SECRET\n\n",
         "HTTP/1.0 200 OK\nProxy-Authorization: " + G + "\n\n"},
        {"a cookie's attributes on the next line", "HTTP/1.1 200 OK\r\nSet-Cookie: sid=SECRET;\r\n Path=/; HttpOnly\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie: sid=" + G + ";\r\n Path=/; HttpOnly\r\n\r\n"},
        {"a Cookie header folded", "POST / HTTP/1.0\r\nCookie: a=SECRET;\r\n\tb=SECRET2\r\n\r\n",
         "POST / HTTP/1.0\r\nCookie: a=" + G + ";\r\n\tb=" + G + "\r\n\r\n"},
        {"an interim head", "HTTP/1.1 100 Continue\r\nSet-Cookie: early=SECRET\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: late=SECRET2\r\n\r\n",
         "HTTP/1.1 100 Continue\r\nSet-Cookie: early=" + G + "\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: late=" + G + "\r\n\r\n"},
        {"two cookies in one line, a date with a comma",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=SECRET; Expires=Wed, 21 Oct 2037 07:28:00 GMT, b=SECRET2; Path=/\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=" + G + "; Expires=Wed, 21 Oct 2037 07:28:00 GMT, b=" + G + "; Path=/\r\n\r\n"},
        {"an unknown attribute is masked, a value-less cookie too",
         "HTTP/1.1 200 OK\r\nset-cookie: SECRET; Token=SECRET2; Secure\r\n\r\n",
         "HTTP/1.1 200 OK\r\nset-cookie: " + G + "; Token=" + G + "; Secure\r\n\r\n"},
        {"blanks around the name", "HTTP/1.1 200 OK\r\nSet-Cookie : s=SECRET\r\n\r\n",
         "HTTP/1.1 200 OK\r\nSet-Cookie : s=" + G + "\r\n\r\n"},
        {"other fields folded stay", "HTTP/1.1 200 OK\r\nX-Note: a\r\n\tb\r\n\r\n", "HTTP/1.1 200 OK\r\nX-Note: a\r\n\tb\r\n\r\n"},
        {"a last line cut short", "HTTP/1.1 200 OK\r\nSet-Cookie: sid=SECRET", "HTTP/1.1 200 OK\r\nSet-Cookie: sid=" + G},
        {"folded, cut short", "HTTP/1.1 200 OK\r\nAuthorization: Basic\r\n SECRET", "HTTP/1.1 200 OK\r\nAuthorization: " + G},
        {"an empty line where a status line is due, as the reader takes it",
         "HTTP/1.1 100 Continue\r\n\r\n\r\nSet-Cookie: s=SECRET\r\n\r\n",
         "HTTP/1.1 100 Continue\r\n\r\n\r\nSet-Cookie: s=" + G + "\r\n\r\n"},
        {"a control byte before the name", "HTTP/1.1 200 OK\r\n\x0b" "Cookie: a=SECRET\r\n\r\n",
         "HTTP/1.1 200 OK\r\n\x0b" "Cookie: a=" + G + "\r\n\r\n"},
        {"a reply that begins with a header line", "Set-Cookie: tok=SECRET\r\nX: y\r\n\r\n",
         "Set-Cookie: tok=" + G + "\r\nX: y\r\n\r\n"},
        {"that line alone, as a status text", "Authorization: Bearer SECRET", "Authorization: " + G},
        {"a status line with a colon after a blank stays", "HTTP/1.1 302 Moved: see\r\n\r\n",
         "HTTP/1.1 302 Moved: see\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const std::string masked = MaskHeaderSecrets(c.in);
        EXPECT_EQ(masked, c.out) << c.name;
        // This second check fails on any SECRET left behind, even when an expected output was
        // written wrongly.
        EXPECT_EQ(masked.find("SECRET"), std::string::npos) << c.name;
    }
}

// ScrubRequest leaves a marker where "gizli&1" stood. RestorePassword writes the given password
// there, whichever it is, so a new password "yeni" lands in the old place.
TEST(Scrub, RestoreGivesTheDocumentBackWithTheCurrentPassword) {
    const std::string doc = SampleEntry("KullaniciListe", "", "gizli&1").Request;
    const std::string stored = ScrubRequest(doc, "gizli&1");
    EXPECT_EQ(stored.find("gizli"), std::string::npos);
    EXPECT_TRUE(HasPasswordMarker(stored));
    // The restored password comes back XML-escaped, so the expected document is built with
    // "gizli&amp;1".
    EXPECT_EQ(RestorePassword(stored, "gizli&1"), SampleEntry("KullaniciListe", "", "gizli&amp;1").Request);
    EXPECT_EQ(RestorePassword(stored, "yeni"), SampleEntry("KullaniciListe", "", "yeni").Request);
    EXPECT_EQ(OperationOf(doc), "KullaniciListe");
    // OperationOf returns the Islem text with its surrounding blanks trimmed, and an empty string
    // when there is no Islem element.
    EXPECT_EQ(OperationOf("<Islem>  Sipari\xFE  </Islem>"), "Sipari\xFE");
    EXPECT_EQ(OperationOf("<Tessavo/>"), "");
}

// windowBits picks the header: 15+32 detects zlib or gzip, 31 accepts gzip only, and -15 reads raw
// deflate. If initialisation fails, the result is empty.
std::string InflateAny(const std::string& data, int windowBits) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return {};
    std::string out;
    char buf[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the bytes written this round are appended: the buffer size minus what inflate left
        // unused.
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return out;
}

// Every stored body, inflated.
std::vector<std::string> StoredBodies(const std::string& path) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // The file is opened read-only, and every row of the bodies table is returned.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM bodies", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string blob(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                               static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        // A body stored without zlib or gzip framing would come back empty here. The "<Sonuc>"
        // check in the test below would then fail on it.
        out.push_back(InflateAny(blob, 15 + 32));  // zlib or gzip, by its header
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

TEST(Scrub, NoPasswordInTheFileItsLogOrAnyOtherFile) {
    // The '&' and '<' make the escaped form differ from the raw one, and "<Parola>" inside the
    // password tests matching within element text. Both forms are needles.
    const std::string password = "G\xFDzli&<Parola>42";
    const std::string escaped = XmlEscapeText(password);
    const std::string cookie = "c00k1e-s3cr3t", basic = "dXNlcjpzM2NyM3Q=";
    const std::string folded = "f0ld3d-t0k3n", foldedBasic = "Zm9sZGVkOnMzY3IzdA==", bare = "b4r3-st4rt";
    TempFolder tmp;
    const std::string path = tmp / "data/tessavo/history.sqlite";
    std::vector<std::string> needles = {password, escaped, cookie, basic, folded, foldedBasic, bare};
    {
        THistoryStore store({path});
        for (int i = 0; i < 6; ++i) {
            // Every other reply echoes the request's password.
            const std::string reply = "<Tessavo><Sonuc>" + std::string(3000 + i, 'a' + i) + "</Sonuc>" +
                                      (i % 3 ? "<Istek>" + escaped + "</Istek>" : "") + "</Tessavo>";
            // Odd entries store a gzip reply, even ones a plain reply.
            THistoryEntry e = SampleEntry("KullaniciListe", i % 2 ? Gzip(reply) : reply, escaped);
            // The password elsewhere, raw and escaped, and in a broken element.
            e.Request += "<!-- " + password + " --><Not>" + escaped + "</Not><Parola>" + password;
            e.RequestHead = "POST /XML/xml.php HTTP/1.0\r\nAuthorization: Basic " + basic + "\r\nCookie: sid=" +
                            cookie + "\r\n\r\n";
            e.ReplyHeads = "HTTP/1.1 100 Continue\r\nSet-Cookie:\r\n\ttok=" + folded +
                           "\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: sid=" + cookie +
                           "; path=/\r\nAuthorization: Basic\r\n " + foldedBasic + "\r\n\r\n";
            e.Failure = i == 5 ? "failed with " + password : "";
            // Entry 4 has a header line as its status line and failure text, so the Set-Cookie
            // value must be masked in those fields as well.
            if (i == 4) {
                // A reply that began with a header line has it for its status text.
                e.StatusLine = e.Failure = "Set-Cookie: tok=" + bare;
                e.ReplyHeads = e.StatusLine + "\r\n\r\n";
            }
            ASSERT_GT(store.Record(e, password), 0);
        }
        // While the store is open its log holds the recent writes.
        bool sawLog = false;
        for (const auto& f : tmp.Files()) {
            // A name ending in "-wal" is SQLite's write-ahead log. sawLog shows that the scan
            // covered the log while the store was still open.
            sawLog |= f.size() > 4 && f.compare(f.size() - 4, 4, "-wal") == 0;
            const std::string bytes = ReadWhole(f);
            for (const auto& n : needles) EXPECT_EQ(bytes.find(n), std::string::npos) << f;
        }
        EXPECT_TRUE(sawLog);
        THistoryEntry back;
        // Page("", 0, 1) returns a page of one entry, and that entry is loaded.
        ASSERT_TRUE(store.Load(store.Page("", 0, 1)[0].Id, back));
        EXPECT_NE(RestorePassword(back.Request, password).find("<Parola>" + escaped + "</Parola>"), std::string::npos);
    }
    // After the store has gone out of scope, every file in the folder is read again.
    for (const auto& f : tmp.Files()) {
        const std::string bytes = ReadWhole(f);
        for (const auto& n : needles) EXPECT_EQ(bytes.find(n), std::string::npos) << f;
    }
    const auto bodies = StoredBodies(path);
    // Six entries were recorded, so six bodies are expected.
    EXPECT_EQ(bodies.size(), 6u);
    for (const auto& b : bodies) {
        EXPECT_NE(b.find("<Sonuc>"), std::string::npos);
        for (const auto& n : needles) EXPECT_EQ(b.find(n), std::string::npos);
    }
}

// A reply that echoes the request and writes the password every way it can
// be written, stored in every form a body takes: the store's file, its log
// and every body inflated (twice where it was compressed when it came) hold
// none of it, whichever encoding the setting has; each such entry says its
// reply was masked, and a reply without secrets stays byte for byte.
TEST(Scrub, AnEchoingReplyLeavesNoSecretInTheFileItsLogOrAnyInflatedBody) {
    using namespace password_forms;
    // The needles hold the typed password as ISO-8859-9 bytes, as UTF-8 bytes, and as decimal and
    // hex references. 351 and 0x15f are the same number.
    const std::string typed = "Yeni\xFEifre-9";  // a new password typed into the request
    const std::string cookie = "c00k1e-s3cr3t", folded = "f0ld3d-t0k3n", foldedBasic = "Zm9sZGVkOnMzY3IzdA==";
    std::vector<std::string> needles = {typed, "Yeni\xC5\x9F" "ifre-9", "Yeni&#351;ifre-9", "Yeni&#x15f;ifre-9",
                                        cookie, folded, foldedBasic};
    std::string forms;
    // Each form of the setting's password becomes a needle and also a Mesaj line of the echoed
    // reply.
    for (const auto& f : Forms()) {
        needles.push_back(f.text);
        forms += "<Mesaj>Parola " + f.text + " yanl\xFD\xFE</Mesaj>\r\n";
    }
    const std::string escaped = Written([](size_t, char32_t c) { return Escaped(c, false); });
    THistoryEntry base = SampleEntry("ParolaDegistir", "", escaped);
    // If "  </Oturum>" is missing from the sample request, find returns npos and insert throws
    // std::out_of_range.
    base.Request.insert(base.Request.find("  </Oturum>"),
                        "    <YeniParola>Yeni&#351;ifre-9</YeniParola>\r\n    <Onay Parola=\"" + escaped + "\"/>\r\n");
    // The reply embeds the whole request from <Tessavo> on, so every secret the request held is
    // echoed.
    const std::string echo = "<Tessavo><Sonuc>tamam</Sonuc><Istek>" + base.Request.substr(base.Request.find("<Tessavo>")) +
                             "</Istek>" + forms + "<Not>Yeni&#x15f;ifre-9</Not></Tessavo>";
    // Past the scrub's pieces, with echoes across their borders.
    std::string large;
    while (large.size() < 5 * 65536) {
        // Each echo starts 40 bytes before a 64 KiB boundary. Starting from an empty string, 65496
        // spaces are added, so the echo begins at 65496 and crosses 65536.
        large += std::string(65536 - 40 - large.size() % 65536, ' ');
        large += echo;
    }
    const std::string clean = "<Tessavo><Sonuc>temiz</Sonuc></Tessavo>";
    struct Body {
        const char* name;
        std::string bytes;
        bool declared;  // application/x-gzip
        const char* container;
        bool failed = false;
        // When zlibCopy is set, Record is also given DeflateBody of the bytes and the original
        // size.
        bool zlibCopy = false;  // handed over as the window keeps a plain reply: zlib data of it
    } bodies[] = {
        {"plain", echo, false, ""},
        {"gzip declared", Gzip(echo), true, "gzip"},
        {"zlib declared", Zlib(echo), true, "zlib"},
        {"raw deflate declared", Deflate(echo, -15), true, "raw"},
        {"gzip as it came, not declared", Gzip(echo), false, ""},
        {"large plain", large, false, ""},
        {"large gzip declared", GzipFast(large), true, "gzip"},
        {"a status failure's body", echo, false, "", true},
        {"plain, as a zlib copy", echo, false, "", false, true},
        {"large plain, as a zlib copy", large, false, "", false, true},
        {"gzip as it came, not declared, as a zlib copy", Gzip(echo), false, "", false, true},
    };
    // The run is repeated for the setting in each encoding, each time with a fresh folder and
    // store.
    for (const std::string& setting : {kSettingUtf8, kSettingLatin5}) {
        TempFolder tmp;
        const std::string path = tmp / "history.sqlite";
        THistoryStore store({path});
        std::vector<int64_t> ids;
        for (const Body& b : bodies) {
            THistoryEntry e = base;
            e.Received = b.bytes;
            e.ReceivedSize = b.bytes.size();
            e.Inflated = b.declared;
            e.Container = b.container;
            if (b.failed) {
                e.Outcome = THistoryOutcome::Failed;
                e.Failure = "HTTP/1.1 500 Hata";
            }
            e.ReplyHeads = "HTTP/1.1 100 Continue\r\nSet-Cookie:\r\n\ttok=" + folded +
                           "\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: sid=" + cookie +
                           ";\r\n Path=/\r\nAuthorization: Basic\r\n " + foldedBasic + "\r\n\r\n";
            TMessage error;
            const std::string copy = b.zlibCopy ? DeflateBody(b.bytes) : std::string();
            ids.push_back(b.zlibCopy ? store.Record(e, setting, &error, &copy, b.bytes.size())
                                     : store.Record(e, setting, &error));
            ASSERT_GT(ids.back(), 0) << b.name << ": " << error;
        }
        // This reply holds no secret and is declared gzip. Reading it back must report ReplyMasked
        // false and give the very bytes that were recorded.
        THistoryEntry plain = SampleEntry("KullaniciListe", Gzip(clean), escaped);
        plain.Inflated = true;
        plain.Container = "gzip";
        const int64_t cleanId = store.Record(plain, setting);

        for (size_t i = 0; i < ids.size(); ++i) {
            THistoryEntry back;
            ASSERT_TRUE(store.Load(ids[i], back)) << bodies[i].name;
            EXPECT_TRUE(back.ReplyMasked) << bodies[i].name;
            // A failed entry's body is read from Received as stored; the others are read through
            // ReplyTextOf.
            std::string text = bodies[i].failed ? back.Received : ReplyTextOf(back);
            // An undeclared gzip body comes back still compressed, so it is inflated as gzip only
            // before the search.
            if (!bodies[i].declared && text.compare(0, 2, "\x1F\x8B") == 0) text = InflateAny(text, 31);
            EXPECT_NE(text.find("<Sonuc>tamam</Sonuc>"), std::string::npos) << bodies[i].name;
            EXPECT_NE(text.find("<Parola>" + M + "</Parola>"), std::string::npos) << bodies[i].name;
            EXPECT_NE(text.find("<Not>" + G + "</Not>"), std::string::npos) << bodies[i].name;
            EXPECT_NE(text.find("<YeniParola>" + G + "</YeniParola>"), std::string::npos) << bodies[i].name;
            for (const auto& n : needles) EXPECT_EQ(text.find(n), std::string::npos) << bodies[i].name << ": " << n;
            // The setting goes back where it stood; the typed one is gone for good.
            const std::string restored = RestorePassword(back.Request, setting);
            EXPECT_NE(restored.find("<Parola>" + XmlEscapeText(setting) + "</Parola>"), std::string::npos) << restored;
            EXPECT_NE(restored.find("<Onay Parola=\"" + XmlEscapeText(setting) + "\"/>"), std::string::npos);
            EXPECT_NE(restored.find("<YeniParola>" + G + "</YeniParola>"), std::string::npos);
        }
        THistoryEntry back;
        ASSERT_TRUE(store.Load(cleanId, back));
        EXPECT_FALSE(back.ReplyMasked);
        EXPECT_EQ(back.Received, plain.Received) << "kept as it came";

        for (const auto& f : tmp.Files()) {
            const std::string bytes = ReadWhole(f);
            for (const auto& n : needles) EXPECT_EQ(bytes.find(n), std::string::npos) << f << ": " << n;
        }
        for (const std::string& blob : StoredBodies(path)) {
            // The layers are the blob and its raw inflation, each of those inflated again as
            // zlib/gzip and as raw, six in all. This reaches bodies that were compressed when they
            // arrived and compressed again by the store.
            std::vector<std::string> layers = {blob, InflateAny(blob, -15)};
            for (const std::string& inner : {blob, layers[1]})
                for (int bits : {15 + 32, -15}) layers.push_back(InflateAny(inner, bits));
            for (const auto& layer : layers)
                for (const auto& n : needles) EXPECT_EQ(layer.find(n), std::string::npos) << n;
        }
    }
}

}  // namespace
