// The password found in every form a document can write it: UTF-8 and
// ISO-8859-9 bytes, the XML entities, decimal and hex character references
// and any mix of them; libxml2 (xmllint) confirms that each form of the table
// stands for the password. Then the scrub's pieces: fed a byte at a time,
// or in any cut, it writes the same as fed whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "tests/history/HistoryTestSupport.h"
#include "tests/history/PasswordForms.h"
#include "history/Scrub.h"

namespace {

const std::string M = kPasswordMarker;
using namespace password_forms;

std::string Document(const std::string& text, bool utf8) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "UTF-8" : "ISO-8859-9") +
           "\"?>\n<Tessavo><Not>" + text + "</Not></Tessavo>\n";
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(ScrubForms, EveryFormStandsForThePasswordByLibxml2) {
    if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint is not installed";
    TempFolder tmp;
    for (const Form& f : Forms()) {
        const bool raw = std::string(f.name).rfind("raw ", 0) == 0;
        if (raw) {
            // Not XML text (a bare '&' and '<'): its bytes read by iconv.
            WriteWhole(tmp / "form.txt", f.text);
            EXPECT_EQ(Output(std::string("iconv -f ") + (f.utf8 ? "UTF-8" : "ISO-8859-9") + " -t UTF-8 " + (tmp / "form.txt")),
                      kSettingUtf8)
                << f.name;
            continue;
        }
        WriteWhole(tmp / "form.xml", Document(f.text, f.utf8));
        // xmllint writes the string in UTF-8, and a line break.
        EXPECT_EQ(Output("xmllint --xpath 'string(/Tessavo/Not)' " + (tmp / "form.xml")), kSettingUtf8 + "\n") << f.name;
    }
}

TEST(ScrubForms, EveryFormIsMaskedWhicheverEncodingTheSettingHas) {
    for (const std::string& setting : {kSettingUtf8, kSettingLatin5}) {
        for (const Form& f : Forms()) {
            const std::string doc = Document(f.text, f.utf8);
            EXPECT_EQ(MaskPassword(doc, setting), Document(M, f.utf8)) << f.name;
            // In an attribute, in a comment, in CDATA, twice in a row.
            EXPECT_EQ(MaskPassword("<a b=\"" + f.text + "\"/>", setting), "<a b=\"" + M + "\"/>") << f.name;
            EXPECT_EQ(MaskPassword("<!--" + f.text + "-->", setting), "<!--" + M + "-->") << f.name;
            EXPECT_EQ(MaskPassword("x" + f.text + f.text + "y", setting), "x" + M + M + "y") << f.name;
        }
        const std::string raw = setting;
        EXPECT_EQ(MaskPassword("<![CDATA[" + raw + "]]>", setting), "<![CDATA[" + M + "]]>");
    }
}

TEST(ScrubForms, WhatIsNotThePasswordStays) {
    const std::string p = kSettingUtf8;
    const std::string cut = Written([](size_t i, char32_t c) { return i + 1 < kChars.size() ? Utf8(c) : ""; });
    const std::string cases[] = {
        cut + "|",                                  // all but its last character
        Written([](size_t i, char32_t c) { return i == 1 ? std::string("I") : Utf8(c); }),      // a letter changed
        Written([](size_t i, char32_t c) { return i == 5 ? std::string("&#X26;") : Utf8(c); }),  // &#X is no reference
        Written([](size_t i, char32_t c) { return i == 5 ? std::string("&#38") : Utf8(c); }),    // nor without ';'
        Written([](size_t i, char32_t c) { return i == 5 ? std::string("&amp") : Utf8(c); }),
        Written([](size_t i, char32_t c) { return i == 5 ? std::string("&#xZ6;") : Utf8(c); }),
        Written([](size_t i, char32_t c) { return i == 5 ? std::string("&nbsp;") : Utf8(c); }),
        Written([](size_t i, char32_t c) { return i == 2 ? std::string("&#123;") : Utf8(c); }),  // another character
    };
    for (const std::string& c : cases) EXPECT_EQ(MaskPassword(c, p), c) << c;
    // Shorter than four bytes (in UTF-8): common text, left alone outside Parola.
    EXPECT_EQ(MaskPassword("abc &#97;bc", "abc"), "abc &#97;bc");
    // Counted in UTF-8, so the window (ISO-8859-9) and tessavo-post (UTF-8) agree:
    // two dotless i are four bytes.
    EXPECT_EQ(MaskPassword("\xFD\xFD", "\xFD\xFD"), M);
    EXPECT_EQ(MaskPassword("x\xFD\xFDy", "\xC4\xB1\xC4\xB1"), "x" + M + "y");
    EXPECT_EQ(MaskPassword("abcd", ""), "abcd");
}

