
#include <gtest/gtest.h>

#include "editor/view/Charset.h"
#include "editor/view/Memo.h"
#include "editor/text/MemoText.h"
#include "app/window/ShowReply.h"

TEST(Charset, EveryByteIsOneCharacterAndBack) {
    for (int b = 0; b < 256; ++b) {
        const QChar ch = Latin5ToChar(static_cast<unsigned char>(b));
        EXPECT_EQ(CharToLatin5(ch), b) << "byte " << b;
        for (int other = 0; other < b; ++other)
            ASSERT_NE(Latin5ToChar(static_cast<unsigned char>(other)), ch) << b << " and " << other;
    }
}

TEST(Charset, TurkishLettersTakeTheIcelandicPlaces) {
    const struct { unsigned char byte; char16_t ch; } cases[] = {
        {0xD0, u'Ğ'}, {0xDD, u'İ'}, {0xDE, u'Ş'}, {0xF0, u'ğ'}, {0xFD, u'ı'}, {0xFE, u'ş'},
        {0xC7, u'Ç'}, {0xD6, u'Ö'}, {0xFC, u'ü'}, {0xA0, 0x00A0},
    };
    for (const auto& c : cases) EXPECT_EQ(Latin5ToChar(c.byte), QChar(c.ch)) << int(c.byte);
}

TEST(Charset, CharactersOutsideLatin5BecomeQuestionMarks) {
    const QString typed = QString::fromUtf8("a\xC3\x90\xC3\xBE\xE2\x82\xAC\xF0\x9F\x98\x80z");  // a Ð þ € 😀 z
    EXPECT_EQ(PaneTextToBytes(typed), "a????z");
}

TEST(Charset, EveryLineBreakIsOneBreakBothWays) {
    // One rule: CR LF, a CR alone and a LF alone are each one break.
    EXPECT_EQ(PaneTextToBytes(QString::fromUtf16(u"a\nb\u2029c\u2028d\re\r\nf\n\rg")),
              "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n\r\ng");
    EXPECT_EQ(BytesToPaneText("a\r\nb\rc\nd\n\re"), QStringLiteral("a\nb\nc\nd\n\ne"));
    // So text of the pane's own bytes comes back as the same bytes.
    const ByteString pane = "<a>\r\n\r\n\xDE</a>\r\n";
    EXPECT_EQ(PaneTextToBytes(BytesToPaneText(pane)), pane);
}

TEST(Charset, EveryByteSurvivesARealPane) {
    ByteString all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') all += static_cast<char>(b);
    all += "\r\nnext line\r\n";
    TMemo pane;
    SetPaneBytes(pane, all);
    EXPECT_EQ(PaneBytes(pane), all);
}

TEST(Charset, TheEditorsWordBytesAreTheLettersAndDigitsOfLatin5) {
    // The Qt-free table the editor steps words by, against Qt's own classes.
    for (int b = 0; b < 256; ++b) {
        const QChar c = Latin5ToChar(static_cast<unsigned char>(b));
        EXPECT_EQ(IsWordByte(static_cast<unsigned char>(b)), c.isLetterOrNumber() || c == u'_') << "byte " << b;
    }
}
