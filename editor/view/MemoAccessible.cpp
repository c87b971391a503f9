/*
 * Gives screen readers the text, caret and selection of a TMemo through Qt's text and
 * editable-text interfaces. Once installed, Factory answers Qt for objects whose class name is
 * TMemo with a TMemoAccessible. Its queries read whichever document the memo currently shows. Its
 * actions go through the memo's SetSelection and insertPlainText, so they scroll and notify as
 * keyboard input does, and a read-only memo refuses them. Offsets are byte positions clamped to
 * int, each byte becomes one QChar, and the before and after queries are built on textAtOffset.
 */
#include "editor/view/MemoAccessible.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

#include "editor/view/Charset.h"
#include "editor/view/Memo.h"

namespace {

// Offsets are bytes: one byte is one character of the pane, a line break
// two (CR, LF).
class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    // The EditableText role together with the two interfaces returned by interface_cast is what
    // lets a screen reader treat the pane as an edit field.
    explicit TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // The static_cast holds because Factory builds this object only for widgets whose class name
    // is TMemo.
    TMemo* Memo() const { return static_cast<TMemo*>(widget()); }
    // Shown() is the document on screen, so while the memo shows another document, every query
    // here reads that one and not the memo's own.
    const TMemoDocument& Doc() const { return Memo()->Shown(); }

