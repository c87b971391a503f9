#pragma once
// What the last exchange came to, in the bottom bar: the facts' line and
// the tooltip's longer text, and the label that shows them.

#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/window/SendSession.h"
#include "platform/streams/SysUtils.h"

struct TIdExchangeRecord;

// A count with its digits grouped as Turkish writes them (65.618).
QString GroupedCount(uint64_t n);

// A count with the Turkish possessive ending it takes when read out, after
// an apostrophe: 412'si, 65.618'i, 1.000'i, 0'ı (digits grouped with '.').
QString CountWithPossessive(uint64_t n);

// The facts' line for the bar and the tooltip's longer text.
QString FactsText(const TIdExchangeRecord& record, const TSendOutcome& outcome);
QString FactsToolTip(const TIdExchangeRecord& record, const ByteString& endpoint, const TSendOutcome& outcome);

// text laid out in width on at most `lines` lines, the last one elided.
QString ElideToLines(const QString& text, const QFont& font, int width, int lines);

// The facts: two lines at most, elided; the whole text in the tooltip and
// the accessible description.
class TFactsLabel : public QLabel {
public:
    explicit TFactsLabel(QWidget* parent);
    void SetFacts(const QString& text, const QString& toolTip);
    const QString& FullText() const noexcept { return FText; }
    // A click on the facts.
    std::function<void()> Clicked;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Relayout();
    QString FText;
};
