/*
 * Builds a run's HTML report from TRunResult and TRunSummary values, either streamed through
 * THtmlReport or built all at once by HtmlReportText. Both produce the same layout: Head with the
 * counts and the opening of the index table, one index row per result, the table's close, one
 * section per result, then kTail. Every outside text reaches the page through AppendEscaped. It
 * writes UTF-8 in blocks through TBlockWriter, escapes the five markup characters, and shows
 * control, bidirectional and malformed bytes as marks. THtmlReport keeps rows and sections in two
 * scratch files because Head needs the final counts, and it joins them in Commit.
 */
#include "workspace/HtmlReport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "workspace/FileText.h"
#include "platform/text/Latin5.h"
#include "reply/query/ReplyText.h"
#include "workspace/SafeText.h"

namespace {

// Indexed by TRunResult::TKind, so the order must stay Passed, Failure, Error, Skipped. kKindClass
// holds the CSS classes used in kStyle, and kKindWord holds the words shown.
const char* const kKindWord[] = {"passed", "failed", "error", "skipped"};
const char* const kKindClass[] = {"pass", "fail", "error", "skip"};

// Writes the prefix, then the value in upper-case hex, zero-padded to at least digits wide: ("\x",
// 0x7F, 2) gives "\x7F" and ("U+", 0x85, 4) gives "U+0085".
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*X", prefix, digits, value);
    out += text;
}

// Bytes that stand for themselves in HTML text.
struct TPlainBytes {
    // True only for 0x20 through 0x7E, minus & < > " and '. Every other entry is value-initialized
    // to false, so control bytes and all bytes from 0x80 take AppendEscaped's slow path.
    bool Plain[256];
    constexpr TPlainBytes() : Plain() {
        for (int c = 0x20; c < 0x7F; ++c) Plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    }
};
constexpr TPlainBytes kPlain;

// Gathers small pieces of output in a block of its own and hands the block
// to the string whole: a string's append costs more than its bytes here.
class TBlockWriter {
public:
    explicit TBlockWriter(std::string& out) : FOut(out) {}
    // The destructor flushes, so the target string is complete only once the writer is gone.
    // Nothing else may append to it while a writer lives.
    ~TBlockWriter() { Flush(); }
    // A piece that does not fit in what is left of the block flushes the block first, so bytes
    // reach FOut in the order they were put. A piece bigger than the whole block then goes
    // straight to FOut.
    void Put(const char* p, size_t n) {
        if (n > sizeof FBlock - FUsed) {
            Flush();
            if (n > sizeof FBlock) {
                FOut.append(p, n);
                return;
            }
        }
        std::memcpy(FBlock + FUsed, p, n);
        FUsed += n;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void Put(char c) {
        if (FUsed == sizeof FBlock) Flush();
        FBlock[FUsed++] = c;
    }
    // Encodes one code point as one to four UTF-8 bytes. AppendEscaped uses it only for characters
    // from Latin5ToUnicode, whose UTF-8 form the input lacks. Example: 0x11F gives 0xC4 (0xC0 | 4)
    // and 0x9F (0x80 | 0x1F).
    void Utf8(char32_t cp) {
        char b[4];
        size_t n;
        if (cp < 0x80) {
            b[0] = static_cast<char>(cp), n = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<char>(0xC0 | (cp >> 6)), b[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (cp >> 12)), b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (cp >> 18)), b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), b[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
        }
        Put(b, n);
    }
    // The mark's text is put as it is, unescaped, so it must be plain ASCII, as MarkText and the
    // hex of a stray byte are.
    void Mark(const std::string& text) {
        Put("<span class=\"x\">");
        Put(text.data(), text.size());
        Put("</span>");
    }
    void Flush() {
        FOut.append(FBlock, FUsed);
        FUsed = 0;
    }

private:
    std::string& FOut;
    char FBlock[16384];
    size_t FUsed = 0;
};

// A control byte as its value, as a byte that is not UTF-8 is shown; any
// other character as its code point. Plain ASCII, so every font has it.
std::string MarkText(char32_t cp) {
    // Controls below 0x20 and 0x7F get two hex digits, like a stray byte, so 0x1B shows as \x1B.
    // Other marked characters get U+ and at least four digits, so 0x85 shows as U+0085.
    std::string t;
    if (cp < 0x20 || cp == 0x7F) AppendHex(t, "\\x", static_cast<unsigned>(cp), 2);
    else AppendHex(t, "U+", static_cast<unsigned>(cp), 4);
    return t;
}

