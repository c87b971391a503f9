#include "app/workbench/ExchangeTools.h"

#include <QApplication>
#include <QDateTime>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTabWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "editor/view/Charset.h"
#include "exchange/Endpoint.h"
#include "app/main/ErrorBoxes.h"
#include "platform/http/IdCookieManager.h"
#include "platform/http/IdException.h"
#include "platform/http/IdHTTP.h"
#include "editor/view/Memo.h"
#include "app/window/ShowReply.h"
#include "exchange/PostXmlRequest.h"
#include "history/Scrub.h"
#include "app/main/WindowWords.h"

namespace {

// What the exchange dialog shows of a long request.
constexpr size_t kShownRequestBytes = 1024u * 1024u;

const char* const kEndpointsKey = "endpoints";
const char* const kFolderKey = "folder";

QString Bytes(uint64_t n) { return QLocale(QLocale::Turkish).toString(static_cast<qulonglong>(n)); }

QString Duration(double ms) {
    const QLocale tr(QLocale::Turkish);
    if (ms < 0) return QStringLiteral("–");
    if (ms < 1000) return TWorkbench::tr("%1 ms").arg(tr.toString(ms, 'f', ms < 10 ? 1 : 0));
    return TWorkbench::tr("%1 s").arg(tr.toString(ms / 1000, 'f', 1));
}

QString Text(const ByteString& bytes) { return BytesToPaneText(bytes); }

// A failure on one line: its line breaks as spaces.
QString ShortText(const ByteString& message) {
    QString text = Text(message).simplified();
    return text;
}

ByteString ShownBytes(const ByteString& bytes, size_t limit) {
    if (bytes.size() <= limit) return bytes;
    return bytes.substr(0, limit) + PaneTextToBytes(TWorkbench::tr("\n… (%1 bayt daha)").arg(Bytes(bytes.size() - limit)));
}

}  // namespace

// --- the facts

QString CountWithPossessive(uint64_t n) {
    // The ending follows the last word the number is read with: its last
    // vowel, and an 's' after a vowel.
    static const char* const kUnits[] = {"", "i", "si", "\xC3\xBC", "\xC3\xBC", "i", "s\xC4\xB1", "si", "i", "u"};
    static const char* const kTens[] = {"", "u", "si", "u", "\xC4\xB1", "si", "\xC4\xB1", "i", "i", "\xC4\xB1"};
    // bin, milyon, milyar, trilyon, katrilyon, kentilyon
    static const char* const kScales[] = {"", "i", "u", "\xC4\xB1", "u", "u", "u"};
    const char* ending = "\xC4\xB1";  // sıfır
    if (n % 10 != 0) {
        ending = kUnits[n % 10];
    } else if (n / 10 % 10 != 0) {
        ending = kTens[n / 10 % 10];
    } else if (n / 100 % 10 != 0) {
        ending = "\xC3\xBC";  // yüz
    } else if (n != 0) {
        int scale = 0;
        for (uint64_t m = n; m % 1000 == 0; m /= 1000) ++scale;
        ending = kScales[scale];
    }
    return Bytes(n) + QLatin1Char('\'') + QString::fromUtf8(ending);
}

