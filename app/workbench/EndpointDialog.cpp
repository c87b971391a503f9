/*
 * Builds the dialog that picks the service endpoint from an editable list of recent ones, and
 * refuses any URL that CheckEndpoint rejects. The parser's message appears in a label that wraps
 * even inside long words. The same file picks the endpoint at start and keeps the recent list
 * ordered and bounded. accept checks the trimmed text first. Only a URL that passes is stored in
 * Chosen and closes the dialog; otherwise the message is shown and the dialog grows to fit it.
 */
#include "app/workbench/EndpointDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/main/WindowWords.h"
#include "app/workbench/DialogButtons.h"
#include "editor/view/Charset.h"
#include "exchange/Endpoint.h"

namespace {

// A plain-text message that wraps at word boundaries and, where a word (a
// long URL) is wider than the line, inside it: never wider than its room,
// never clipped.
class TWrappedMessage : public QLabel {
public:
    // The height-for-width policy makes layouts call heightForWidth, so the label's height follows
    // the width it is given rather than a fixed hint.
    explicit TWrappedMessage(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // The result is the laid-out text's height at the content width, plus the top and bottom
    // margins.
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return Layout(width - m.left() - m.right(), nullptr) + m.top() + m.bottom();
    }
    // Ten average characters wide and one line high. Wrapping anywhere lets the label shrink that
    // far without clipping.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 10, fontMetrics().height()}; }
    QSize sizeHint() const override {
        const int width = fontMetrics().averageCharWidth() * 40;
        return {width, heightForWidth(width)};
    }

protected:
    // Painting goes through the same Layout as heightForWidth, so the drawn lines match the height
    // the layout reserved.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        Layout(contentsRect().width(), &painter);
    }

private:
    // The text laid out in width; drawn when a painter is given. Its height.
    int Layout(int width, QPainter* painter) const {
        // A width below one is raised to one so that QTextLayout can still make lines.
        width = std::max(width, 1);
        // Each paragraph between '\n' characters gets its own layout, and y carries on from one
        // paragraph to the next.
        const QStringList paragraphs = text().split(QLatin1Char('\n'));
        const QFontMetricsF metrics(font());
        qreal y = 0;
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, font());
            QTextOption option;
            // Text wraps at word boundaries, and breaks inside a word only when that word alone is
            // wider than the line.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                // Each line adds one line spacing, so paragraphs of three lines and one line give
                // a height of four line spacings.
                y += metrics.lineSpacing();
            }
            layout.endLayout();
            if (painter) layout.draw(painter, contentsRect().topLeft());
        }
        // The height is rounded up so that a fractional last line is not cut off.
        return static_cast<int>(std::ceil(y));
    }
};


}  // namespace

TEndpointDialog::TEndpointDialog(QWidget* parent, const QStringList& history, const QString& current)
    : QDialog(parent) {
    setObjectName(QStringLiteral("endpointDialog"));
    setWindowTitle(tr("Adres"));
    auto* label = new QLabel(tr("Servis adresi (http://sunucu[:port]/yol):"), this);
    Url = new QComboBox(this);
    Url->setEditable(true);
    // Typed text is not added to the list's items when Enter is pressed.
    Url->setInsertPolicy(QComboBox::NoInsert);
    Url->addItems(history);
    Url->setCurrentText(current);
    Url->setMinimumContentsLength(40);
    label->setBuddy(Url);
    Problem = new TWrappedMessage(this);
    // The label stays hidden until a refused accept gives it a message.
    Problem->hide();
    auto* buttons = AcceptOrCancel(this, tr("Tamam"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Url);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

void TEndpointDialog::accept() {
    // Blanks are trimmed before checking, and the trimmed bytes are what Chosen receives.
    const ByteString url = TrimBlanks(PaneTextToBytes(Url->currentText()));
    try {
        CheckEndpoint(url);
    } catch (const Exception& e) {
        Problem->setText(WindowText(e.Words()));
        Problem->show();
        // The dialog grows to show the whole message.
        layout()->activate();
        // The layout is activated first so the total height includes the message that was just
        // shown. The dialog only grows here; it never shrinks.
        const int need = layout()->totalHeightForWidth(width());
        if (need > height()) resize(width(), need);
        return;
    }
    Chosen = url;
    QDialog::accept();
}

ByteString StartEndpoint(const QStringList& history) {
    ByteString env = EnvironmentEndpoint();
    // A set environment endpoint is returned without being checked.
    if (!env.empty()) return env;
    if (!history.isEmpty()) {
        // Only the front of the history, the most recently chosen endpoint, is tried.
        const ByteString last = PaneTextToBytes(history.front());
        try {
            CheckEndpoint(last);
            return last;
        } catch (const Exception&) {
            // a setting that no longer parses gives way to the built-in one
        }
    }
    return ByteString(BuiltInEndpoint());
}

QStringList WithEndpoint(QStringList history, const QString& url) {
    // Removing every copy first keeps url in the list only once. Ten entries plus a new url are
    // then cut back to ten, which drops the oldest.
    history.removeAll(url);
    history.prepend(url);
    while (history.size() > kEndpointHistory) history.removeLast();
    return history;
}