// Bytes as HTML text: UTF-8, or ISO-8859-9 when latin5. In UTF-8 a byte
// that starts no well-formed character is shown as a mark with its value.
// CR LF and a CR alone are line breaks.
void AppendEscaped(std::string& out, const std::string& bytes, bool latin5 = false) {
    // Read as unsigned so each byte can index kPlain and compare against 0x80 and up.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    TBlockWriter w(out);
    // Each pass copies a run of plain bytes whole, then handles one special byte or character and
    // loops. p moves forward by at least one byte in every case.
    while (p < end) {
        // Plain text in a run.
        const unsigned char* run = p;
        while (p < end && kPlain.Plain[*p]) ++p;
        if (p > run) w.Put(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        switch (*p) {
            case '&': w.Put("&amp;", 5); ++p; continue;
            case '<': w.Put("&lt;", 4); ++p; continue;
            case '>': w.Put("&gt;", 4); ++p; continue;
            case '"': w.Put("&quot;", 6); ++p; continue;
            case '\'': w.Put("&#39;", 5); ++p; continue;
            case '\t': w.Put('\t'); ++p; continue;
            case '\n': w.Put('\n'); ++p; continue;
            // CR LF becomes one LF, and a lone CR also becomes LF: "a\r\nb\rc" comes out as
            // "a\nb\nc".
            case '\r':
                w.Put('\n');
                ++p;
                if (p < end && *p == '\n') ++p;
                continue;
            default: break;
        }
        // In ISO-8859-9 each byte is one character. Latin5ToUnicode maps it, and the result is
        // written as UTF-8 because the page declares utf-8.
        if (latin5) {
            const char32_t cp = Latin5ToUnicode(*p++);
            if (IsMarkedChar(cp)) w.Mark(MarkText(cp));
            else w.Utf8(cp);
            continue;
        }
        char32_t cp = 0;
        // Utf8CharLength returns 0 for a byte that starts no well-formed character, including a
        // sequence cut short by end.
        const size_t n = Utf8CharLength(p, end, cp);
        // Only the one bad byte is marked and skipped, so decoding resumes at the next byte: C3 28
        // shows as a \xC3 mark followed by "(".
        if (n == 0) {
            std::string hex;
            AppendHex(hex, "\\x", *p, 2);
            w.Mark(hex);
            ++p;
            continue;
        }
        // Well-formed characters that are not marked are copied as their own bytes, which are
        // already UTF-8.
        if (IsMarkedChar(cp)) w.Mark(MarkText(cp));
        else w.Put(reinterpret_cast<const char*>(p), n);
        p += n;
    }
}

// A text of our own or a name: UTF-8, or read as ISO-8859-9 when it is not.
void AppendText(std::string& out, const std::string& text) { AppendEscaped(out, AsUtf8(text)); }

// Groups digits in threes from the right. 1234567 has 7 digits, so commas go before the digits at
// i = 1 and i = 4, giving "1,234,567".
std::string Thousands(unsigned long long v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A negative time shows as 0. Otherwise the time is rounded to whole milliseconds, halves away
// from zero: 1.2345 s is 1234.5 ms and shows as "1,235 ms".
std::string Millis(double seconds) {
    const double ms = seconds < 0 ? 0 : seconds * 1000;
    return Thousands(static_cast<unsigned long long>(std::llround(ms))) + " ms";
}

// A request or a reply: its start, read in its declared encoding.
void AppendBody(std::string& out, const std::string& bytes, uint64_t wholeSize, const char* what) {
    // Only a Latin5 result changes how the bytes are read; every other encoding is escaped as
    // UTF-8.
    const TTextEncoding encoding = XmlTextEncoding(bytes);
    size_t shown = bytes.size() < kReportBodyBytes ? bytes.size() : kReportBodyBytes;
    // A UTF-8 cut can split a character. If the first byte left out is a continuation byte, the
    // cut steps back up to three bytes to the lead byte and moves there, so the shown text ends on
    // a whole character. If no lead byte is found within three steps, the cut stays where it was.
    if (encoding == TTextEncoding::Utf8 && shown < bytes.size()) {
        // Not inside a character: back to the start of the one cut.
        size_t at = shown;
        for (int k = 0; k < 3 && at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++k) --at;
        if ((static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80) shown = at;
    }
    out += "<pre>";
    AppendEscaped(out, shown == bytes.size() ? bytes : bytes.substr(0, shown), encoding == TTextEncoding::Latin5);
    out += "</pre>\n";
    // For a reply, wholeSize is the full size when only the start was kept, else 0; a request
    // passes 0. Example: 70,000 kept bytes with ReplySize 0 show 65,536 bytes and "The first
    // 65,536 bytes of the reply's 70,000."
    const uint64_t whole = wholeSize > bytes.size() ? wholeSize : bytes.size();
    if (shown < whole)
        out += "<p class=\"cut\">The first " + Thousands(shown) + " bytes of the " + what + "'s " +
               Thousands(whole) + ".</p>\n";
}

// Inline CSS. The class names written by the functions here (badge, pass, fail, error, skip, x,
// cut, facts, counts, notice, message) must match these selectors.
const char kStyle[] =
    "body{font:14px/1.45 system-ui,sans-serif;margin:1.5em 2em;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.45em;margin:0 0 .2em}"
    "h2{font-size:1.1em;margin:.2em 0 .3em}"
    ".facts{color:#4a4a4a;margin:.1em 0 .8em}"
    ".counts{display:flex;flex-wrap:wrap;gap:.6em;list-style:none;margin:0 0 1.2em;padding:0}"
    ".counts li{border:1px solid #ccc;border-radius:4px;padding:.3em .9em;background:#f7f7f7}"
    ".counts b{font-size:1.35em;margin-right:.35em}"
    ".notice{border-left:4px solid #8a4b00;background:#fff4e0;padding:.4em .8em}"
    "table{border-collapse:collapse;margin:.3em 0 .9em}"
    "th,td{border:1px solid #d8d8d8;padding:.2em .55em;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0}"
    "td.n{text-align:right;white-space:nowrap}"
    ".badge{display:inline-block;min-width:4.6em;text-align:center;font-weight:bold;border-radius:3px;"
    "padding:0 .4em;color:#fff}"
    ".badge.pass{background:#146c2e}.badge.fail{background:#b3261e}.badge.error{background:#8a4b00}"
    ".badge.skip{background:#5f6368}"
    "b.pass{color:#146c2e}b.fail{color:#b3261e}b.error{color:#8a4b00}b.skip{color:#5f6368}"
    "section{border-top:2px solid #ddd;padding:.5em 0 .3em}"
    ".message{font-weight:bold}.message.fail{color:#b3261e}.message.error{color:#8a4b00}.message.skip{color:#5f6368}"
    "summary{cursor:pointer;font-weight:bold;margin:.25em 0}"
    "pre{background:#f7f7f7;border:1px solid #ddd;padding:.5em .7em;margin:.2em 0 .5em;white-space:pre-wrap;"
    "overflow-wrap:anywhere;max-height:36em;overflow:auto;font:13px/1.35 ui-monospace,monospace}"
    ".x{background:#ffd866;color:#000;border-radius:2px;padding:0 2px;font-size:.85em}"
    ".cut{color:#4a4a4a;font-style:italic;margin:0 0 .5em}";

// kind must be one of the four TKind values, since it indexes both arrays directly.
void AppendBadge(std::string& out, TRunResult::TKind kind) {
    out += "<span class=\"badge ";
    out += kKindClass[kind];
    out += "\">";
    out += kKindWord[kind];
    out += "</span>";
}

// n is the 1-based position. The link "#r<n>" targets the section id that AppendDetails writes for
// the same n, so both calls must number alike.
void AppendIndexRow(std::string& out, size_t n, const TRunResult& r) {
    const std::string id = std::to_string(n);
    out += "<tr><td class=\"n\">" + id + "</td><td><a href=\"#r" + id + "\">";
    AppendText(out, r.Name);
    out += "</a></td><td>";
    AppendBadge(out, r.Kind);
    out += "</td><td class=\"n\">" + Millis(r.Seconds) + "</td><td>";
    // Passed rows leave this column empty. Other rows show the message, made UTF-8 by AsUtf8 and
    // passed through ShortenUtf8 with 200.
    if (r.Kind != TRunResult::Passed) AppendText(out, ShortenUtf8(AsUtf8(r.Message), 200));
    out += "</td></tr>\n";
}

void AppendDetails(std::string& out, size_t n, const TRunResult& r) {
    out += "<section id=\"r" + std::to_string(n) + "\">\n<h2>";
    AppendBadge(out, r.Kind);
    out += " ";
    AppendText(out, r.Name);
    out += "</h2>\n<p class=\"facts\">";
    // A Status of -1 means no reply came, so the HTTP code, the received size and the Reply block
    // are all left out.
    if (r.Status >= 0) out += "HTTP " + std::to_string(r.Status) + " · ";
    out += Millis(r.Seconds);
    if (r.Status >= 0) {
        // ReplySize is 0 when Reply holds the whole reply, so the larger of the two is the full
        // size received.
        const uint64_t whole = r.ReplySize > r.Reply.size() ? r.ReplySize : r.Reply.size();
        out += " · " + Thousands(whole) + (whole == 1 ? " byte" : " bytes") + " received";
    }
    out += "</p>\n";
    // Only a result that did not pass, and has a message, gets this paragraph, coloured by its
    // kind's class.
    if (r.Kind != TRunResult::Passed && !r.Message.empty()) {
        out += "<p class=\"message ";
        out += kKindClass[r.Kind];
        out += "\">";
        AppendText(out, r.Message);
        out += "</p>\n";
    }
    if (!r.Checks.empty()) {
        out += "<table class=\"checks\"><thead><tr><th>Check</th><th>Result</th><th>Got</th></tr></thead><tbody>\n";
        for (const TCheckResult& c : r.Checks) {
            out += "<tr><td>";
            AppendText(out, c.Check);
            out += c.Passed ? "</td><td><b class=\"pass\">pass</b></td><td>" : "</td><td><b class=\"fail\">fail</b></td><td>";
            AppendText(out, c.Got);
            out += "</td></tr>\n";
        }
        out += "</tbody></table>\n";
    }
    // What failed is open to read; what passed folds away.
    const char* open = r.Kind == TRunResult::Passed ? "<details>" : "<details open=\"open\">";
    // The request block appears only when something was sent. The reply block appears whenever a
    // status exists, even for an empty body.
    if (!r.Sent.empty()) {
        out += open;
        out += "<summary>Request as sent</summary>\n";
        AppendBody(out, r.Sent, 0, "request");
        out += "</details>\n";
    }
    if (r.Status >= 0) {
        out += open;
        out += "<summary>Reply</summary>\n";
        AppendBody(out, r.Reply, r.ReplySize, "reply");
        out += "</details>\n";
    }
    out += "</section>\n";
}

// counts holds the totals by TKind, and total is their sum. Returns everything from the doctype to
// the open tbody of the index table. The table is opened only when total is above 0, so callers
// must add kIndexEnd under the same condition.
std::string Head(const TRunSummary& s, const size_t counts[4], size_t total) {
    std::string out;
    std::string title;
    // Escaped once and reused in both the title element and the h1. An empty title shows as "run".
    AppendText(title, s.Title.empty() ? std::string("run") : s.Title);
    std::string tally = Thousands(counts[0]) + " passed, " + Thousands(counts[1]) + " failed";
    if (counts[2]) tally += ", " + Thousands(counts[2]) + (counts[2] == 1 ? " error" : " errors");
    if (counts[3]) tally += ", " + Thousands(counts[3]) + " skipped";
    // The Content-Security-Policy meta lets the page load nothing and run no script; inline style
    // is its only allowance.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\"/>\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>";
    out += title + ": " + tally;
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>Run of " + title + "</h1>\n<p class=\"facts\">";
    std::string facts;
    // Environment, endpoint and timestamp each appear only when set, joined by " · ". The run's
    // seconds always come last with three decimals, and a negative time shows as 0.000.
    if (!s.Environment.empty()) {
        facts += "Environment ";
        AppendText(facts, s.Environment);
    }
    if (!s.Endpoint.empty()) {
        facts += facts.empty() ? "" : " · ";
        AppendText(facts, s.Endpoint);
    }
    if (!s.Timestamp.empty()) {
        facts += facts.empty() ? "" : " · ";
        AppendText(facts, s.Timestamp);
        facts += " UTC";
    }
    facts += facts.empty() ? "" : " · ";
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f s", s.Seconds < 0 ? 0.0 : s.Seconds);
    facts += secs;
    out += facts + "</p>\n<ul class=\"counts\">";
    out += "<li><b>" + Thousands(total) + "</b>" + (total == 1 ? "request" : "requests") + "</li>";
    // Passed and failed are always listed; error and skipped only when nonzero. Only the word
    // "error" takes an "s", and only when its count is not 1.
    for (int k = 0; k < 4; ++k) {
        if (k >= 2 && counts[k] == 0) continue;
        out += "<li><b class=\"" + std::string(kKindClass[k]) + "\">" + Thousands(counts[k]) + "</b>" + kKindWord[k] +
               (k == TRunResult::Error && counts[k] != 1 ? "s" : "") + "</li>";
    }
    out += "</ul>\n";
    if (s.Interrupted)
        out += "<p class=\"notice\">The run was interrupted: what came after the last request here was not sent.</p>\n";
    if (total > 0)
        out += "<table class=\"index\"><thead><tr><th>#</th><th>Request</th><th>Result</th><th>Time</th>"
               "<th>First failure</th></tr></thead><tbody>\n";
    return out;
}

const char kIndexEnd[] = "</tbody></table>\n";
const char kTail[] = "</body>\n</html>\n";

}  // namespace

// All three files are made beside path. If one fails, the later ones are not tried, and an opened
// TAtomicFile removes its temporary file when destroyed.
bool THtmlReport::Open(const std::string& path, std::string* error) {
    return FFile.Open(path, error) && FIndex.Open(path, error) && FDetails.Open(path, error);
}

// Results are numbered from 1 in the order added. The counters go up before any writing, so a
// result whose append fails is still counted.
bool THtmlReport::Add(const TRunResult& result, std::string* error) {
    ++FCount;
    ++FCounts[result.Kind];
    // FPiece is cleared and reused for each row and section, so only one piece is held in memory
    // at a time.
    FPiece.clear();
    AppendIndexRow(FPiece, FCount, result);
    if (!FIndex.Append(FPiece, error)) return false;
    FPiece.clear();
    AppendDetails(FPiece, FCount, result);
    return FDetails.Append(FPiece, error);
}

// Head is written only now because it needs the final counts. Then come the index rows, the
// table's close when any result was added, the sections and kTail, in that order. FFile is renamed
// into place only after all of these succeed; on any failure its temporary file is left for the
// destructor to remove.
bool THtmlReport::Commit(const TRunSummary& summary, std::string* error) {
    if (!FFile.Write(Head(summary, FCounts, FCount), error) || !FIndex.CopyInto(FFile, error)) return false;
    if (FCount > 0 && !FFile.Write(kIndexEnd, sizeof kIndexEnd - 1, error)) return false;
    return FDetails.CopyInto(FFile, error) && FFile.Write(kTail, sizeof kTail - 1, error) && FFile.Commit(error);
}

// Same layout as THtmlReport's output, built in one string. Results are numbered from 1 by
// position, so index rows and sections link up.
std::string HtmlReportText(const TRunSummary& summary, const std::vector<TRunResult>& results) {
    size_t counts[4] = {0, 0, 0, 0};
    for (const TRunResult& r : results) ++counts[r.Kind];
    std::string out = Head(summary, counts, results.size());
    for (size_t i = 0; i < results.size(); ++i) AppendIndexRow(out, i + 1, results[i]);
    if (!results.empty()) out += kIndexEnd;
    for (size_t i = 0; i < results.size(); ++i) AppendDetails(out, i + 1, results[i]);
    out += kTail;
    return out;
}

// Sent, Reply, Message and each check's Got are rewritten with HideSecretValues. Name, each
// check's text and ReplySize stay as they are, and with no secrets nothing is touched.
void HideSecretsInResult(TRunResult& result, const std::vector<TSecretValue>& secrets) {
    if (secrets.empty()) return;
    result.Sent = HideSecretValues(result.Sent, secrets);
    result.Reply = HideSecretValues(result.Reply, secrets);
    result.Message = HideSecretValues(result.Message, secrets);
    for (TCheckResult& c : result.Checks) c.Got = HideSecretValues(c.Got, secrets);
}