    // Qt finds the text interfaces only through this cast, since they are extra bases and not
    // QAccessibleInterface itself; other types fall to the widget's default.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Editable and readOnly are read from the memo at each query, so a setReadOnly call takes
    // effect without any event from here.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Memo()->isReadOnly();
        s.readOnly = Memo()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        // The Value role returns at most the first 1 << 20 (1 048 576) bytes; other roles are left
        // to the widget's defaults.
        if (t == QAccessible::Value) return text(0, std::min(characterCount(), 1 << 20));
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is at most one selection, numbered 0; any other index, or an empty selection,
        // reports 0 to 0.
        if (index != 0 || !Doc().HasSelection()) return;
        *start = Clamp(Doc().SelectionStart());
        *end = Clamp(Doc().SelectionEnd());
    }
    int selectionCount() const override { return Doc().HasSelection() ? 1 : 0; }
    // Adding a selection replaces the single one there is.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto the caret, so the caret does not move.
    void removeSelection(int) override { Memo()->SetSelection(Doc().Caret(), Doc().Caret()); }
    // Start becomes the anchor and end the caret; negative offsets are raised to 0, and the upper
    // bound is left to the document's Select.
    void setSelection(int, int start, int end) override {
        Memo()->SetSelection(static_cast<size_t>(std::max(0, start)), static_cast<size_t>(std::max(0, end)));
    }
    int cursorPosition() const override { return Clamp(Doc().Caret()); }
    // Setting the cursor collapses any selection at that position.
    void setCursorPosition(int position) override {
        const size_t p = static_cast<size_t>(std::max(0, position));
        Memo()->SetSelection(p, p);
    }
    // The range is clamped to [0, Length]; text(-5, 3) reads bytes 0 to 3, and an empty or
    // reversed range gives an empty string.
    QString text(int start, int end) const override {
        const size_t a = static_cast<size_t>(std::max(0, start));
        const size_t b = std::min(static_cast<size_t>(std::max(0, end)), Doc().Length());
        if (b <= a) return QString();
        const ByteString bytes = Doc().Text().Range(a, b - a);
        QString out;
        out.reserve(static_cast<qsizetype>(bytes.size()));
        // One character a byte, so offsets stay those of the bytes.
        for (char c : bytes) out += Latin5ToChar(static_cast<unsigned char>(c));
        return out;
    }
    // A document past INT_MAX bytes reports INT_MAX, and offsets beyond that cannot be addressed.
    int characterCount() const override { return Clamp(Doc().Length()); }
    // Rebuilds the screen geometry here: x is the byte's pixel position minus the horizontal
    // scroll plus 3, y is the line's distance from the first visible line times the line height
    // plus 1. The 3 and 1 equal MemoInternal's kLeftMargin and kTopMargin. The width is the font's
    // average character width, at least 1, not the glyph's.
    QRect characterRect(int offset) const override {
        TMemo* m = Memo();
        const size_t pos = std::min(static_cast<size_t>(std::max(0, offset)), Doc().Length());
        const size_t line = Doc().LineOf(pos);
        const QFontMetrics fm(m->viewport()->font());
        const int64_t x = m->XOf(pos) - m->HorizontalOffset() + 3;
        // Signed arithmetic makes a line above the view give a negative y instead of wrapping.
        const int64_t y = (static_cast<int64_t>(line) - static_cast<int64_t>(m->FirstVisibleLine())) * fm.height() + 1;
        const QPoint g = m->viewport()->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)));
        return QRect(g, QSize(std::max(1, fm.averageCharWidth()), fm.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        TMemo* m = Memo();
        // The global point is mapped into the viewport first, since PositionAt works in viewport
        // coordinates.
        return Clamp(m->PositionAt(m->viewport()->mapFromGlobal(point)));
    }
    // Scrolling is done by placing the caret at start, which collapses the selection;
    // SetSelection's EnsureCaretVisible brings it into view, and the end offset is ignored.
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    // Reports no formatting, as a one-character run at the offset.
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset + 1;
        return QString();
    }
    // Char gives one byte, so CRLF counts as two characters. Word scans back and forward over
    // letters, digits and underscore; in "ab cd", offset 2 (the space) yields "ab" (0 to 2),
    // because the backward scan takes the word that ends there. A byte with no word on either side
    // falls back to that byte alone. Line and the other boundaries give the whole line including
    // its break, the last line running to Length.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        const TMemoDocument& d = Doc();
        const size_t pos = std::min(static_cast<size_t>(std::max(0, offset)), d.Length());
        size_t a = pos, b = pos;
        switch (type) {
        case QAccessible::CharBoundary: b = std::min(d.Length(), pos + 1); break;
        case QAccessible::WordBoundary: {
            const TMemoBuffer& t = d.Text();
            auto word = [&](size_t i) {
                const QChar c = Latin5ToChar(static_cast<unsigned char>(t.At(i)));
                return c.isLetterOrNumber() || c == u'_';
            };
            while (a > 0 && word(a - 1)) --a;
            while (b < d.Length() && word(b)) ++b;
            if (a == b) b = std::min(d.Length(), pos + 1);
            break;
        }
        case QAccessible::NoBoundary:
            a = 0;
            b = d.Length();
            break;
        default: {
            const size_t line = d.LineOf(pos);
            a = d.LineStart(line);
            b = line + 1 < d.Lines().LineCount() ? d.LineStart(line + 1) : d.Length();
            break;
        }
        }
        *start = Clamp(a);
        *end = Clamp(b);
        // The clamped ends are returned through start and end, and text() reads the same range, so
        // the string and the reported offsets agree.
        return text(*start, *end);
    }
    // Finds the unit holding offset, then the unit holding the byte just before it: for Char at
    // offset 5 that is 4 to 5. A unit that starts at 0 has nothing before it, so the result is
    // empty at 0.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        int s = 0, e = 0;
        textAtOffset(offset, type, &s, &e);
        if (s <= 0) {
            *start = *end = 0;
            return QString();
        }
        return textAtOffset(s - 1, type, start, end);
    }
    // Takes the unit that begins where the unit holding offset ends; when that end reaches
    // characterCount, the result is empty at the end of the text.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        int s = 0, e = 0;
        textAtOffset(offset, type, &s, &e);
        if (e >= characterCount()) {
            *start = *end = characterCount();
            return QString();
        }
        return textAtOffset(e, type, start, end);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    // Insert and delete are replacements over an empty range or with empty text.
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        // A read-only memo returns here before EditAllowed, so it shows no read-only note and
        // emits no EditRefused for these requests.
        if (Memo()->isReadOnly()) return;
        Memo()->SetSelection(static_cast<size_t>(std::max(0, start)), static_cast<size_t>(std::max(0, end)));
        // insertPlainText replaces the range just selected, as one non-typing edit.
        Memo()->insertPlainText(text);
    }

private:
    // Qt's interfaces take int, so byte offsets above INT_MAX saturate at INT_MAX.
    static int Clamp(size_t v) { return static_cast<int>(std::min<size_t>(v, INT_MAX)); }
};

// Returns null for every other object, so Qt falls back to its other factories and its default
// interfaces.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("TMemo") && object && object->isWidgetType())
        return new TMemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

}  // namespace

// The static flag makes later calls no-ops, so Factory is installed only once however often this
// runs.
void InstallMemoAccessibleFactory() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(Factory);
}
