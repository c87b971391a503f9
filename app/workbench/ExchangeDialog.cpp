/*
 * Builds a read-only dialog with three tabs for the last exchange: the request as sent, the reply
 * heads, and the cookie store. Refresh fills the tabs from the session's last exchange record and
 * its client. Bytes go into the panes through SetPaneBytes, so wire bytes appear as they were.
 * Clearing the cookies empties the client's store and refreshes the dialog at once.
 */
#include "app/workbench/ExchangeDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include <ctime>

#include "app/window/SendSession.h"
#include "app/window/ShowReply.h"
#include "app/workbench/Facts.h"
#include "editor/view/Charset.h"
#include "editor/view/Memo.h"
#include "platform/http/IdCookieManager.h"
#include "platform/http/IdHTTP.h"

namespace {

// What the exchange dialog shows of a long request.
constexpr size_t kShownRequestBytes = 1024u * 1024u;

// Past the limit, the first limit bytes are kept and a note of the remaining count is appended.
// For example, a 1,500,000-byte request shows 1,048,576 bytes and a note of 451,424 more.
ByteString ShownBytes(const ByteString& bytes, size_t limit) {
    if (bytes.size() <= limit) return bytes;
    return bytes.substr(0, limit) + PaneTextToBytes(TExchangeDialog::tr("\n… (%1 bayt daha)").arg(GroupedCount(bytes.size() - limit)));
}

TMemo* ReadOnlyText(QWidget* parent, const char* name) {
    auto* edit = new TMemo(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return edit;
}

void ShowText(TMemo* edit, const QString& text) { SetPaneBytes(*edit, PaneTextToBytes(text)); }

QString CookieList(const TIdCookieManager* store) {
    // A missing store and an empty store show the same text.
    if (!store || store->Cookies().empty()) return TExchangeDialog::tr("(çerez yok)");
    QStringList lines;
    for (const TIdCookie& c : store->Cookies()) {
        // Each cookie becomes one line of name, value, domain and path, converted from bytes to
        // pane text.
        QString line = QStringLiteral("%1=%2; domain=%3; path=%4")
                           .arg(BytesToPaneText(c.Name), BytesToPaneText(c.Value), BytesToPaneText(c.Domain), BytesToPaneText(c.Path));
        if (c.Secure) line += QStringLiteral("; secure");
        if (c.HasExpiry) {
            char when[64];
            std::tm tm{};
            // The expiry is formatted in UTC in the HTTP date form, which fits easily in 64 bytes.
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
    // Clearing goes through the session's client, and the refresh then redraws the tab and
    // disables the button.
    connect(ClearCookies, &QPushButton::clicked, this, [this] {
        FSession.Client().ClearCookies();
        Refresh();
    });
    resize(640, 420);
}

void TExchangeDialog::Refresh() {
    const TIdExchangeRecord& x = FSession.LastExchange();
    if (x.Request.empty()) {
        ShowText(Request, tr("(henüz gönderilmedi)"));
    } else {
        ByteString text = ShownBytes(x.Request, kShownRequestBytes);
        // A request that could not be sent is still shown, under a note saying so.
        if (!x.RequestSent) text = PaneTextToBytes(tr("(gönderilemedi)\n")) + text;
        SetPaneBytes(*Request, std::move(text));
    }
    // Reply heads are shown as their raw bytes.
    if (x.ReplyHeads.Empty()) ShowText(Replies, tr("(yanıt gelmedi)"));
    else SetPaneBytes(*Replies, x.ReplyHeads.Bytes());
    const TIdCookieManager* store = FSession.Client().CookieManager();
    ShowText(Cookies, CookieList(store));
    // The button is enabled only when there are cookies to delete.
    ClearCookies->setEnabled(store && !store->Cookies().empty());
}
