// The project's XPath values and well-formedness verdicts against libxml2's,
// on tables of documents and expressions: every row is run through lxml
// (Debian's python3-lxml, one process for the whole table) and through the
// project, and the two must agree. Rows where the project deliberately
// differs state the project's value and why. The verdicts are also held
// against xmllint and against the formatted view, which must tell the same
// first error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reply/query/ReplyQuery.h"
#include "reply/query/ReplyTree.h"
#include "reply/query/XPath.h"
#include "reply/format/XmlFormat.h"

namespace {

// ---------------------------------------------------------------------------
// Documents

std::string Utf16(const std::string& utf8, bool big, bool bom) {
    // Converts UTF-8 to UTF-16 bytes in the chosen order, with an optional byte-order mark. The
    // input is taken as valid UTF-8: continuation bytes are not checked.
    std::string out;
    // Writes one 16-bit unit: high byte first for big-endian, low byte first otherwise.
    auto unit = [&](unsigned u) {
        if (big) {
            out += static_cast<char>(u >> 8);
            out += static_cast<char>(u & 0xFF);
        } else {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
    };
    // The mark is U+FEFF written in the chosen order, giving FE FF for big-endian and FF FE for
    // little-endian.
    if (bom) unit(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned cp;
        int n;
        // The lead byte's range gives the sequence length, and its low bits start the code point.
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else if (c < 0xF0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        // Each continuation byte adds six bits. For C5 9F: `(0x05 << 6) | 0x1F = 0x15F`.
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(n);
        // A code point above the BMP becomes a surrogate pair. For U+1F600: 0x1F600 - 0x10000 =
        // 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D, and the low unit is 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Built once by the lambda on first call. Rows name their document by key, and `.at` throws on a
// key that is not here.
const std::map<std::string, std::string>& Documents() {
    static const std::map<std::string, std::string> docs = [] {
        std::map<std::string, std::string> d;
        // An indented reply: whitespace-only text is text.
        d["indented"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Tessavo>\n"
            "  <Sonuc>Tamam</Sonuc>\n"
            "  <Kullanici>\n"
            "    <KulID>1001</KulID>\n"
            "    <Ad>Ay\xC5\x9F" "e</Ad>\n"
            "  </Kullanici>\n"
            "  <Bos> </Bos>\n"
            "  <Yok/>\n"
            "</Tessavo>\n";
        // The same in ISO-8859-9 with CR LF breaks.
        d["indented-latin5"] =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
            "<Tessavo>\r\n"
            "  <Sonuc>Tamam</Sonuc>\r\n"
            "  <Kullanici>\r\n"
            "    <KulID>1001</KulID>\r\n"
            "    <Ad>Ay\xFE" "e</Ad>\r\n"
            "  </Kullanici>\r\n"
            "  <Bos>\t\r\n</Bos>\r\n"
            "</Tessavo>\r\n";
        // Turkish text in UTF-8 for the string functions.
        d["turkish"] =
            "<r><a>\xC5\x9E\xC3\xBCkr\xC3\xBC</a><b>I\xC4\x9E" "DIR \xC4\xB1\xC4\x9F" "d\xC4\xB1r</b>"
            "<c>  \xC3\x87" "ok   bo\xC5\x9Fluk\tvar\n </c><d>\xF0\x9F\x98\x80x</d></r>";
        // Character references in an ISO-8859-9 reply.
        d["latin5-refs"] =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n"
            "<r><n>&#351;&#287;</n><m>\xFE\xF0</m><o>&#x130;&#8364;</o><p a=\"&#351;\xFD\"/></r>";
        // An internal DTD entity, a defaulted attribute, an ID.
        d["dtd"] =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE r [\n"
            "  <!ENTITY firma \"Tessavo A.\xC5\x9E.\">\n"
            "  <!ENTITY parca \"<i>ic</i>&amp;dis\">\n"
            "  <!ATTLIST k tip CDATA \"varsayilan\" no ID #IMPLIED>\n"
            "]>\n"
            "<r><f>&firma;</f><g>x &firma; y</g><h>a&parca;b</h><k no=\"k1\"/><k tip=\"acik\" no=\"k2\"/></r>";
        // CDATA beside text.
        d["cdata"] = "<r><v>a<![CDATA[<b>]]>c</v><w><![CDATA[x]]></w><x>1<![CDATA[]]>2<!--c-->3</x></r>";
        // Encodings.
        const std::string enc = "<r><a>\xC5\x9F\xC4\x9F\xC3\xBC</a><b x=\"\xC4\xB0\"/></r>";
        // The declaration itself is encoded too, so the reader must find the byte order from the
        // mark. The two entries differ only in that order.
        d["utf16le"] = Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + enc, false, true);
        d["utf16be"] = Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + enc, true, true);
        d["ascii"] = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r><a>abc &#351;</a></r>";
        d["latin1"] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xFE\xF0\xFD\xE9</a></r>";
        d["cp1254"] = "<?xml version=\"1.0\" encoding=\"windows-1254\"?><r><a>\x80 \xFE\xF0\xFD\x9F</a></r>";
        // Numbers, strings, attributes, language, ids.
        d["lib"] =
            "<r xml:lang=\"tr-TR\"><n>1</n><n>2.5</n><n>-3</n><n>x</n><n> 4 </n>"
            "<s a=\"1\" b=\" 2 \" xml:id=\"s1\">t</s><s xml:lang=\"en\" xml:id=\"s2\">u</s><e/></r>";
        // Axes.
        d["axes"] =
            "<?xml version=\"1.0\"?>\n<!--once-->\n<?first data?>\n"
            "<a i=\"1\"><b i=\"2\"><c i=\"3\">c1</c><d>d1<!--dc--></d></b><e j=\"4\"><f/>tx<?pi x?></e></a>\n"
            "<!--after-->";
        // Namespaces as a SOAP reply writes them.
        d["soap"] =
            "<?xml version=\"1.0\"?>\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<soap:Body><t:Yanit xmlns:t=\"urn:t\" t:kod=\"0\"><t:Sonuc>Tamam</t:Sonuc></t:Yanit></soap:Body>"
            "</soap:Envelope>";
        // A default namespace and no prefix. The rows that use it are among those where the
        // project's value deliberately differs from libxml2's.
        d["default-ns"] =
            "<Tessavo xmlns=\"urn:tessavo\"><Kullanici><Ad>Ali</Ad></Kullanici><Kullanici><Ad>Can</Ad></Kullanici></Tessavo>";
        // Two prefixes bound to one URI, to check whether names match by prefix as written or by
        // URI.
        d["two-prefixes"] = "<a xmlns:x=\"urn:u\" xmlns:y=\"urn:u\"><x:b>1</x:b><y:b>2</y:b></a>";
        return d;
    }();
    return docs;
}

// ---------------------------------------------------------------------------
// Rows

struct TRow {
    // A key into Documents().
    const char* Doc;
    const char* Expr;
    // The project's own value where it deliberately differs, and why.
    const char* Project = nullptr;
    // Set together with Project. Printed when a row with a stated value fails.
    const char* Why = nullptr;
};

// A row's index in this vector is both its case number in the reference input and its test
// parameter, so inserting a row renumbers the test names after it.
const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        // Whitespace-only text is kept.
        {"indented", "string(/Tessavo/Kullanici)"},
        {"indented", "normalize-space(/Tessavo/Kullanici)"},
        {"indented", "count(/Tessavo/Kullanici/node())"},
        {"indented", "/Tessavo/Kullanici/node()"},
        {"indented", "string(//Bos)"},
        {"indented", "count(//Bos/text())"},
        {"indented", "//text()"},
        {"indented", "count(//text()[normalize-space()=''])"},
        {"indented", "count(//Yok/node())"},
        {"indented", "string(/)"},
        {"indented", "/Tessavo/*[2]/*"},
        {"indented-latin5", "string(/Tessavo/Kullanici)"},
        {"indented-latin5", "normalize-space(/Tessavo/Kullanici)"},
        {"indented-latin5", "count(/Tessavo/Kullanici/node())"},
        {"indented-latin5", "string(//Bos)"},
        {"indented-latin5", "//Kullanici[Ad='Ay\xC5\x9F" "e']/KulID"},
        {"indented-latin5", "string-length(//Ad)"},
        // String functions by character.
        {"turkish", "string-length(//a)"},
        {"turkish", "string-length(//b)"},
        {"turkish", "substring(//a, 2, 3)"},
        {"turkish", "substring(//a, 0)"},
        {"turkish", "substring(//a, 1.5, 2.6)"},
        {"turkish", "substring(//a, 0 div 0, 3)"},
        {"turkish", "substring(//a, -42, 1 div 0)"},
        {"turkish", "substring(//a, 5)"},
        {"turkish", "substring(//d, 1, 1)"},
        {"turkish", "string-length(//d)"},
        {"turkish", "translate(//a, '\xC5\x9E\xC3\xBC', 'SU')"},
        {"turkish", "translate(//b, '\xC4\xB1\xC4\x9F' 'I', '\xC4\xB0')"},
        {"turkish", "translate(//b, 'I\xC4\x9E\xC4\xB1\xC4\x9F', 'i\xC4\x9F')"},
        {"turkish", "substring-before(//b, ' ')"},
        {"turkish", "substring-after(//b, '\xC4\x9E')"},
        {"turkish", "contains(//b, '\xC4\xB1\xC4\x9F')"},
        {"turkish", "starts-with(//a, '\xC5\x9E\xC3\xBC')"},
        {"turkish", "normalize-space(//c)"},
        {"turkish", "string-length(normalize-space(//c))"},
        {"turkish", "concat(//a, '-', //b, 1, true())"},
        {"turkish", "//*[string-length() = 5]"},
        {"turkish", "//a = '\xC5\x9E\xC3\xBCkr\xC3\xBC'"},
        // Character references in ISO-8859-9.
        {"latin5-refs", "string(/r/n)"},
        {"latin5-refs", "/r/n = '\xC5\x9F\xC4\x9F'"},
        {"latin5-refs", "/r/n = /r/m"},
        {"latin5-refs", "string(/r/o)"},
        {"latin5-refs", "string(/r/p/@a)"},
        {"latin5-refs", "string-length(/r/o)"},
        // An internal entity, replaced.
        {"dtd", "string(/r/f)"},
        {"dtd", "string(/r/g)"},
        {"dtd", "count(/r/g/node())"},
        {"dtd", "count(/r/h/node())"},
        {"dtd", "string(/r/h/i)"},
        {"dtd", "string(/r/h)"},
        {"dtd", "count(//k/@tip)"},
        {"dtd", "string(id('k2')/@tip)"},
        {"dtd", "count(id('k1 k2 k3'))"},
        // CDATA joined with the text beside it.
        {"cdata", "count(/r/v/node())"},
        {"cdata", "string(/r/v)"},
        {"cdata", "/r/v/text()"},
        {"cdata", "/r/w/node()"},
        {"cdata", "count(/r/x/text())"},
        {"cdata", "/r/x/text()"},
        // Encodings.
        {"utf16le", "string(/r/a)"},
        {"utf16le", "string-length(/r/a)"},
        {"utf16le", "string(//@x)"},
        {"utf16be", "string(/r/a)"},
        {"utf16be", "/r/b/@x"},
        {"ascii", "string(/r/a)"},
        {"latin1", "string(/r/a)"},
        {"latin1", "string-length(/r/a)"},
        {"cp1254", "string(/r/a)"},
        {"cp1254", "string-length(/r/a)"},
        // The function library.
        {"lib", "sum(//n[number(.) = number(.)])"},
        {"lib", "sum(//n)"},
        {"lib", "count(//n)"},
        {"lib", "floor(//n[2])"},
        {"lib", "ceiling(//n[2])"},
        {"lib", "round(//n[2])"},
        {"lib", "round(-2.5)"},
        {"lib", "round(-0.4)"},
        {"lib", "1 div round(-0.4)"},
        {"lib", "ceiling(-0.5)"},
        {"lib", "1 div ceiling(-0.5)"},
        {"lib", "floor(-0.5)"},
        {"lib", "round(1 div 0)"},
        {"lib", "number(//n[5])"},
        {"lib", "number(//n[4])"},
        {"lib", "number()"},
        {"lib", "number(true())"},
        {"lib", "boolean(//n)"},
        {"lib", "boolean(//nope)"},
        {"lib", "boolean('')"},
        {"lib", "boolean('false')"},
        {"lib", "boolean(0 div 0)"},
        {"lib", "not(-0)"},
        {"lib", "true() and false() or true()"},
        {"lib", "string(//s/@b)"},
        {"lib", "//s/@*"},
        {"lib", "name(//s/@*[last()])"},
        {"lib", "local-name(//s/@*[last()])"},
        {"lib", "namespace-uri(//s/@*[last()])"},
        {"lib", "name(/*)"},
        // lxml's context node is the root element, xmllint's and the
        // project's the document: the rows name their nodes.
        {"lib", "local-name(/*)"},
        {"lib", "name(//nope)"},
        {"lib", "count(//*[lang('tr')])"},
        {"lib", "count(//*[lang('TR')])"},
        {"lib", "count(//*[lang('en')])"},
        {"lib", "count(//n[lang('tr-tr')])"},
        {"lib", "count(//s/@a[lang('tr')])"},
        {"lib", "string(id('s2'))"},
        {"lib", "count(id('s1 s2 s1'))"},
        {"lib", "id('s2 s1')"},
        {"lib", "string(//n[last()])"},
        {"lib", "//n[position() = last() - 1]"},
        {"lib", "count(//n[position() mod 2 = 1])"},
        {"lib", "string(1)"},
        {"lib", "string(true())"},
        {"lib", "string()"},
        {"lib", "concat('a', 'b', 'c')"},
        {"lib", "nosuch()"},
        {"lib", "count(1)"},
        {"lib", "1/a"},
        {"lib", "//n["},
        {"lib", "sum('x')"},
        // Axes.
        {"axes", "//c/ancestor::*"},
        {"axes", "//c/ancestor::node()[1]"},
        {"axes", "//c/ancestor-or-self::*[2]"},
        {"axes", "//c/following::node()"},
        {"axes", "//c/following::*[1]"},
        {"axes", "//f/preceding::node()"},
        {"axes", "//f/preceding::*[1]"},
        {"axes", "//f/preceding::text()[last()]"},
        {"axes", "//e/preceding-sibling::*"},
        {"axes", "//b/following-sibling::node()"},
        {"axes", "//d/preceding-sibling::*[1]"},
        {"axes", "//a/descendant::node()"},
        {"axes", "//a/descendant-or-self::*[3]"},
        {"axes", "//f/parent::*"},
        {"axes", "//@i/parent::*"},
        {"axes", "//c/self::c"},
        {"axes", "//c/self::d"},
        {"axes", "//@*"},
        {"axes", "//b/@i/following::*"},
        {"axes", "//b/@i/preceding::node()"},
        {"axes", "//b/@i/ancestor::*"},
        {"axes", "//b/@i/following-sibling::node()"},
        {"axes", "count(//b/@i/child::node())"},
        {"axes", "/node()"},
        {"axes", "/comment()"},
        {"axes", "//processing-instruction()"},
        {"axes", "//processing-instruction('pi')"},
        {"axes", "count(//comment())"},
        {"axes", "/descendant::*[2]"},
        {"axes", "//*[3]"},
        {"axes", "(//*)[3]"},
        {"axes", "//d/.."},
        {"axes", "//d/../@i"},
        {"axes", "count(//*/namespace::*)"},
        {"axes", "name(/a/namespace::*[1])"},
        {"axes", "string(//e/text())"},
        {"axes", "string(//processing-instruction())"},
        {"axes", "name(//processing-instruction()[2])"},
        // Numbers as libxml2 writes them.
        {"lib", "0 div 0"},
        {"lib", "1 div 0"},
        {"lib", "-1 div 0"},
        {"lib", "-0"},
        {"lib", "string(-0)"},
        {"lib", "1 div -0"},
        {"lib", "1e20"},
        {"lib", "string(1e20)"},
        {"lib", "0.0000001234"},
        {"lib", "0.1 + 0.2"},
        {"lib", "1 div 3"},
        {"lib", "2 div 3"},
        {"lib", "123456789012"},
        {"lib", "2147483647"},
        {"lib", "2147483648"},
        {"lib", "-2147483648"},
        {"lib", "-2147483649"},
        {"lib", "1000000000"},
        {"lib", "1000000000.5"},
        {"lib", "999999999.9"},
        {"lib", "0.00001"},
        {"lib", "0.000001"},
        {"lib", "-0.00001234"},
        {"lib", "12345.6789"},
        {"lib", "1.5e300 * 1e10"},
        {"lib", "4.9e-324"},
        {"lib", "number(' 12 ')"},
        {"lib", "number('1e3')"},
        {"lib", "number('-')"},
        {"lib", "number('.')"},
        {"lib", "number('1.')"},
        {"lib", "number('.5')"},
        {"lib", "number('+1')"},
        {"lib", "number('0x10')"},
        {"lib", "number('1.23456789012345678901234567')"},
        {"lib", "number('00012.50')"},
        {"lib", "3 mod 2"},
        {"lib", "-3 mod 2"},
        {"lib", "3.5 mod -2"},
        {"lib", "5 mod 0"},
        {"lib", "-7 div 2"},
        {"lib", "- - 2"},
        {"lib", "1 - -1"},
        {"lib", "string(1.23 * 100)"},
        {"lib", "0.1 * 3"},
        // Comparisons, node sets among them.
        {"lib", "//n = 2.5"},
        {"lib", "//n != 1"},
        {"lib", "//n < 0"},
        {"lib", "//n > //n"},
        {"lib", "//n = //s/@a"},
        {"lib", "//n != //n"},
        {"lib", "//nope = 'a'"},
        {"lib", "//nope != 'a'"},
        {"lib", "count(//n[. > 1])"},
        {"lib", "true() = //n"},
        {"lib", "false() = //nope"},
        {"lib", "//n = true()"},
        {"lib", "'x' = //n"},
        {"lib", "2 > //n"},
        {"lib", "//n >= '4'"},
        {"lib", "//s/@b = 2"},
        {"lib", "//s/@b = ' 2 '"},
        {"lib", "'1' = 1.0"},
        {"lib", "'abc' < 'abd'"},
        {"lib", "true() > false()"},
        {"lib", "0 div 0 = 0 div 0"},
        {"lib", "0 div 0 != 0 div 0"},
        {"lib", "'' = false()"},
        {"lib", "//e = ''"},
        // Unions in document order.
        {"axes", "//c | //a | //b"},
        {"axes", "count(//b | //b)"},
        {"axes", "(//d | //c)[1]"},
        {"axes", "(//e | //@*)"},
        {"axes", "//f | //comment() | /processing-instruction()"},
        {"axes", "count(//* | //@* | //text())"},
        {"axes", "(//c | //e)[last()]"},
        // Predicates.
        {"lib", "//n[2]"},
        {"lib", "//n[last()]"},
        {"lib", "//n[position() > 1][1]"},
        {"lib", "//n[. > 1][2]"},
        {"lib", "(//n)[2]"},
        {"lib", "/r/n[3]/preceding-sibling::n[1]"},
        {"lib", "/r/n[3]/preceding-sibling::n[last()]"},
        {"lib", "//n[number(.) = number(.)]"},
        {"lib", "//n[true()][false()]"},
        {"lib", "//n[1.5]"},
        {"lib", "//n['x']"},
        {"lib", "//*[@a][1]"},
        {"lib", "//s[@xml:id = 's2']"},
        {"lib", "count(//n[1] | //n[2])"},
        // More of the library's corners.
        {"lib", "substring('12345', 2, 0 div 0)"},
        {"lib", "substring('12345', 1.5, 2.6)"},
        {"lib", "substring('12345', 0, 3)"},
        {"lib", "substring('12345', -1)"},
        {"lib", "translate('abc', 'abcabc', 'x')"},
        {"lib", "translate('a-b', '-', '')"},
        {"lib", "concat(1 div 3, '|', -0, '|', 1e21)"},
        {"lib", "sum(//nope)"},
        {"lib", "string-length('')"},
        {"lib", "normalize-space('  ')"},
        {"lib", "name(//n[1]/text())"},
        {"lib", "string(id(//s/@xml:id))"},
        {"lib", "count(id(//s/@xml:id))"},
        {"lib", "contains('abc', '')"},
        {"lib", "starts-with('', '')"},
        {"lib", "substring-after('abc', '')"},
        {"lib", "substring-before('abc', 'c')"},
        {"lib", "boolean(//n[. = 'x'])"},
        {"lib", "//n[. = 'x']/following-sibling::*[1]"},
        {"lib", "count(//s[@a = 1 and @b = 2])"},
        {"lib", "//s[@a != 1 or not(@b)]"},
        {"lib", "floor(-3.5) + ceiling(-3.5) + round(-3.5)"},
        {"lib", "number('  -12.5e1 ')"},
        {"lib", "2 * 3 mod 4 - -1"},
        {"lib", "8 div 2 div 2"},
        {"lib", "1 < 2 < 3"},
        {"lib", "3 > 2 > 1"},
        {"lib", "1 = 1 = 1"},
        // Prefixes as the reply declares them.
        {"soap", "count(//soap:Body)"},
        {"soap", "string(//soap:Body)"},
        {"soap", "name(//t:Sonuc)"},
        {"soap", "local-name(//t:Sonuc)"},
        {"soap", "namespace-uri(//t:Sonuc)"},
        {"soap", "//soap:*"},
        {"soap", "string(//t:Yanit/@t:kod)"},
        {"soap", "count(//*[local-name() = 'Body'])"},
        {"soap", "count(//@*)"},
        {"soap", "count(/soap:Envelope/namespace::*)"},
        // Where the project differs on purpose.
        {"default-ns", "count(//Kullanici)", "number 2",
         "names match as written: a default namespace does not stop //Kullanici (libxml2 needs a prefix bound to "
         "urn:tessavo)"},
        {"default-ns", "string(/Tessavo/Kullanici[2]/Ad)", "string Can",
         "names match as written, a default namespace left aside"},
        {"default-ns", "namespace-uri(/*)", nullptr, nullptr},
        {"default-ns", "count(//*[local-name() = 'Ad'])", nullptr, nullptr},
        {"two-prefixes", "count(//x:b)", "number 1",
         "a prefix matches as written: x:b is not y:b even where both prefixes stand for one URI"},
        {"two-prefixes", "count(//y:*)", "number 1", "a prefix matches as written"},
        {"soap", "count(//Body)"},
    };
    return rows;
}

// Well-formedness: documents libxml2 takes or not, with a note.
struct TWfRow {
    // Also builds the test name. A name containing "prefix" exempts the row from the xmllint check
    // below.
    const char* Name;
    // A std::string rather than a C string, so rows can hold an empty document or a control byte.
    std::string Doc;
};

const std::vector<TWfRow>& WfRows() {
    // No expected verdict is written here: each row's verdict comes from lxml. The notes only name
    // the case, and the first group happens to be refused and the second taken.
    static const std::vector<TWfRow> rows = {
        {"two root elements", "<a/><b/>"},
        {"a repeated attribute", "<a x='1' x='2'/>"},
        {"an undefined entity", "<a>&nope;</a>"},
        {"]]> in text", "<a>x]]>y</a>"},
        {"a control character", std::string("<a>\x01</a>")},
        {"text before the root", "x<a/>"},
        {"a byte that is not UTF-8", "<?xml version='1.0' encoding='UTF-8'?>\n<a>\xFE</a>"},
        {"-- inside a comment", "<a><!-- x -- y --></a>"},
        {"< in an attribute value", "<a x='<'/>"},
        {"a mismatched end tag", "<a>\r\n  <b>\r\n  </a>"},
        {"an unclosed element", "<a><b></b>"},
        {"no element", ""},
        {"blanks only", "  \n"},
        {"a reference to a zero character", "<a>&#0;</a>"},
        {"a reference to a surrogate", "<a>&#xD800;</a>"},
        {"U+FFFE written", "<a>\xEF\xBF\xBE</a>"},
        {"an overlong UTF-8 form", "<a>\xC0\xAF</a>"},
        {"a surrogate written as UTF-8", "<a>\xED\xA0\x80</a>"},
        {"a second XML declaration", "<?xml version='1.0'?><?xml version='1.0'?><a/>"},
        {"no blank between attributes", "<a b='1'c='2'/>"},
        {"a name starting with a digit", "<1a/>"},
        {"an attribute without a value", "<a b/>"},
        {"an unquoted attribute value", "<a b=1/>"},
        {"a lone &", "<a>x & y</a>"},
        {"an unbound prefix", "<r><p:a/></r>"},
        {"an empty prefixed namespace", "<r xmlns:p=''/>"},
        {"a repeated attribute through two prefixes", "<r xmlns:a='u' xmlns:b='u' a:x='1' b:x='2'/>"},
        {"a byte above ASCII in US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>"},
        {"an encoding nobody knows", "<?xml version='1.0' encoding='X-NONE'?><a/>"},
        {"text after the root", "<a/>x"},
        {"a DOCTYPE after the root", "<a/><!DOCTYPE a>"},
        {"a PI named xml", "<a><?xml x?></a>"},
        {"an entity that refers to itself", "<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>"},
        {"an entity with an unclosed element", "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a>"},
        // Well-formed ones.
        {"a byte-order mark and a declaration", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>"},
        {"comments and PIs around the root", "<!--c--><?p d?>\n<a/>\n<!--e-->\n"},
        {"an internal subset", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a b CDATA 'x'><!ENTITY e 'f'>]><a>&e;</a>"},
        {"an external subset named (never read)", "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>"},
        {"every reference", "<a b='&lt;&gt;&amp;&apos;&quot;&#x41;&#66;'>&lt;&#x1F600;</a>"},
        {"a long name in UTF-8", "<Kullan\xC4\xB1" "c\xC4\xB1 \xC3\xB6zellik='1'/>"},
        {"CR LF everywhere", "<a\r\n b='1'\r\n>\r\n</a\r\n>"},
        {"CDATA with markup", "<a><![CDATA[<b>&amp;]]></a>"},
        {"a default namespace and prefixes", "<a xmlns='u' xmlns:p='v'><p:b p:c='1'/></a>"},
        {"ISO-8859-9 letters", "<?xml version='1.0' encoding='ISO-8859-9'?><a\xFE b\xF0='\xDD'/>"},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// The project's values, in the form the reference script writes.

std::string Hex(const std::string& s) {
    // An empty string becomes "-" so that a field of the tab-separated lines is never empty. For
    // example "Ab" becomes "4162".
    if (s.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        // The high nibble first, so the hex reads in byte order.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& h) {
    if (h == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// A double exactly (the sign of zero too); every NaN alike, as XPath
// cannot tell them apart.
std::string Bits(double d) {
    // `%a` prints the double exactly in hexadecimal, keeping the sign of zero: 2.5 gives
    // "0x1.4p+1" and -0.0 gives "-0x0p+0".
    if (std::isnan(d)) return "nan";
    char bits[64];
    std::snprintf(bits, sizeof bits, "%a", d);
    return bits;
}

const TReplyDocument& DocumentFor(const std::string& name) {
    // Parsed documents are cached per name for the whole test binary, so a document used by many
    // rows is parsed once. `operator[]` first inserts an empty pointer, which is then filled.
    static std::map<std::string, std::unique_ptr<TReplyDocument>> parsed;
    auto& d = parsed[name];
    if (!d) d = std::make_unique<TReplyDocument>(Documents().at(name));
    return *d;
}

// Index of a node among the nodes the reference numbers (namespace
// declarations left out).
uint32_t ReferenceIndex(const TReplyTree& t, uint32_t i) {
    // Counts the nodes before `i` that are not namespace declarations. If node 2 is such a
    // declaration, node 3 gets index 2.
    uint32_t n = 0;
    for (uint32_t k = 0; k < i; ++k) n += t.Node(k).Kind != TTreeKind::Namespace;
    return n;
}

// Describes a node as `kind:index:name:value`, with name and value in hex and "-" where a kind has
// no name or index. The document node is always index 0.
std::string Describe(const TReplyTree& t, TNodeRef r) {
    const std::string name = XPathNodeName(t, r);
    const std::string value = XPathStringValue(t, r);
    // A namespace reference is not an index into the tree, so it is handled before RefIndex and
    // has no position.
    if (IsNamespaceRef(r)) return "namespace:-:" + Hex(name) + ":" + Hex(value);
    const uint32_t i = RefIndex(r);
    const std::string at = std::to_string(ReferenceIndex(t, i));
    switch (t.Node(i).Kind) {
        case TTreeKind::Document: return "document:0:-:" + Hex(value);
        case TTreeKind::Element: return "element:" + at + ":" + Hex(name) + ":" + Hex(value);
        case TTreeKind::Attribute: return "attribute:" + at + ":" + Hex(name) + ":" + Hex(value);
        case TTreeKind::Text: return "text:" + at + ":-:" + Hex(value);
        case TTreeKind::Comment: return "comment:" + at + ":-:" + Hex(value);
        case TTreeKind::PI: return "pi:" + at + ":" + Hex(name) + ":" + Hex(value);
        case TTreeKind::Namespace: return "namespace:-:" + Hex(name) + ":" + Hex(value);
    }
    return "?";
}

// Namespace nodes come in an order XPath leaves open: sorted to compare.
std::string SortNamespaces(const std::string& nodes) {
    std::vector<std::string> parts;
    std::stringstream in(nodes);
    std::string part;
    while (std::getline(in, part, '|')) parts.push_back(part);
    // A header alone means an empty set, and nothing is sorted.
    if (parts.size() < 2) return nodes;
    bool all = true;
    for (size_t k = 1; k < parts.size(); ++k) all = all && parts[k].rfind("namespace:", 0) == 0;
    if (all) std::sort(parts.begin() + 1, parts.end());
    std::string out = parts[0];
    for (size_t k = 1; k < parts.size(); ++k) out += "|" + parts[k];
    return out;
}

// Gives the project's value in the reference's line form. A document that is not well-formed gives
// "notwf", and a parse or evaluation error gives "error".
std::string ProjectValue(const TRow& row) {
    const TReplyDocument& doc = DocumentFor(row.Doc);
    if (!doc.WellFormed()) return "notwf";
    try {
        const TXPathExpression e(row.Expr);
        const TXPathValue v = e.Evaluate(doc.Tree());
        switch (v.Type) {
            case TXPathType::Boolean: return std::string("boolean ") + (v.Boolean ? "true" : "false");
            case TXPathType::String: return "string " + Hex(v.String);
            case TXPathType::Number: {
                // Both the XPath string form and the exact bits must match, so a value can't pass
                // on rounding in its printed form alone.
                return "number " + XPathNumberToString(v.Number) + " " + Bits(v.Number);
            }
            case TXPathType::NodeSet: {
                std::string s = "nodes " + std::to_string(v.Nodes.size());
                // The count is the full size, but at most the first 20 nodes are described.
                for (size_t k = 0; k < v.Nodes.size() && k < 20; ++k) s += "|" + Describe(doc.Tree(), v.Nodes[k]);
                return SortNamespaces(s);
            }
        }
    } catch (const EXPathError&) {
        return "error";
    }
    return "?";
}

// The reference's line in the form ProjectValue gives: a number's bits as
// this library prints them.
std::string Canonical(const std::string& reference) {
    // The reference's number line ends with its value text. That value is replaced by this
    // library's Bits of the parsed double, so the bits are compared in one printing, while the
    // reference's string form in the middle is kept.
    if (reference.rfind("number ", 0) == 0) {
        const size_t space = reference.rfind(' ');
        const double d = std::strtod(reference.c_str() + space + 1, nullptr);
        return reference.substr(0, space) + " " + Bits(d);
    }
    if (reference.rfind("nodes ", 0) == 0) return SortNamespaces(reference);
    return reference;
}

// A row's expected value stated by hand, in the canonical form.
std::string Stated(const char* project) {
    // Turns a hand-written value into the canonical form. "string Can" gets its text hex-encoded;
    // "number 2" gets the string form and the bits added. Any other form is compared as written.
    const std::string p = project;
    if (p.rfind("string ", 0) == 0) return "string " + Hex(p.substr(7));
    if (p.rfind("number ", 0) == 0) {
        const double d = std::strtod(p.c_str() + 7, nullptr);
        return "number " + XPathNumberToString(d) + " " + Bits(d);
    }
    return p;
}

// ---------------------------------------------------------------------------
// Running the references once for all rows.

std::string SourceDir() {
    // The directory of this source file taken from `__FILE__`, so the script is found beside it.
    // Without a '/', `rfind` gives npos and the whole string is returned.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/'));
}

// Runs a command with the given standard input; its standard output.
std::string RunWithInput(const std::vector<std::string>& argv, const std::string& input, int* status) {
    // The trailing XXXXXX is required by mkstemp, which replaces it in place with a unique name.
    char inPath[] = "/tmp/tessavo-xpathref-in-XXXXXX";
    char outPath[] = "/tmp/tessavo-xpathref-out-XXXXXX";
    const int in = mkstemp(inPath), out = mkstemp(outPath);
    // On failure the result is empty, which the callers report as the reference giving no value.
    if (in < 0 || out < 0) return {};
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    // The write left the offset at the end. The child shares this descriptor, so without rewinding
    // it would read nothing.
    lseek(in, 0, SEEK_SET);
    const pid_t pid = fork();
    // In the child, the input file becomes standard input and the output file standard output.
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        // What the reference says of an error is not the test's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No proxy, no network: the references read only what they are given.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY"})
            unsetenv(v);
        // execv does no PATH search, so the commands are named by absolute path. If exec fails,
        // the child exits with 127.
        execv(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal reports -1.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Read only after waitpid, so the child has finished writing.
    std::ifstream f(outPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    close(in);
    close(out);
    unlink(inPath);
    unlink(outPath);
    return ss.str();
}

// Case number -> the reference's value.
std::map<int, std::string> RunLxml(const std::string& input) {
    // The script's exit status is not checked. Only the lines it wrote count.
    int status = -1;
    const std::string out =
        RunWithInput({"/usr/bin/python3", SourceDir() + "/reference/lxml_values.py"}, input, &status);
    std::map<int, std::string> values;
    std::stringstream lines(out);
    std::string line;
    // Each line is `case number<TAB>value`. Lines without a tab are skipped, and later lines for
    // the same number overwrite earlier ones.
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        values[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
    return values;
}

const std::map<int, std::string>& XPathReference() {
    // One line per row: index, hex document and hex expression. Hex keeps tabs and newlines in the
    // data from breaking the line format. Being static, the script runs once for all parameterized
    // rows.
    static const std::map<int, std::string> values = [] {
        std::string input;
        for (size_t k = 0; k < Rows().size(); ++k)
            input += std::to_string(k) + "\t" + Hex(Documents().at(Rows()[k].Doc)) + "\t" + Hex(Rows()[k].Expr) + "\n";
        return RunLxml(input);
    }();
    return values;
}

const std::map<int, std::string>& WfReference() {
    static const std::map<int, std::string> values = [] {
        std::string input;
        for (size_t k = 0; k < WfRows().size(); ++k) {
            const std::string& d = WfRows()[k].Doc;
            // An empty document is sent as an empty field, not as the "-" that Hex would write.
            input += std::to_string(k) + "\t" + (d.empty() ? std::string() : Hex(d)) + "\n";
        }
        return RunLxml(input);
    }();
    return values;
}

// xmllint's verdict: 0 well-formed, else not.
int XmllintStatus(const std::string& doc) {
    // Writes the document to a temporary file, since xmllint is given a path, and runs it with no
    // output and no network. Gives the exit status, or -1 when the file can't be written or the
    // run ends abnormally.
    char path[] = "/tmp/tessavo-xmllint-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    if (write(fd, doc.data(), doc.size()) != static_cast<ssize_t>(doc.size())) return -1;
    close(fd);
    int status = -1;
    (void)RunWithInput({"/usr/bin/xmllint", "--noout", "--nonet", path}, "", &status);
    unlink(path);
    return status;
}

// The parameter is a row index into Rows().
class XPathAgainstLibxml2 : public testing::TestWithParam<size_t> {};

TEST_P(XPathAgainstLibxml2, SameValue) {
    const TRow& row = Rows()[GetParam()];
    SCOPED_TRACE(std::string(row.Doc) + ": " + row.Expr);
    const auto& reference = XPathReference();
    const auto it = reference.find(static_cast<int>(GetParam()));
    // No value means the script wrote no line for this index, for example when it could not run at
    // all.
    ASSERT_NE(it, reference.end()) << "lxml gave no value (is python3-lxml installed?)";
    const std::string project = ProjectValue(row);
    // A row with a stated value must match it and must still differ from libxml2's value. The
    // second check fails once both agree, and then the row no longer belongs among the
    // differences.
    if (row.Project != nullptr) {
        EXPECT_EQ(project, Stated(row.Project)) << row.Why;
        EXPECT_NE(Canonical(it->second), project) << "libxml2 agrees now: " << row.Why;
        return;
    }
    EXPECT_EQ(project, Canonical(it->second));
}

// Test names allow only letters, digits and underscores. The index prefix keeps names unique,
// since many rows share a document, so "indented-latin5" in row 12 gives "12_indented_latin5".
std::string RowName(const testing::TestParamInfo<size_t>& info) {
    const TRow& row = Rows()[info.param];
    std::string n = std::to_string(info.param) + "_" + row.Doc;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// `Rows()` is a function-local static, so it is built here on first use whatever the order of
// static initialization.
INSTANTIATE_TEST_SUITE_P(Rows, XPathAgainstLibxml2, testing::Range<size_t>(0, Rows().size()), RowName);

class WellFormedAgainstLibxml2 : public testing::TestWithParam<size_t> {};

TEST_P(WellFormedAgainstLibxml2, SameVerdict) {
    const TWfRow& row = WfRows()[GetParam()];
    SCOPED_TRACE(row.Name);
    const auto& reference = WfReference();
    const auto it = reference.find(static_cast<int>(GetParam()));
    ASSERT_NE(it, reference.end()) << "lxml gave no verdict";
    const TReplyDocument doc(row.Doc);
    // The reference writes "wf" for a well-formed document. Any other line counts as not
    // well-formed.
    const bool libxml2 = it->second == "wf";
    EXPECT_EQ(doc.WellFormed(), libxml2) << "lxml: " << it->second << "; project: " << NotWellFormedText(doc);
    // A refused document must carry a message and a 1-based line and column.
    if (!doc.WellFormed()) {
        EXPECT_FALSE(doc.ParseError().Empty());
        EXPECT_GE(doc.ErrorLine(), 1u);
        EXPECT_GE(doc.ErrorColumn(), 1u);
    }
    // xmllint reads namespaces as warnings only: it takes a reply with an
    // unbound or empty prefix that lxml (and the project) refuses.
    const bool namespaceOnly = std::string(row.Name).find("prefix") != std::string::npos;
    const int xmllint = XmllintStatus(row.Doc);
    // An empty document is not checked against xmllint, and neither is a row whose name marks it
    // as namespace-only.
    if (!namespaceOnly && !row.Doc.empty()) EXPECT_EQ(xmllint == 0, doc.WellFormed()) << "xmllint exit " << xmllint;
    // The formatted view tells the same first error (it is never handed a
    // zero byte, which ends the pane's text).
    if (row.Doc.find('\0') == std::string::npos) {
        const TFormattedXml f = FormatXml(row.Doc);
        EXPECT_EQ(f.Stop == TFormatStop::NotWellFormed, !doc.WellFormed());
        // Where both refuse, the formatted view must stop at the same byte offset, line and column
        // and give the same message.
        if (!doc.WellFormed() && f.Stop == TFormatStop::NotWellFormed) {
            EXPECT_EQ(f.StopOffset, doc.ErrorOffset());
            EXPECT_EQ(f.StopLine, doc.ErrorLine());
            EXPECT_EQ(f.StopColumn, doc.ErrorColumn());
            EXPECT_EQ(f.Message, doc.ParseError());
        }
    }
}

// Row names have spaces and punctuation, which become '_': row 0 gives "0_two_root_elements".
std::string WfRowName(const testing::TestParamInfo<size_t>& info) {
    std::string n = std::to_string(info.param) + "_" + WfRows()[info.param].Name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Rows, WellFormedAgainstLibxml2, testing::Range<size_t>(0, WfRows().size()), WfRowName);

}  // namespace