TEST(ScrubForms, APasswordTheRequestCarriesIsFoundElsewhereToo) {
    // Typed into the request, not the setting: masked wherever it appears.
    const std::string doc = "<T><Parola>  \xDE" "ifre&amp;9 </Parola><Not>\xDE" "ifre&#38;9</Not><YeniParola>"
                            "<![CDATA[yeni<1]]></YeniParola><!-- yeni&lt;1 --><K Parola='abc'/>abc</T>";
    const std::string G = kMaskedValue;
    EXPECT_EQ(ScrubRequest(doc, "tuvek"), "<T><Parola>" + M + "</Parola><Not>" + G + "</Not><YeniParola>" + G +
                                              "</YeniParola><!-- " + G + " --><K Parola='" + M + "'/>abc</T>");
    // The setting's own value marks the place it is restored to, whatever the name.
    EXPECT_EQ(ScrubRequest("<YeniParola>tuvek</YeniParola><Not>tuvek1</Not>", "tuvek"),
              "<YeniParola>" + M + "</YeniParola><Not>" + M + "1</Not>");
    TSecretValues values;
    values.AddParolaTextsOf(doc);
    EXPECT_EQ(values.Values().size(), 2u) << "the blanks trimmed, the short one left out";
}

// The scrub in pieces: every cut gives the bytes the whole gives.
std::string InPieces(const std::string& text, const TSecretValues& secrets, const std::vector<size_t>& cuts) {
    std::string out;
    TScrubber s(secrets, true, [&](const char* p, size_t n) { out.append(p, n); });
    size_t at = 0;
    for (size_t cut : cuts) {
        s.Write(text.data() + at, cut - at);
        at = cut;
    }
    s.Write(text.data() + at, text.size() - at);
    s.Finish();
    return out;
}

TEST(ScrubForms, PiecesOfAnySizeGiveTheSameBytes) {
    TSecretValues secrets;
    secrets.AddPassword(kSettingLatin5);
    std::vector<std::string> texts;
    for (const Form& f : Forms()) texts.push_back("<a x=\"" + f.text + "\"><Parola>q<b/>r</Parola>" + f.text + "</a>");
    texts.push_back("<Parola x=\"1\" y<Islem>X</Islem><Parola>a<!-- <b> -->c</Parola>&#x");
    texts.push_back("<Parola>a<x>b</x></Oturum>" + kSettingUtf8.substr(0, 5));
    std::mt19937 random(11);
    for (const std::string& t : texts) {
        const std::string whole = Scrub(t, secrets, true);
        std::vector<size_t> each;
        for (size_t i = 1; i < t.size(); ++i) each.push_back(i);
        EXPECT_EQ(InPieces(t, secrets, each), whole) << t;
        for (int round = 0; round < 20; ++round) {
            std::vector<size_t> cuts;
            for (size_t i = 1; i < t.size(); ++i)
                if (random() % 5 == 0) cuts.push_back(i);
            EXPECT_EQ(InPieces(t, secrets, cuts), whole) << t;
        }
    }
}

// A large text with the password placed across the scrub's own piece
// borders, checked against a plain search and replace.
TEST(ScrubForms, ALargeTextIsMaskedAcrossEveryBorder) {
    const std::string password = "\xDE" "ifre-G\xDDzli";
    std::string text, expected;
    std::mt19937 random(5);
    const size_t borders[] = {65536 - 3, 2 * 65536 - 1, 3 * 65536, 5 * 65536 - 7};
    size_t next = 0;
    while (text.size() < 6 * 65536) {
        const bool place = next < 4 && text.size() >= borders[next] - 20 && text.size() < borders[next];
        if (place) {
            while (text.size() < borders[next] - password.size() / 2) {
                text += '0';
                expected += '0';
            }
            text += password;
            expected += M;
            ++next;
        } else {
            const char c = "0123456789 \r\n"[random() % 13];
            text += c;
            expected += c;
        }
    }
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(MaskPassword(text, password), expected);
}

}  // namespace