QString FactsText(const TIdExchangeRecord& record, const TSendOutcome& outcome) {
    if (outcome.RestoredFromMs > 0) {
        TSendOutcome sent = outcome;
        sent.RestoredFromMs = 0;
        const QString when =
            QDateTime::fromMSecsSinceEpoch(outcome.RestoredFromMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (outcome.ReplyMasked)
            return TWorkbench::tr("Geçmişten (%1) · yanıttaki parola gizlendi · %2").arg(when, FactsText(record, sent));
        return TWorkbench::tr("Geçmişten (%1) · %2").arg(when, FactsText(record, sent));
    }
    switch (outcome.Kind) {
    case TSendOutcome::None:
        return QString();
    case TSendOutcome::Running:
        return TWorkbench::tr("Gönderiliyor… %1").arg(Duration(outcome.TotalMs));
    case TSendOutcome::Cancelled:
        return TWorkbench::tr("İptal edildi · %1").arg(Duration(outcome.TotalMs));
    case TSendOutcome::Failed:
        return TWorkbench::tr("Başarısız: %1 · %2").arg(ShortText(outcome.Message), Duration(outcome.TotalMs));
    case TSendOutcome::Succeeded:
        break;
    }
    QString text = TWorkbench::tr("%1 · %2 · %3 bayt alındı")
                       .arg(Text(record.StatusLine), Duration(outcome.TotalMs), Bytes(record.BytesReceived));
    if (record.Inflated)
        text += TWorkbench::tr(" · açılınca %1 bayt (%2)").arg(Bytes(record.InflatedBytes), Text(record.Container));
    // The pane ends at the reply's first zero byte: never taken for the whole.
    if (outcome.Shown.Cut)
        text += TWorkbench::tr(" · NUL: %1 baytın %2 gösteriliyor")
                    .arg(Bytes(outcome.Shown.ReplyBytes), CountWithPossessive(outcome.Shown.ShownBytes));
    if (record.ClosedWithoutNotify) text += TWorkbench::tr(" · TLS kapanış bildirimi yok");
    return text;
}

QString FactsToolTip(const TIdExchangeRecord& record, const ByteString& endpoint, const TSendOutcome& outcome) {
    QStringList lines;
    lines << TWorkbench::tr("Adres: %1").arg(Text(record.Url.empty() ? endpoint : record.Url));
    if (outcome.Kind == TSendOutcome::None) return lines.front();
    if (outcome.RestoredFromMs > 0) {
        lines << TWorkbench::tr("Geçmişten geri yüklendi (%1 tarihli gönderim); yeniden kaydedilmedi")
                     .arg(QDateTime::fromMSecsSinceEpoch(outcome.RestoredFromMs)
                              .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        if (outcome.PasswordFromSettings) lines << TWorkbench::tr("Parola geçmişte saklanmaz: istekteki parola ayarlardan alındı");
        if (outcome.ReplyMasked)
            lines << TWorkbench::tr("Yanıt alındığı gibi değil: içindeki parola geçmişe yazılırken %1 ile değiştirildi")
                         .arg(QString::fromLatin1(kPasswordMarker));
    }
    if (outcome.Kind == TSendOutcome::Failed) lines << TWorkbench::tr("Hata: %1").arg(Text(outcome.Message));
    if (!record.StatusLine.empty()) lines << TWorkbench::tr("Durum satırı: %1").arg(Text(record.StatusLine));
    if (outcome.Kind == TSendOutcome::Running) {
        lines << TWorkbench::tr("Geçen süre: %1").arg(Duration(outcome.TotalMs));
        return lines.join(QLatin1Char('\n'));
    }
    lines << TWorkbench::tr("Tıklamadan gösterime: %1").arg(Duration(outcome.TotalMs));
    lines << TWorkbench::tr("  bağlantı: %1").arg(Duration(record.ConnectMs));
    lines << TWorkbench::tr("  ilk bayt: %1").arg(Duration(record.FirstByteMs));
    lines << TWorkbench::tr("  gövde: %1").arg(Duration(record.BodyMs));
    if (record.Inflated) lines << TWorkbench::tr("  açma: %1").arg(Duration(record.InflateMs));
    lines << TWorkbench::tr("  gösterme: %1").arg(Duration(outcome.ShowMs));
    if (record.ClosedWithoutNotify)
        lines << TWorkbench::tr("Sunucu TLS bağlantısını kapanış bildirimi (close_notify) göndermeden kapattı");
    lines << TWorkbench::tr("Alınan: %1 bayt (gövde %2 bayt)").arg(Bytes(record.BytesReceived), Bytes(record.BodyBytes));
    if (record.Inflated && outcome.Kind == TSendOutcome::Succeeded)
        lines << TWorkbench::tr("Açılınca: %1 bayt (%2)").arg(Bytes(record.InflatedBytes), Text(record.Container));
    if (outcome.Kind == TSendOutcome::Succeeded && outcome.Shown.Cut)
        lines << TWorkbench::tr("Yanıtın %1. baytı sıfır (NUL): Gelen Data yanıtın %2 baytından yalnızca ilk %3 baytını "
                    "gösteriyor; XPath, denetimler ve Ctrl+S yanıtın tamamını kullanır")
                     .arg(Bytes(outcome.Shown.ShownBytes + 1), Bytes(outcome.Shown.ReplyBytes),
                          Bytes(outcome.Shown.ShownBytes));
    return lines.join(QLatin1Char('\n'));
}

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
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TFactsLabel::SetFacts(const QString& text, const QString& toolTip) {
    FText = text;
    setToolTip(toolTip);
    setAccessibleName(text);
    setAccessibleDescription(toolTip);
    Relayout();
}

void TFactsLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && Clicked) Clicked();
}

void TFactsLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Relayout();
}

void TFactsLabel::Relayout() { setText(ElideToLines(FText, font(), width(), 2)); }

// --- the exchange dialog

namespace {

TMemo* ReadOnlyText(QWidget* parent, const char* name) {
    auto* edit = new TMemo(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return edit;
}

void SetText(TMemo* edit, const QString& text) { SetPaneBytes(*edit, PaneTextToBytes(text)); }

QString CookieList(const TIdCookieManager* store) {
    if (!store || store->Cookies().empty()) return TExchangeDialog::tr("(çerez yok)");
    QStringList lines;
    for (const TIdCookie& c : store->Cookies()) {
        QString line = QStringLiteral("%1=%2; domain=%3; path=%4")
                           .arg(Text(c.Name), Text(c.Value), Text(c.Domain), Text(c.Path));
        if (c.Secure) line += QStringLiteral("; secure");
        if (c.HasExpiry) {
            char when[64];
            std::tm tm{};
            gmtime_r(&c.Expires, &tm);
            std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S GMT", &tm);
            line += QStringLiteral("; expires=") + QLatin1String(when);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TExchangeDialog::TExchangeDialog(QWidget* parent, TSendSession& session) : QDialog(parent), FSession(session) {
    setObjectName(QStringLiteral("exchangeDialog"));
    setWindowTitle(tr("Son alışveriş"));
    auto* tabs = new QTabWidget(this);
    Request = ReadOnlyText(tabs, "request");
    Replies = ReadOnlyText(tabs, "replies");
    auto* cookiePage = new QWidget(tabs);
    Cookies = ReadOnlyText(cookiePage, "cookies");
    ClearCookies = new QPushButton(tr("Çerezleri sil"), cookiePage);
    auto* cookieLayout = new QVBoxLayout(cookiePage);
    cookieLayout->addWidget(Cookies);
    cookieLayout->addWidget(ClearCookies, 0, Qt::AlignRight);
    tabs->addTab(Request, tr("Gönderilen istek"));
    tabs->addTab(Replies, tr("Gelen başlıklar"));
    tabs->addTab(cookiePage, tr("Çerezler"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(tr("Kapat"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    connect(ClearCookies, &QPushButton::clicked, this, [this] {
        FSession.Client().ClearCookies();
        Refresh();
    });
    resize(640, 420);
}

void TExchangeDialog::Refresh() {
    const TIdExchangeRecord& x = FSession.LastExchange();
    if (x.Request.empty()) {
        SetText(Request, tr("(henüz gönderilmedi)"));
    } else {
        ByteString text = ShownBytes(x.Request, kShownRequestBytes);
        if (!x.RequestSent) text = PaneTextToBytes(tr("(gönderilemedi)\n")) + text;
        SetPaneBytes(*Request, std::move(text));
    }
    if (x.ReplyHeads.empty()) SetText(Replies, tr("(yanıt gelmedi)"));
    else SetPaneBytes(*Replies, x.ReplyHeads);
    const TIdCookieManager* store = FSession.Client().CookieManager();
    SetText(Cookies, CookieList(store));
    ClearCookies->setEnabled(store && !store->Cookies().empty());
}

// --- the endpoint dialog

namespace {

// A plain-text message that wraps at word boundaries and, where a word (a
// long URL) is wider than the line, inside it: never wider than its room,
// never clipped.
class TWrappedMessage : public QLabel {
public:
    explicit TWrappedMessage(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return Layout(width - m.left() - m.right(), nullptr) + m.top() + m.bottom();
    }
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 10, fontMetrics().height()}; }
    QSize sizeHint() const override {
        const int width = fontMetrics().averageCharWidth() * 40;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        Layout(contentsRect().width(), &painter);
    }

private:
    // The text laid out in width; drawn when a painter is given. Its height.
    int Layout(int width, QPainter* painter) const {
        width = std::max(width, 1);
        const QStringList paragraphs = text().split(QLatin1Char('\n'));
        const QFontMetricsF metrics(font());
        qreal y = 0;
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                y += metrics.lineSpacing();
            }
            layout.endLayout();
            if (painter) layout.draw(painter, contentsRect().topLeft());
        }
        return static_cast<int>(std::ceil(y));
    }
};

// The accept and cancel buttons of the small dialogs.
QDialogButtonBox* AcceptOrCancel(QDialog* dialog, const QString& acceptText) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(acceptText);
    buttons->button(QDialogButtonBox::Cancel)->setText(TWorkbench::tr("Vazgeç"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

TEndpointDialog::TEndpointDialog(QWidget* parent, const QStringList& history, const QString& current)
    : QDialog(parent) {
    setObjectName(QStringLiteral("endpointDialog"));
    setWindowTitle(tr("Adres"));
    auto* label = new QLabel(tr("Servis adresi (http://sunucu[:port]/yol):"), this);
    Url = new QComboBox(this);
    Url->setEditable(true);
    Url->setInsertPolicy(QComboBox::NoInsert);
    Url->addItems(history);
    Url->setCurrentText(current);
    Url->setMinimumContentsLength(40);
    label->setBuddy(Url);
    Problem = new TWrappedMessage(this);
    Problem->hide();
    auto* buttons = AcceptOrCancel(this, tr("Tamam"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Url);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

void TEndpointDialog::accept() {
    const ByteString url = TrimBlanks(PaneTextToBytes(Url->currentText()));
    try {
        CheckEndpoint(url);
    } catch (const Exception& e) {
        Problem->setText(WindowText(e.Words()));
        Problem->show();
        // The dialog grows to show the whole message.
        layout()->activate();
        const int need = layout()->totalHeightForWidth(width());
        if (need > height()) resize(width(), need);
        return;
    }
    Chosen = url;
    QDialog::accept();
}

// --- go to a line

bool ParseLineColumn(const QString& text, size_t& line, size_t& column) {
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("\\s*[:, ]\\s*")));
    if (parts.isEmpty() || parts.size() > 2) return false;
    bool ok = false;
    const qulonglong l = parts[0].toULongLong(&ok);
    if (!ok || l == 0) return false;
    qulonglong c = 0;
    if (parts.size() == 2) {
        c = parts[1].toULongLong(&ok);
        if (!ok || c == 0) return false;
    }
    line = static_cast<size_t>(l);
    column = static_cast<size_t>(c);
    return true;
}

TGoToLineDialog::TGoToLineDialog(QWidget* parent, size_t lines) : QDialog(parent) {
    setObjectName(QStringLiteral("goToLineDialog"));
    setWindowTitle(tr("Satıra git"));
    auto* label = new QLabel(tr("Satır (1-%1), isterseniz :sütun:").arg(QLocale(QLocale::Turkish).toString(
                                 static_cast<qulonglong>(lines))),
                             this);
    Where = new QLineEdit(this);
    label->setBuddy(Where);
    Problem = new QLabel(this);
    Problem->setTextFormat(Qt::PlainText);
    Problem->hide();
    auto* buttons = AcceptOrCancel(this, tr("Git"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Where);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

void TGoToLineDialog::accept() {
    if (!ParseLineColumn(Where->text(), Line, Column)) {
        Problem->setText(tr("Bir satır numarası yazın, isterseniz iki nokta ve sütun: 12 ya da 12:5"));
        Problem->show();
        return;
    }
    QDialog::accept();
}

// --- settings and the endpoint

std::unique_ptr<QSettings> OpenUserSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessavo"),
                                       QStringLiteral("tessavo-xml-test"));
}

ByteString StartEndpoint(const QStringList& history) {
    ByteString env = EnvironmentEndpoint();
    if (!env.empty()) return env;
    if (!history.isEmpty()) {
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
    history.removeAll(url);
    history.prepend(url);
    while (history.size() > kEndpointHistory) history.removeLast();
    return history;
}

// --- the workbench

TWorkbench::TWorkbench(QWidget& window, TSendSession& session, TMemo& request, TMemo& reply, TFactsLabel& facts,
                       QLabel& caret)
    : QObject(&window),
      FWindow(window),
      FSession(session),
      FRequest(request),
      FReply(reply),
      FFacts(facts),
      FCaret(caret),
      FCaretPane(&request),
      FSettings(OpenUserSettings()) {
    FEndpoint = StartEndpoint(EndpointHistory());
    // The endpoint must be a URL the client takes (http://host[:port]/path):
    // better to fail at start than at the first Send.
    CheckEndpoint(FEndpoint);
    FTicker = new QTimer(this);
    FTicker->setInterval(100);
    connect(FTicker, &QTimer::timeout, this, [this] { ShowFacts(); });
    connect(&FSession, &TSendSession::Started, this, [this] {
        FHistoryNote.clear();
        ShowFacts();
        FTicker->start();
    });
    connect(&FSession, &TSendSession::Finished, this, [this] {
        FTicker->stop();
        ShowFacts();
        if (ExchangeDialog && ExchangeDialog->isVisible()) ExchangeDialog->Refresh();
    });
    ChooseFileName = [this](bool save, const QString& caption, const QString& folder) {
        return save ? QFileDialog::getSaveFileName(&FWindow, caption, folder)
                    : QFileDialog::getOpenFileName(&FWindow, caption, folder);
    };

    // The caret label follows the focused pane.
    for (TMemo* pane : {&FRequest, &FReply})
        connect(pane, &TMemo::CaretMoved, this, [this, pane](qint64, qint64) {
            if (pane == FCaretPane) ShowCaret();
        });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != &FRequest && now != &FReply) return;
        FCaretPane = now == &FRequest ? &FRequest : &FReply;
        ShowCaret();
    });
    ShowCaret();
    ShowFacts();
}

TWorkbench::~TWorkbench() {
    // Nothing application-wide may reach the workbench while it goes.
    disconnect(qApp, nullptr, this, nullptr);
}

ByteString TWorkbench::Endpoint() const {
    if (FEndpointChosen) return FEndpoint;
    ByteString env = EnvironmentEndpoint();
    return env.empty() ? FEndpoint : env;
}

QStringList TWorkbench::EndpointHistory() const { return FSettings->value(kEndpointsKey).toStringList(); }

void TWorkbench::UseEndpoint(const ByteString& url) {
    FEndpoint = url;
    FEndpointChosen = true;
    FSettings->setValue(kEndpointsKey, WithEndpoint(EndpointHistory(), Text(url)));
    FSettings->sync();
    // The facts of an earlier Send stay as they are: they name its own endpoint.
    if (FSession.Outcome().Kind == TSendOutcome::None) ShowFacts();
}

void TWorkbench::ShowFacts() {
    TSendOutcome outcome = FSession.Outcome();
    if (FSession.Running()) outcome.TotalMs = FSession.ElapsedMs();
    const TIdExchangeRecord& record = FSession.LastExchange();
    QString text = FactsText(record, outcome), tip = FactsToolTip(record, Endpoint(), outcome);
    if (!FHistoryNote.isEmpty()) {
        text += (text.isEmpty() ? QString() : TWorkbench::tr(" · ")) + QString(FHistoryNote).replace(QLatin1Char('\n'), TWorkbench::tr(" · "));
        tip += QLatin1Char('\n') + FHistoryNote;
    }
    // The checks' result ends the facts.
    const QString tail = !FSession.Running() && FactsTail ? FactsTail() : QString();
    if (!tail.isEmpty() && !text.isEmpty()) {
        text += QStringLiteral(" · ") + tail;
        tip += QStringLiteral("\n") + tail;
    }
    FFacts.SetFacts(text, tip);
}

void TWorkbench::SetHistoryNote(const QString& note) {
    FHistoryNote = note;
    ShowFacts();
}

// --- the caret and going to a line

void TWorkbench::ShowCaret() {
    const QLocale turkish(QLocale::Turkish);
    const QString text = tr("Satır %1, Sütun %2")
                             .arg(turkish.toString(static_cast<qulonglong>(FCaretPane->CaretLine() + 1)),
                                  turkish.toString(static_cast<qulonglong>(FCaretPane->CaretColumn() + 1)));
    FCaret.setText(text);
    FCaret.setAccessibleName(text);
}

void TWorkbench::GoToLine() {
    if (GoToLineDialog) {
        GoToLineDialog->raise();
        return;
    }
    TMemo* pane = FCaretPane;
    GoToLineDialog = new TGoToLineDialog(&FWindow, pane->Shown().Lines().LineCount());
    GoToLineDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(GoToLineDialog, &QDialog::accepted, this, [this, pane] {
        const TMemoDocument& d = pane->Shown();
        const size_t last = d.Lines().LineCount() - 1;
        const size_t line = std::min(GoToLineDialog->Line - 1, last);
        const size_t start = d.LineStart(line);
        const size_t end = d.LineEnd(line);
        const size_t column = GoToLineDialog->Column == 0 ? 0 : GoToLineDialog->Column - 1;
        const size_t pos = start + std::min(column, end - start);
        pane->SetSelection(pos, pos);
        pane->setFocus();
    });
    connect(GoToLineDialog, &QObject::destroyed, this, [this] { GoToLineDialog = nullptr; });
    GoToLineDialog->open();
}

// --- the exchange dialog

void TWorkbench::ShowExchange() {
    if (!ExchangeDialog) ExchangeDialog = new TExchangeDialog(&FWindow, FSession);
    ExchangeDialog->Refresh();
    ExchangeDialog->show();
    ExchangeDialog->raise();
    ExchangeDialog->activateWindow();
}

// --- files

QString TWorkbench::FileFor(bool save, const QString& caption) {
    const QString folder = FSettings->value(kFolderKey, QDir::homePath()).toString();
    const QString path = ChooseFileName ? ChooseFileName(save, caption, folder) : QString();
    if (!path.isEmpty()) {
        FSettings->setValue(kFolderKey, QFileInfo(path).absolutePath());
        FSettings->sync();
    }
    return path;
}

bool TWorkbench::WriteFile(const QString& path, const ByteString& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
        file.commit())
        return true;
    ShowMessageBox(ApplicationTitle(), tr("Dosya yazılamadı: %1\n%2").arg(QDir::toNativeSeparators(path), file.errorString()),
                   QMessageBox::Warning);
    return false;
}

void TWorkbench::SaveReply() {
    if (!FSession.HasReply()) {
        ShowMessageBox(ApplicationTitle(), tr("Kaydedilecek bir yanıt yok."), QMessageBox::Information);
        return;
    }
    const QString path = FileFor(true, tr("Yanıtı kaydet"));
    if (path.isEmpty()) return;
    ByteString text;
    try {
        text = FSession.Reply().Bytes();
    } catch (...) {
        HandleException(std::current_exception());
        return;
    }
    WriteFile(path, text);
}

void TWorkbench::SaveRequest() {
    const QString path = FileFor(true, tr("İsteği kaydet"));
    if (path.isEmpty()) return;
    if (WriteFile(path, PaneBytes(FRequest)) && RequestFileChanged) RequestFileChanged(path);
}

void TWorkbench::OpenRequest() {
    const QString path = FileFor(false, tr("İstek aç"));
    if (path.isEmpty()) return;
    QFile file(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(ApplicationTitle(), tr("Dosya okunamadı: %1\n%2").arg(shown, file.errorString()),
                       QMessageBox::Warning);
        return;
    }
    if (static_cast<uint64_t>(file.size()) > kRequestFileLimit) {
        ShowMessageBox(ApplicationTitle(),
                       tr("Dosya bölmeye sığmıyor: %1\n%2 bayt; en çok %3 bayt açılabilir.")
                           .arg(shown, Bytes(static_cast<uint64_t>(file.size())), Bytes(kRequestFileLimit)),
                       QMessageBox::Warning);
        return;
    }
    ByteString bytes;
    bytes.resize(static_cast<size_t>(file.size()));
    qint64 got = 0;
    while (got < static_cast<qint64>(bytes.size())) {
        const qint64 n = file.read(&bytes[static_cast<size_t>(got)], static_cast<qint64>(bytes.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    if (got != static_cast<qint64>(bytes.size()) || file.error() != QFileDevice::NoError) {
        ShowMessageBox(ApplicationTitle(), tr("Dosya okunamadı: %1\n%2").arg(shown, file.errorString()),
                       QMessageBox::Warning);
        return;
    }
    // The pane holds every line break as CR LF (the rule its typing, pasting
    // and replies follow), so a LF or CR file shows as lines; from here on the
    // pane's bytes are what is sent and saved.
    SetPaneBytes(FRequest, UniformLineBreaks(std::move(bytes)));
    if (RequestFileChanged) RequestFileChanged(path);
}

// --- the endpoint

void TWorkbench::ChooseEndpoint() {
    if (EndpointDialog) {
        EndpointDialog->raise();
        return;
    }
    QStringList history = EndpointHistory();
    const QString current = Text(Endpoint());
    if (!history.contains(current)) history.prepend(current);
    EndpointDialog = new TEndpointDialog(&FWindow, history, current);
    EndpointDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(EndpointDialog, &QDialog::accepted, this, [this] { UseEndpoint(EndpointDialog->Chosen); });
    connect(EndpointDialog, &QObject::destroyed, this, [this] { EndpointDialog = nullptr; });
    EndpointDialog->open();
}
