// The panes' XML colouring as painted: each kind in its colour where its
// bytes stand, on a light and a dark palette; off at start; the selection
// and edits as without; a far place guessed first, then painted exact.
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "editor/view/Memo.h"
#include "editor/text/XmlColours.h"

namespace {

// Derives the expected colour of one kind from the palette's Base and Text as bytes, indexing
// XmlKindColours by the kind's integer value, so every check follows the palette in use rather
// than fixed colours.
QColor Kind(const QPalette& pal, TXmlKind kind) {
    const QColor b = pal.color(QPalette::Base), t = pal.color(QPalette::Text);
    const auto c = XmlKindColours({uint8_t(b.red()), uint8_t(b.green()), uint8_t(b.blue())},
                                  {uint8_t(t.red()), uint8_t(t.green()), uint8_t(t.blue())});
    const TXmlRgb k = c[static_cast<int>(kind)];
    return QColor(k.R, k.G, k.B);
}

// Window and WindowText get the same pair as Base and Text, so the frame around the viewport
// matches the text area.
QPalette Palette(QColor base, QColor text) {
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::WindowText, text);
    return p;
}

// Pixels within tolerance of c in r.
int CountNear(const QImage& img, const QRect& r, const QColor& c, int tolerance = 24) {
    // Closeness is the sum of the three channel differences, with the rectangle clamped to the
    // image. With the tolerance of 24, a pixel off by 10, 10 and 4 counts, but one off by 10, 10
    // and 5 does not; anti-aliased glyph edges blend colours, so the tests look for counts above
    // small thresholds.
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}

class MemoColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont f = memo.font();
        f.setPointSize(20);  // stems a few pixels wide: their colour shows unblended
        memo.setFont(f);
        memo.resize(900, 160);
        memo.show();
        // Grabs are only meaningful once the window is exposed and painted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    }
    // The viewport's rectangle of bytes [a, b) on the first shown line.
    QRect Place(size_t a, size_t b) {
        const int h = QFontMetrics(memo.viewport()->font()).height();
        const int x0 = 3 + static_cast<int>(memo.XOf(a) - memo.HorizontalOffset());
        const int x1 = 3 + static_cast<int>(memo.XOf(b) - memo.HorizontalOffset());
        // The width is at least 1, so an empty range still gives a rectangle. The height is one
        // font line, so only the first shown line is covered.
        return QRect(x0, 1, std::max(1, x1 - x0), h);
    }
    // grab renders the viewport at the moment of the call, so each shot shows whatever was set
    // just before it.
    QImage Shot() { return memo.viewport()->grab().toImage(); }
    TMemo memo;
};

// The offsets below are byte offsets into this line. For example, kValue {8, 11} is the quoted "7"
// with its quotes, and kComment {23, 35} runs from "<!--" to just past "-->".
const ByteString kLine = "<Ad kod=\"7\">ab &amp; cd<!-- not --></Ad>";
// Where its pieces are.
const size_t kName[] = {1, 3}, kAttr[] = {4, 7}, kValue[] = {8, 11}, kText[] = {12, 14}, kRef[] = {15, 20},
             kComment[] = {23, 35};

}  // namespace

TEST_F(MemoColourTest, OffAtStart) {
    memo.setPalette(Palette(Qt::white, Qt::black));
    memo.SetBytes(kLine);
    // Colouring starts off, so the element name is drawn in the plain Text colour and neither the
    // attribute value's colour nor the comment's colour appears anywhere on the line.
    EXPECT_FALSE(memo.XmlColouring());
    const QImage img = Shot();
    EXPECT_GT(CountNear(img, Place(kName[0], kName[1]), Qt::black), 0);
    EXPECT_EQ(CountNear(img, Place(0, kLine.size()), Kind(memo.palette(), TXmlKind::AttrValue)), 0);
    EXPECT_EQ(CountNear(img, Place(0, kLine.size()), Kind(memo.palette(), TXmlKind::Comment)), 0);
}

