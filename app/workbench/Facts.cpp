/*
 * Turns an exchange's record and outcome into the bottom bar's facts. FactsText builds the short
 * line and FactsToolTip the longer tooltip with timings and sizes. Durations and counts go through
 * Duration, GroupedCount and CountWithPossessive, which format numbers the Turkish way. A restored
 * outcome is handled by calling FactsText again on a copy with RestoredFromMs cleared, with the
 * send's date put in front. TFactsLabel keeps the whole text in FText and elides it to two lines
 * again on each SetFacts and resize, so the shown lines follow the label's width.
 */
#include "app/workbench/Facts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QStringList>
#include <QTextLayout>

#include "editor/view/Charset.h"
#include "history/Scrub.h"
#include "platform/http/IdHTTP.h"

namespace {

// The facts' texts are in a context of their own.
class Facts {
    // Gives the strings below their own translation context, so Facts::tr can be used from the
    // free functions.
    Q_DECLARE_TR_FUNCTIONS(Facts)
};

// Negative times give a dash. Under 10 ms one decimal is kept, under a second none, and from a
// second on it is seconds with one decimal, using the Turkish decimal comma: 4.56 gives "4,6 ms",
// 250 gives "250 ms" and 1234 gives "1,2 s".
QString Duration(double ms) {
    const QLocale tr(QLocale::Turkish);
    if (ms < 0) return QStringLiteral("–");
    if (ms < 1000) return Facts::tr("%1 ms").arg(tr.toString(ms, 'f', ms < 10 ? 1 : 0));
    return Facts::tr("%1 s").arg(tr.toString(ms / 1000, 'f', 1));
}

// A failure on one line: its line breaks as spaces.
QString ShortText(const ByteString& message) {
    // simplified() turns every run of whitespace, line breaks included, into one space and trims
    // both ends, so a multi-line failure fits the single facts line.
    QString text = BytesToPaneText(message).simplified();
    return text;
}

}  // namespace

// The Turkish locale groups digits with '.', so 65618 becomes "65.618".
QString GroupedCount(uint64_t n) { return QLocale(QLocale::Turkish).toString(static_cast<qulonglong>(n)); }

// Picks the ending by the lowest non-zero digit position of n. 65618 has units digit 8 and takes
// kUnits[8]. 250 has units 0 and tens 5, so it takes kTens[5]. 300 falls to the hundreds branch.
// 1000 takes kScales[1], because one group of three zeros is stripped before 1 remains.
QString CountWithPossessive(uint64_t n) {
    // The ending follows the last word the number is read with: its last
    // vowel, and an 's' after a vowel.
    static const char* const kUnits[] = {"", "i", "si", "\xC3\xBC", "\xC3\xBC", "i", "s\xC4\xB1", "si", "i", "u"};
    // Each table is indexed by the digit itself, so index 0 is never reached: a zero digit moves
    // the choice to the next branch.
    static const char* const kTens[] = {"", "u", "si", "u", "\xC4\xB1", "si", "\xC4\xB1", "i", "i", "\xC4\xB1"};
    // bin, milyon, milyar, trilyon, katrilyon, kentilyon
    static const char* const kScales[] = {"", "i", "u", "\xC4\xB1", "u", "u", "u"};
    // Only n == 0 keeps this default, since any other n has a non-zero digit somewhere and takes
    // one of the branches below.
    const char* ending = "\xC4\xB1";  // sıfır
    if (n % 10 != 0) {
        ending = kUnits[n % 10];
    } else if (n / 10 % 10 != 0) {
        ending = kTens[n / 10 % 10];
    } else if (n / 100 % 10 != 0) {
        ending = "\xC3\xBC";  // yüz
    } else if (n != 0) {
        int scale = 0;
        // Counts whole groups of three trailing zeros. n is non-zero here, so the loop ends. A
        // uint64_t reaches at most 10^18, which gives scale 6, the last index of kScales.
        for (uint64_t m = n; m % 1000 == 0; m /= 1000) ++scale;
        ending = kScales[scale];
    }
    // The ending follows the grouped digits after an apostrophe, for example "1.000'" plus the
    // kScales[1] ending.
    return GroupedCount(n) + QLatin1Char('\'') + QString::fromUtf8(ending);
}

