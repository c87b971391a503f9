/*
 * Builds the ISO-8859-9 request template from login values taken from the environment, and moves
 * reply bytes into a text pane. ShowReply normalises line breaks and skips the update when the
 * pane already shows the same text. Otherwise it replaces the pane's text and scrolls to the top.
 */
#include "PaneText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

#include <cstdlib>
#include <cstring>

#include "Charset.h"

namespace {

ByteString EnvValue(const char* name, const ByteString& fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    // The value is read in the local 8-bit encoding and converted like pane text, so a newline in
    // it becomes CR LF.
    return PaneTextToBytes(QString::fromLocal8Bit(v));
}

// Compares the pane's raw text with bytes without building its byte form.
bool RawTextEquals(const QString& raw, const ByteString& bytes) {
    // Walks both at once: each line-break character must meet CR LF, and each other character one
    // byte with the same Latin5 character. Bytes or characters left over on either side mean
    // unequal.
    const char16_t* p = reinterpret_cast<const char16_t*>(raw.constData());
    const char16_t* const end = p + raw.size();
    size_t i = 0;
    const size_t n = bytes.size();
    while (p < end) {
        const char16_t u = *p++;
        if (IsPaneLineBreak(u)) {
            if (i + 2 > n || bytes[i] != '\r' || bytes[i + 1] != '\n') return false;
            i += 2;
        } else {
            if (i >= n) return false;
            if (Latin5ToChar(static_cast<unsigned char>(bytes[i])) != QChar(u)) return false;
            ++i;
        }
    }
    return i == n;
}

}  // namespace

TLoginSettings LoginSettingsFromEnvironment() {
    const TLoginSettings d;
    TLoginSettings s;
    s.Eposta = EnvValue("TESSAVO_EPOSTA", d.Eposta);
    s.Kullanici = EnvValue("TESSAVO_KULLANICI", d.Kullanici);
    s.Parola = EnvValue("TESSAVO_PAROLA", d.Parola);
    s.KulID = EnvValue("TESSAVO_KULID", d.KulID);
    return s;
}

ByteString XmlEscape(const ByteString& value) {
    ByteString out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

ByteString RequestTemplate(const TLoginSettings& login) {
    ByteString t;
    t += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n";
    t += "<Tessavo>\r\n";
    t += "  <Oturum>\r\n";
    t += "    <Eposta>" + XmlEscape(login.Eposta) + "</Eposta>\r\n";
    t += "    <Kullanici>" + XmlEscape(login.Kullanici) + "</Kullanici>\r\n";
    t += "    <Parola>" + XmlEscape(login.Parola) + "</Parola>\r\n";
    t += "    <KulID>" + XmlEscape(login.KulID) + "</KulID>\r\n";
    t += "  </Oturum>\r\n";
    t += "  <Islem>KullaniciListe</Islem>\r\n";
    t += "</Tessavo>\r\n";
    return t;
}

ByteString UniformLineBreaks(ByteString text) {
    const char* const src = text.data();
    const size_t n = text.size();
    size_t lone = 0;
    // The first pass counts CRs not followed by LF. The second counts all LFs and those preceded
    // by CR, so lone ends up holding every break that grows by one byte. Example: "a\rb\nc\r\n" (7
    // bytes) has one lone CR, two LFs and one CR LF, so lone is 2 and the output is 9 bytes.
    for (const char* p = src; (p = static_cast<const char*>(std::memchr(p, '\r', n - (p - src)))) != nullptr; ++p)
        if (p + 1 == src + n || p[1] != '\n') ++lone;
    size_t crlf = 0, lf = 0;
    for (const char* p = src; (p = static_cast<const char*>(std::memchr(p, '\n', n - (p - src)))) != nullptr; ++p) {
        ++lf;
        if (p > src && p[-1] == '\r') ++crlf;
    }
    lone += lf - crlf;
    // A text with no lone break is returned as it came, without building a second buffer.
    if (lone == 0) return text;

    ByteString out;
    out.resize(n + lone);
    char* dst = out.data();
    const char* p = src;
    const char* const end = src + n;
    while (p < end) {
        const char c = *p++;
        if (c == '\r') {
            if (p < end && *p == '\n') ++p;
            *dst++ = '\r';
            *dst++ = '\n';
        } else if (c == '\n') {
            *dst++ = '\r';
            *dst++ = '\n';
        } else {
            *dst++ = c;
        }
    }
    return out;
}

ByteString PaneBytes(const QPlainTextEdit& pane) {
    // Raw text: plain text would turn no-break spaces into spaces.
    return PaneTextToBytes(pane.document()->toRawText());
}

void SetPaneBytes(QPlainTextEdit& pane, const ByteString& bytes) {
    pane.setPlainText(BytesToPaneText(bytes));
}

void ShowReply(QPlainTextEdit& pane, ByteString reply) {
    ByteString text = UniformLineBreaks(std::move(reply));
    // Compared before the cut at a zero byte and before the size check, so an equal text neither
    // throws nor touches the pane.
    if (RawTextEquals(pane.document()->toRawText(), text)) return;
    const size_t nul = text.find('\0');
    if (nul != ByteString::npos) text.resize(nul);
    // Thrown before the pane is touched, so an oversized reply leaves the old text shown.
    if (text.size() > kPaneCapacity) throw EOutOfResources("Text exceeds memo capacity");
    QString shown = BytesToPaneText(text);
    ByteString().swap(text);  // the pane keeps its own copy; do not hold two more
    pane.setPlainText(shown);
    // The converted copy is released at once; the pane holds its own.
    shown.clear();
    // Caret at the start and both scroll bars at zero show the new text from its top-left corner.
    pane.moveCursor(QTextCursor::Start);
    pane.verticalScrollBar()->setValue(0);
    pane.horizontalScrollBar()->setValue(0);
}