TEST_F(MemoColourTest, EachKindInItsColourOnLightAndDark) {
    // A light, a dark and a tinted light palette. The expected colours are derived again for each
    // one.
    const QPalette themes[] = {Palette(Qt::white, Qt::black), Palette(QColor(0x23, 0x26, 0x29), QColor(0xEF, 0xF0, 0xF1)),
                               Palette(QColor(0xFD, 0xF6, 0xE3), QColor(0x65, 0x7B, 0x83))};
    memo.SetBytes(kLine);
    memo.SetXmlColouring(true);
    for (const QPalette& pal : themes) {
        // Colouring is switched on once, before the loop; each palette change is followed by a
        // fresh shot, so each pass sees the repaint for that palette.
        memo.setPalette(pal);
        const QImage img = Shot();
        SCOPED_TRACE(pal.color(QPalette::Base).name().toStdString());
        const struct {
            const size_t* At;
            TXmlKind Kind;
        } places[] = {{kName, TXmlKind::ElementName}, {kAttr, TXmlKind::AttrName}, {kValue, TXmlKind::AttrValue},
                      {kText, TXmlKind::Text},        {kRef, TXmlKind::Reference},  {kComment, TXmlKind::Comment}};
        for (const auto& p : places) {
            const QColor want = Kind(pal, p.Kind);
            // More than 3 matching pixels are required, so a few blended edge pixels cannot pass
            // for the kind's colour.
            EXPECT_GT(CountNear(img, Place(p.At[0], p.At[1]), want), 3) << "kind " << int(p.Kind) << " " << want.name().toStdString();
            // And nowhere it does not belong.
            for (const auto& q : places)
                if (Kind(pal, q.Kind) != want) {
                    // Kinds that share want's colour on this palette are skipped, since they may
                    // show it rightly. The tight tolerance of 6 keeps blends of neighbouring
                    // colours from counting.
                    EXPECT_EQ(CountNear(img, Place(q.At[0], q.At[1]), want, 6), 0)
                        << "kind " << int(p.Kind) << " in the place of " << int(q.Kind);
                }
        }
    }
}

TEST_F(MemoColourTest, SelectionAndEditsAsWithout) {
    const QPalette pal = Palette(Qt::white, Qt::black);
    memo.setPalette(pal);
    memo.SetBytes(kLine);
    memo.SetXmlColouring(true);
    // With focus the Active colour group is painted, which is the group the selection check reads.
    memo.setFocus();
    memo.SetSelection(kValue[0], kValue[1]);
    QImage img = Shot();
    const QColor selected = pal.color(QPalette::Active, QPalette::HighlightedText);
    EXPECT_GT(CountNear(img, Place(kValue[0], kValue[1]), selected), 0);
    EXPECT_EQ(CountNear(img, Place(kValue[0], kValue[1]), Kind(pal, TXmlKind::AttrValue), 6), 0);
    EXPECT_GT(CountNear(img, Place(kName[0], kName[1]), Kind(pal, TXmlKind::ElementName)), 3);

    // An opened comment at the start colours what follows as comment.
    memo.SetSelection(0, 0);
    // Inserting 4 bytes at 0 moves every place right by 4, so the name now sits at bytes 5 to 7,
    // inside a comment that is never closed.
    memo.insertPlainText(QStringLiteral("<!--"));
    img = Shot();
    EXPECT_GT(CountNear(img, Place(4 + kName[0], 4 + kName[1]), Kind(pal, TXmlKind::Comment)), 3);
    EXPECT_EQ(CountNear(img, Place(4 + kName[0], 4 + kName[1]), Kind(pal, TXmlKind::ElementName), 6), 0);
    // One undo removes all 4 inserted bytes, so the colours and the bytes are back to kLine.
    memo.undo();
    img = Shot();
    EXPECT_GT(CountNear(img, Place(kName[0], kName[1]), Kind(pal, TXmlKind::ElementName)), 3);
    EXPECT_EQ(memo.Bytes(), kLine);
}