QString FactsText(const TIdExchangeRecord& record, const TSendOutcome& outcome) {
    // A restored outcome first builds its ordinary text from a copy with RestoredFromMs set to 0.
    // Without clearing it, the inner call would take this branch again and never return.
    if (outcome.RestoredFromMs > 0) {
        TSendOutcome sent = outcome;
        sent.RestoredFromMs = 0;
        const QString when =
            QDateTime::fromMSecsSinceEpoch(outcome.RestoredFromMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (outcome.ReplyMasked)
            return Facts::tr("Geçmişten (%1) · yanıttaki parola gizlendi · %2").arg(when, FactsText(record, sent));
        return Facts::tr("Geçmişten (%1) · %2").arg(when, FactsText(record, sent));
    }
    // Only Succeeded falls through to the detailed line below. None gives an empty string, and the
    // other kinds return a short text with the elapsed time.
    switch (outcome.Kind) {
    case TSendOutcome::None:
        return QString();
    case TSendOutcome::Running:
        return Facts::tr("Gönderiliyor… %1").arg(Duration(outcome.TotalMs));
    case TSendOutcome::Cancelled:
        return Facts::tr("İptal edildi · %1").arg(Duration(outcome.TotalMs));
    case TSendOutcome::Failed:
        return Facts::tr("Başarısız: %1 · %2").arg(ShortText(outcome.Message), Duration(outcome.TotalMs));
    case TSendOutcome::Succeeded:
        break;
    }
    // The base line is the status line, then the total time, then the bytes received, for example
    // "HTTP/1.1 200 OK · 120 ms · 65.618 bayt alındı".
    QString text = Facts::tr("%1 · %2 · %3 bayt alındı")
                       .arg(BytesToPaneText(record.StatusLine), Duration(outcome.TotalMs), GroupedCount(record.BytesReceived));
    if (record.Inflated)
        text += Facts::tr(" · açılınca %1 bayt (%2)").arg(GroupedCount(record.InflatedBytes), BytesToPaneText(record.Container));
    // The pane ends at the reply's first zero byte: never taken for the whole.
    if (outcome.Shown.Cut)
        text += Facts::tr(" · NUL: %1 baytın %2 gösteriliyor")
                    .arg(GroupedCount(outcome.Shown.ReplyBytes), CountWithPossessive(outcome.Shown.ShownBytes));
    // Noted both here and in the tooltip, so a reply cut short by the server closing is visible
    // without opening the tooltip.
    if (record.ClosedWithoutNotify) text += Facts::tr(" · TLS kapanış bildirimi yok");
    return text;
}

QString FactsToolTip(const TIdExchangeRecord& record, const ByteString& endpoint, const TSendOutcome& outcome) {
    QStringList lines;
    // The record's own URL is preferred. Before any exchange has a URL, the endpoint passed in is
    // shown instead.
    lines << Facts::tr("Adres: %1").arg(BytesToPaneText(record.Url.empty() ? endpoint : record.Url));
    // With nothing sent yet, the tooltip is just the address line.
    if (outcome.Kind == TSendOutcome::None) return lines.front();
    if (outcome.RestoredFromMs > 0) {
        lines << Facts::tr("Geçmişten geri yüklendi (%1 tarihli gönderim); yeniden kaydedilmedi")
                     .arg(QDateTime::fromMSecsSinceEpoch(outcome.RestoredFromMs)
                              .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        if (outcome.PasswordFromSettings) lines << Facts::tr("Parola geçmişte saklanmaz: istekteki parola ayarlardan alındı");
        if (outcome.ReplyMasked)
            lines << Facts::tr("Yanıt alındığı gibi değil: içindeki parola geçmişe yazılırken %1 ile değiştirildi")
                         .arg(QString::fromLatin1(kPasswordMarker));
    }
    // The full message is kept here, line breaks included, unlike the one-line ShortText in the
    // facts line.
    if (outcome.Kind == TSendOutcome::Failed) lines << Facts::tr("Hata: %1").arg(BytesToPaneText(outcome.Message));
    if (!record.StatusLine.empty()) lines << Facts::tr("Durum satırı: %1").arg(BytesToPaneText(record.StatusLine));
    // A running Send has no phase timings yet, so the tooltip stops at the elapsed time.
    if (outcome.Kind == TSendOutcome::Running) {
        lines << Facts::tr("Geçen süre: %1").arg(Duration(outcome.TotalMs));
        return lines.join(QLatin1Char('\n'));
    }
    // The indented lines split the total into connect, first byte, body, optional inflate and
    // showing.
    lines << Facts::tr("Tıklamadan gösterime: %1").arg(Duration(outcome.TotalMs));
    lines << Facts::tr("  bağlantı: %1").arg(Duration(record.ConnectMs));
    lines << Facts::tr("  ilk bayt: %1").arg(Duration(record.FirstByteMs));
    lines << Facts::tr("  gövde: %1").arg(Duration(record.BodyMs));
    if (record.Inflated) lines << Facts::tr("  açma: %1").arg(Duration(record.InflateMs));
    lines << Facts::tr("  gösterme: %1").arg(Duration(outcome.ShowMs));
    if (record.ClosedWithoutNotify)
        lines << Facts::tr("Sunucu TLS bağlantısını kapanış bildirimi (close_notify) göndermeden kapattı");
    lines << Facts::tr("Alınan: %1 bayt (gövde %2 bayt)").arg(GroupedCount(record.BytesReceived), GroupedCount(record.BodyBytes));
    if (record.Inflated && outcome.Kind == TSendOutcome::Succeeded)
        lines << Facts::tr("Açılınca: %1 bayt (%2)").arg(GroupedCount(record.InflatedBytes), BytesToPaneText(record.Container));
    // ShownBytes + 1 is the 1-based place of the zero byte: if 412 bytes are shown, byte 413 is
    // the NUL.
    if (outcome.Kind == TSendOutcome::Succeeded && outcome.Shown.Cut)
        lines << Facts::tr("Yanıtın %1. baytı sıfır (NUL): Gelen Data yanıtın %2 baytından yalnızca ilk %3 baytını "
                    "gösteriyor; XPath, denetimler ve Ctrl+S yanıtın tamamını kullanır")
                     .arg(GroupedCount(outcome.Shown.ShownBytes + 1), GroupedCount(outcome.Shown.ReplyBytes),
                          GroupedCount(outcome.Shown.ShownBytes));
    return lines.join(QLatin1Char('\n'));
}

// A zero or negative width or line count gives an empty string, so a label not yet laid out shows
// nothing.
QString ElideToLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0 || lines <= 0) return QString();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    int at = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (i == lines - 1) {
            const QFontMetrics metrics(font);
            out << metrics.elidedText(text.mid(at), Qt::ElideRight, width);
            at = text.size();
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
        at = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

TFactsLabel::TFactsLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Plain text keeps reply bytes such as '<' from being read as markup.
    setTextFormat(Qt::PlainText);
    // Wrapping is done by ElideToLines, which puts its own line breaks in. The label's wrapping
    // would lay the text out a second time.
    setWordWrap(false);
}

// The accessible name gets the whole text, not the elided one, and the description gets the
// tooltip.
void TFactsLabel::SetFacts(const QString& text, const QString& toolTip) {
    FText = text;
    setToolTip(toolTip);
    setAccessibleName(text);
    setAccessibleDescription(toolTip);
    Relayout();
}

void TFactsLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // The base handler runs first. Clicked fires only for the left button and only when it has
    // been set.
    if (event->button() == Qt::LeftButton && Clicked) Clicked();
}

void TFactsLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Relayout();
}

// Elides the whole text afresh to the current width and font, at most two lines.
void TFactsLabel::Relayout() { setText(ElideToLines(FText, font(), width(), 2)); }