// A place far into a long line: guessed at once (here wrongly, inside a
// comment holding tags), then exact once the checkpoints reach it between
// events.
TEST_F(MemoColourTest, FarPlaceGuessedThenExact) {
    const QPalette pal = Palette(Qt::white, Qt::black);
    memo.setPalette(pal);
    // Repeated tags fill about 6 MiB inside one comment that opens near the start and closes at
    // the end.
    ByteString text = "<r><!--";
    while (text.size() < (6u << 20)) text += "<Ad>xxxxxxxx</Ad>";
    text += "--></r>";
    memo.SetBytes(text);
    memo.SetXmlColouring(true);
    // mid is the first "<Ad>" at or after the halfway point; its name is at mid+1 to mid+3.
    const size_t mid = text.find("<Ad>", text.size() / 2);
    memo.SetSelection(mid, mid);
    QImage img = Shot();
    EXPECT_TRUE(memo.XmlColoursGuessed());
    EXPECT_GT(CountNear(img, Place(mid + 1, mid + 3), Kind(pal, TXmlKind::ElementName)), 3);
    // qWait runs the event loop for up to 500 × 10 ms, giving the checkpoints time to advance
    // between events. The ASSERT below stops the test before any exact-colour check is made on a
    // guessed paint.
    for (int i = 0; i < 500 && memo.XmlColoursGuessed(); ++i) QTest::qWait(10);
    ASSERT_FALSE(memo.XmlColoursGuessed());
    img = Shot();
    EXPECT_GT(CountNear(img, Place(mid + 1, mid + 3), Kind(pal, TXmlKind::Comment)), 3);
    EXPECT_EQ(CountNear(img, Place(mid + 1, mid + 3), Kind(pal, TXmlKind::ElementName), 6), 0);
}

// The caret's tag and its partner on the marks' background; nothing in
// text, in a comment, or for a tag without a partner.
TEST_F(MemoColourTest, CaretTagAndItsPartnerMarked) {
    const QPalette pal = Palette(Qt::white, Qt::black);
    memo.setPalette(pal);
    const ByteString text = "<Ad kod=\"7\">ab<!-- <Ad> --></Ad><b>";
    memo.SetBytes(text);
    memo.SetXmlColouring(true);
    memo.SetTagMatching(true);
    const QColor base = pal.color(QPalette::Base), hi = pal.color(QPalette::Active, QPalette::Highlight);
    // The mark is two parts Base to one part Highlight, using integer division. For example, a
    // channel of 255 in Base and 0 in Highlight gives (510 + 0) / 3 = 170.
    const QColor mark((base.red() * 2 + hi.red()) / 3, (base.green() * 2 + hi.green()) / 3, (base.blue() * 2 + hi.blue()) / 3);
    // The "<Ad>" inside the comment is an opening tag, so this finds the real closing tag. start
    // covers the 12 bytes of the opening tag, and between covers the text and the comment.
    const size_t end = text.find("</Ad>");
    const QRect start = Place(0, 12), close = Place(end, end + 5), between = Place(12, end);
    auto shotAt = [&](size_t caret) {
        memo.SetSelection(caret, caret);
        return Shot();
    };
    // Whether the caret is in the opening tag (2) or in the closing tag (end + 3), both tags are
    // marked. More than 50 pixels means the marked background itself, not just glyph edges.
    for (size_t caret : {size_t(2), end + 3}) {
        const QImage img = shotAt(caret);
        EXPECT_GT(CountNear(img, start, mark, 6), 50) << caret;
        EXPECT_GT(CountNear(img, close, mark, 6), 50) << caret;
        EXPECT_EQ(CountNear(img, between, mark, 6), 0) << caret;
        const TXmlMatch& m = memo.CaretTagMatch();
        EXPECT_EQ(m.Result, TXmlMatchResult::Found);
    }
    // Here the caret is at 13 in the text "ab", at 18 inside the comment, and in "<b>", which has
    // no partner.
    for (size_t caret : {size_t(13), size_t(18), text.size() - 1}) {
        const QImage img = shotAt(caret);
        EXPECT_EQ(CountNear(img, Place(0, text.size()), mark, 6), 0) << caret;
    }
    memo.SetTagMatching(false);
    // With matching off, nothing is marked, even when the caret sits in a tag that has a partner.
    EXPECT_EQ(CountNear(shotAt(2), start, mark, 6), 0);
}
