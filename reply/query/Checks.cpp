#include "reply/query/Checks.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "reply/query/ReplyQuery.h"
#include "platform/text/Latin5.h"
#include "reply/query/ReplyText.h"
#include "reply/query/ReplyTree.h"

namespace {

// Bounds on one search: a pattern that backtracks without end stops with
// a clear failure instead of running for hours or overflowing a stack.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 10'000;
constexpr size_t kGotChars = 100;
// Every search is over UTF-8 text, with Unicode's properties for \w, \d,
// \b and the POSIX classes; a reply's bytes that are not UTF-8 match nothing.
constexpr uint32_t kPatternOptions = PCRE2_UTF | PCRE2_UCP;
constexpr uint32_t kInvalidTextOptions = kPatternOptions | PCRE2_MATCH_INVALID_UTF;

// PCRE2's memory through the C heap from here, so that a build counting
// the program's allocations sees it too; a null from it is the heap
// running out, raised as anywhere else rather than as a pattern's fault.
void* PcreAlloc(PCRE2_SIZE size, void*) { return std::malloc(size); }
void PcreFree(void* block, void*) { std::free(block); }

struct TPcre {
    pcre2_general_context* General = nullptr;
    pcre2_compile_context* Compile = nullptr;
    pcre2_match_context* Match = nullptr;
    pcre2_code* Code = nullptr;
    pcre2_match_data* Data = nullptr;

    TPcre() {
        General = pcre2_general_context_create(PcreAlloc, PcreFree, nullptr);
        if (General) Compile = pcre2_compile_context_create(General);
        if (!Compile) {
            pcre2_general_context_free(General);
            throw std::bad_alloc();
        }
    }
    ~TPcre() {
        pcre2_match_data_free(Data);
        pcre2_code_free(Code);
        pcre2_match_context_free(Match);
        pcre2_compile_context_free(Compile);
        pcre2_general_context_free(General);
    }
    TPcre(const TPcre&) = delete;
    TPcre& operator=(const TPcre&) = delete;

    // False with code and offset set when the pattern does not compile.
    bool CompilePattern(const std::string& pattern, uint32_t options, int& code, PCRE2_SIZE& offset) {
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset,
                             Compile);
        if (Code) return true;
        if (code == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
        return false;
    }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Characters an operator is made of; a name or a subject ends at them, so
// operators need no blanks around them.
bool IsOpChar(char c) { return c == '=' || c == '!' || c == '<' || c == '>'; }

class TLineReader {
public:
    explicit TLineReader(const std::string& line) : S(line) {}

    void SkipBlanks() {
        while (P < S.size() && IsBlank(S[P])) ++P;
    }
    bool AtEnd() {
        SkipBlanks();
        return P >= S.size();
    }
    // A run of non-blank characters.
    std::string Word() {
        SkipBlanks();
        const size_t b = P;
        while (P < S.size() && !IsBlank(S[P])) ++P;
        return S.substr(b, P - b);
    }
    // A subject, keyword or name: up to a blank, a quote or an operator.
    std::string Name() {
        SkipBlanks();
        const size_t b = P;
        while (P < S.size() && !IsBlank(S[P]) && S[P] != '"' && !IsOpChar(S[P])) ++P;
        return S.substr(b, P - b);
    }
    // An operator: a run of = ! < >, else a word up to a blank or a quote.
    std::string Operator() {
        SkipBlanks();
        const size_t b = P;
        if (P < S.size() && IsOpChar(S[P])) {
            while (P < S.size() && IsOpChar(S[P])) ++P;
        } else {
            while (P < S.size() && !IsBlank(S[P]) && S[P] != '"') ++P;
        }
        return S.substr(b, P - b);
    }
    bool PeekQuote() {
        SkipBlanks();
        return P < S.size() && S[P] == '"';
    }
    // A quoted string with \" and \\ escapes; false with *error set.
    bool Quoted(std::string& out, TMessage* error) {
        SkipBlanks();
        if (P >= S.size() || S[P] != '"') {
            *error = kCheckQuotedExpected;
            return false;
        }
        ++P;
        out.clear();
        while (P < S.size()) {
            const char c = S[P++];
            if (c == '"') return true;
            if (c == '\\') {
                if (P < S.size() && (S[P] == '"' || S[P] == '\\')) {
                    out += S[P++];
                    continue;
                }
                *error = kCheckBadEscape;
                return false;
            }
            out += c;
        }
        *error = kCheckQuoteNotClosed;
        return false;
    }

private:
    const std::string& S;
    size_t P = 0;
};

// The line without its comment: from a '#' outside a quoted string to the
// end. A quoted string that is not closed keeps the rest, for its error.
std::string WithoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The next code point of UTF-8 text, or -1 for a byte that starts none.
long NextUtf8(const std::string& s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    const int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (more < 0 || s.size() - i < static_cast<size_t>(more)) return -1;
    long cp = c & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        const unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (n & 0x3F);
    }
    i += more;
    return cp;
}

bool ReadNumber(const std::string& word, double& number) {
    if (word.empty()) return false;
    size_t i = word[0] == '-' ? 1 : 0;
    bool digits = false;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) digits = true;
    if (i < word.size() && word[i] == '.') {
        for (++i; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) digits = true;
    }
    if (!digits || i != word.size()) return false;
    number = std::strtod(word.c_str(), nullptr);
    return true;
}

bool ReadOp(const std::string& word, TCheckOp& op) {
    static const struct {
        const char* text;
        TCheckOp op;
    } kOps[] = {{"==", TCheckOp::Eq},         {"!=", TCheckOp::Ne},          {"<", TCheckOp::Lt},
                {"<=", TCheckOp::Le},         {">", TCheckOp::Gt},           {">=", TCheckOp::Ge},
                {"contains", TCheckOp::Contains}, {"matches", TCheckOp::Matches}, {"exists", TCheckOp::Exists}};
    for (const auto& o : kOps)
        if (word == o.text) {
            op = o.op;
            return true;
        }
    return false;
}

bool IsComparison(TCheckOp op) { return op >= TCheckOp::Eq && op <= TCheckOp::Ge; }

// A capture's name, as {{NAME}} in a request: letters, digits, '_', '.', '-'.
bool IsValueName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// Reads one check; empty on success, else what is wrong.
TMessage ReadCheck(const std::string& line, TCheck& c) {
    TLineReader r(line);
    TMessage error;
    const std::string subject = r.Name();
    if (subject == "status") {
        c.Subject = TCheckSubject::Status;
    } else if (subject == "time") {
        c.Subject = TCheckSubject::Time;
    } else if (subject == "bytes") {
        c.Subject = TCheckSubject::Bytes;
    } else if (subject == "body") {
        c.Subject = TCheckSubject::Body;
    } else if (subject == "header") {
        c.Subject = TCheckSubject::Header;
        c.Name = r.Name();
        if (c.Name.empty()) return kCheckHeaderName;
    } else if (subject == "xpath") {
        c.Subject = TCheckSubject::XPath;
        if (!r.Quoted(c.Expression, &error)) return TMessage(kCheckXPath, {error});
    } else if (subject == "capture") {
        c.Subject = TCheckSubject::Capture;
        c.Name = r.Name();
        if (!IsValueName(c.Name)) return kCheckCaptureName;
        if (r.Name() != "xpath") return kCheckCaptureXPath;
        if (!r.Quoted(c.Expression, &error)) return TMessage(kCheckXPath, {error});
    } else {
        return TMessage(kCheckUnknownSubject, {subject});
    }
    if (!c.Expression.empty() || c.Subject == TCheckSubject::XPath || c.Subject == TCheckSubject::Capture) {
        if (c.Expression.empty()) return TMessage(kCheckXPath, {kCheckEmptyExpression});
        size_t at = 0;
        const TMessage message = XPathSyntaxError(c.Expression, &at);
        if (!message.Empty()) return TMessage(kCheckXPath, {TMessage(kCheckAtCharacter, {message, at + 1})});
    }
    if (c.Subject == TCheckSubject::Capture) {
        if (!r.AtEnd()) return kCheckAfterCapture;
        return TMessage();
    }

    const std::string opWord = r.Operator();
    if (opWord.empty()) return kCheckOperatorExpected;
    if (opWord == "not") {
        if (r.Operator() != "exists") return kCheckNotWithoutExists;
        c.Op = TCheckOp::NotExists;
    } else if (!ReadOp(opWord, c.Op)) {
        return TMessage(kCheckUnknownOperator, {opWord});
    }

    const bool numeric = c.Subject == TCheckSubject::Status || c.Subject == TCheckSubject::Time ||
                         c.Subject == TCheckSubject::Bytes;
    if (c.Op == TCheckOp::Exists || c.Op == TCheckOp::NotExists) {
        if (c.Subject != TCheckSubject::Header && c.Subject != TCheckSubject::XPath)
            return TMessage(kCheckTakesNo, {subject, opWord});
        if (!r.AtEnd()) return c.Op == TCheckOp::Exists ? kCheckAfterExists : kCheckAfterNotExists;
        return TMessage();
    }
    if (numeric && !IsComparison(c.Op)) return TMessage(kCheckComparesWith, {subject});
    if (c.Subject == TCheckSubject::Body && c.Op != TCheckOp::Eq && c.Op != TCheckOp::Ne &&
        c.Op != TCheckOp::Contains && c.Op != TCheckOp::Matches)
        return kCheckBodyTakes;

    c.HasValue = true;
    if (r.PeekQuote()) {
        if (!r.Quoted(c.String, &error)) return error;
    } else {
        const std::string word = r.Word();
        if (word.empty()) return TMessage(kCheckValueExpected, {opWord});
        if (!ReadNumber(word, c.Number)) return TMessage(kCheckNotAValue, {word});
        c.ValueIsNumber = true;
        c.String = word;
    }
    if (!r.AtEnd()) return kCheckAfterValue;
    if (numeric && !c.ValueIsNumber) return TMessage(kCheckWantsNumber, {subject});
    if ((c.Op == TCheckOp::Contains || c.Op == TCheckOp::Matches) && c.ValueIsNumber)
        return TMessage(kCheckWantsString, {opWord});
    if (c.Op == TCheckOp::Matches) {
        const TMessage message = PatternError(c.String);
        if (!message.Empty()) return TMessage(kCheckMatches, {message});
    }
    return TMessage();
}

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (char c : ShortenUtf8(utf8, kGotChars)) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        out += c;
    }
    return out + "\"";
}

// A value as the reply has it: the reply's words, never the program's.
TMessage Quoted(const std::string& utf8) { return TMessage::Verbatim(Quote(utf8)); }

std::string NumberWord(double d) {
    char text[64];
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", d);
    else
        std::snprintf(text, sizeof text, "%.3f", d);
    return text;
}

// The number a text reads as, as XPath's number() would (blanks around
// allowed); false when it reads as none.
bool TextNumber(const std::string& text, double& d) {
    const std::string t = Trim(text);
    return ReadNumber(t, d);
}

bool Compare(TCheckOp op, int cmp) {
    switch (op) {
        case TCheckOp::Eq: return cmp == 0;
        case TCheckOp::Ne: return cmp != 0;
        case TCheckOp::Lt: return cmp < 0;
        case TCheckOp::Le: return cmp <= 0;
        case TCheckOp::Gt: return cmp > 0;
        case TCheckOp::Ge: return cmp >= 0;
        default: return false;
    }
}

bool CompareNumbers(TCheckOp op, double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return op == TCheckOp::Ne;
    return Compare(op, a < b ? -1 : a > b ? 1 : 0);
}

}  // namespace

std::string ChecksFileText(const std::string& bytes, TChecksFileForm* form) {
    TChecksFileForm f;
    std::string text = bytes;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        f.Bom = true;
        text.erase(0, 3);
    }
    if (!IsValidUtf8(text)) {
        f.Latin5 = true;
        text = ReplyTextToUtf8(text, TTextEncoding::Latin5);
    }
    std::string out;
    out.reserve(text.size());
    bool broke = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        const bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (!broke) f.LineBreak = pair ? "\r\n" : std::string(1, c);
        broke = true;
        if (pair) ++i;
        out += '\n';
    }
    if (form) *form = f;
    return out;
}

bool ChecksFileBytes(const std::string& utf8, const TChecksFileForm& form, std::string& out, TUnwritable* bad) {
    std::string bytes = form.Bom ? "\xEF\xBB\xBF" : "";
    bytes.reserve(utf8.size() + utf8.size() / 16 + 3);
    int line = 1, column = 1;
    for (size_t i = 0; i < utf8.size();) {
        const size_t at = i;
        const long cp = NextUtf8(utf8, i);
        const bool crlf = cp == '\r' && i < utf8.size() && utf8[i] == '\n';
        if (cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029) {
            if (crlf) ++i;
            bytes += form.LineBreak;
            ++line;
            column = 1;
            continue;
        }
        const unsigned char latin5 = cp < 0 ? '?' : UnicodeToLatin5(static_cast<char32_t>(cp));
        if (cp < 0 || (form.Latin5 && latin5 == '?' && cp != '?')) {
            if (bad) *bad = {line, column, cp < 0 ? std::string() : utf8.substr(at, i - at)};
            return false;
        }
        if (form.Latin5)
            bytes += static_cast<char>(latin5);
        else
            bytes.append(utf8, at, i - at);
        ++column;
    }
    out = std::move(bytes);
    return true;
}

TCheckList ParseChecks(const std::string& input) {
    const std::string text = ChecksFileText(input);
    TCheckList list;
    size_t at = 0;
    int number = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        ++number;
        const std::string trimmed = Trim(WithoutComment(line));
        if (trimmed.empty()) continue;
        TCheck c;
        c.Line = number;
        c.Text = trimmed;
        TMessage error = ReadCheck(trimmed, c);
        if (error.Empty())
            list.Checks.push_back(std::move(c));
        else
            list.Errors.push_back({number, std::move(error)});
    }
    return list;
}

std::string CheckErrorText(const TCheckError& error) {
    return "line " + std::to_string(error.Line) + ": " + error.Message.English();
}

std::string CheckFailureText(const TCheck& check, const TCheckOutcome& outcome) {
    return "line " + std::to_string(check.Line) + ": " + check.Text + " (got " + outcome.Got.English() + ")";
}

TMessage PatternError(const std::string& utf8Pattern) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    TPcre pcre;
    if (pcre.CompilePattern(utf8Pattern, kInvalidTextOptions, code, offset)) return TMessage();
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    // PCRE2 tells code units; the line's reader counts characters; PCRE2's
    // own words stay as they are.
    const size_t at = Utf8Length(std::string_view(utf8Pattern).substr(0, std::min(offset, utf8Pattern.size())));
    return TMessage(kCheckAtCharacter, {std::string(reinterpret_cast<const char*>(message)), at + 1});
}

int SearchPattern(const std::string& utf8Pattern, std::string_view utf8Subject, std::string* error) {
    return SearchPattern(utf8Pattern, utf8Subject, IsUtf8Text(utf8Subject.data(), utf8Subject.size()), error);
}

int SearchPattern(const std::string& utf8Pattern, std::string_view utf8Subject, bool valid, std::string* error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    TPcre pcre;
    // Text known to be UTF-8 is not checked again by PCRE2, which would
    // read all of it before each search.
    if (!pcre.CompilePattern(utf8Pattern, valid ? kPatternOptions : kInvalidTextOptions, code, offset)) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        if (error) *error = reinterpret_cast<const char*>(message);
        return -1;
    }
    pcre.Match = pcre2_match_context_create(pcre.General);
    if (pcre.Match) pcre.Data = pcre2_match_data_create_from_pattern(pcre.Code, pcre.General);
    if (!pcre.Data) throw std::bad_alloc();
    pcre2_set_match_limit(pcre.Match, kMatchLimit);
    pcre2_set_depth_limit(pcre.Match, kDepthLimit);
    const int rc = pcre2_match(pcre.Code, reinterpret_cast<PCRE2_SPTR>(utf8Subject.data()), utf8Subject.size(), 0,
                               valid ? PCRE2_NO_UTF_CHECK : 0, pcre.Data, pcre.Match);
    if (rc >= 0) return 1;
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    if (error) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        *error = reinterpret_cast<const char*>(message);
    }
    return -1;
}

// A header's value as text: UTF-8 where it is UTF-8, else the bytes read
// as ISO-8859-9, as the exchange's panes show them.
std::string HeaderText(const std::string& value) {
    return IsValidUtf8(value) ? value : ReplyTextToUtf8(value, TTextEncoding::Latin5);
}

struct TCheckRunner::TImpl {
    TCheckReply Reply;  // its Body moved into Body
    std::shared_ptr<const std::string> Body;
    std::shared_ptr<const TReplyDocument> Doc;  // shared with the XPath bar's, where the bytes are the same
    TXmlCharset Charset;
    bool Decoded = false;     // BodyText() has been worked out
    bool Plain = true;        // BodyText() is the body's own bytes, else DecodedBody
    bool Valid = false;       // BodyText() is UTF-8 through and through
    std::string DecodedBody;  // the body as UTF-8, where it is in another encoding

    explicit TImpl(TCheckReply reply)
        : Reply(std::move(reply)),
          Body(std::make_shared<const std::string>(std::move(Reply.Body))),
          Charset(DetectCharset(Body->data(), Body->size())) {}

    const TReplyDocument& Document() {
        if (!Doc) Doc = SharedReplyDocument(Body);
        return *Doc;
    }

    bool OneByte() const {
        return Charset == TXmlCharset::Latin5 || Charset == TXmlCharset::Cp1254 || Charset == TXmlCharset::Latin1 ||
               Charset == TXmlCharset::Other;
    }

    // The body as characters: read in the encoding its byte-order mark or
    // XML declaration names, as UTF-8 (decoded once, at the first check
    // that needs it, where it is not UTF-8 or ASCII already), the
    // byte-order mark left out.
    std::string_view BodyText() {
        const std::string& b = *Body;
        if (!Decoded) {
            Decoded = true;
            if (Charset == TXmlCharset::Utf8) {
                const bool bom = b.size() >= 3 && std::memcmp(b.data(), "\xEF\xBB\xBF", 3) == 0;
                Valid = IsUtf8Text(b.data() + (bom ? 3 : 0), b.size() - (bom ? 3 : 0));
            } else if ((OneByte() || Charset == TXmlCharset::Ascii) && IsAscii(b)) {
                Valid = true;  // the same bytes in UTF-8
            } else {
                AppendReplyText(DecodedBody, b.data(), b.size(), Charset);
                Valid = true;
                Plain = false;
            }
        }
        if (Plain) {
            const bool bom = Charset == TXmlCharset::Utf8 && b.size() >= 3 && std::memcmp(b.data(), "\xEF\xBB\xBF", 3) == 0;
            return std::string_view(b).substr(bom ? 3 : 0);
        }
        return DecodedBody;
    }

    static bool IsAscii(const std::string& s) {
        const char* p = s.data();
        const char* end = p + s.size();
        for (; end - p >= 8; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) return false;
        }
        for (; p < end; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) return false;
        return true;
    }

    // The body against a check's value. A one-byte reply is not decoded for
    // ==, != and contains: the value is put into its encoding instead (each
    // of its characters is one byte, so both compare alike).
    TCheckOutcome AgainstBody(const TCheck& c) {
        const std::string& b = *Body;
        const bool bytes = OneByte() && !c.ValueIsNumber &&
                           (c.Op == TCheckOp::Eq || c.Op == TCheckOp::Ne || c.Op == TCheckOp::Contains);
        if (!bytes) {
            const std::string_view text = BodyText();
            return AgainstText(c, text, Valid ? 1 : 0);
        }
        TCheckOutcome o;
        std::string head;
        AppendReplyText(head, b.data(), std::min<size_t>(b.size(), 4 * kGotChars + 4), Charset);
        o.Got = Quoted(head);
        std::string value;
        const bool writable = EncodeReplyText(c.String, Charset, value);
        if (c.Op == TCheckOp::Contains)
            o.Passed = writable && b.find(value) != std::string::npos;
        else
            o.Passed = (writable && b == value) == (c.Op == TCheckOp::Eq);
        return o;
    }

    // The first header of that name (letter case ignored), continuation
    // lines joined; false when there is none.
    bool Header(const std::string& name, std::string& value) const {
        const THttpHead* head = Reply.Head.Final();
        const THeaderField* f = head ? FindHeader(head->Fields, name) : nullptr;
        if (f) value = f->Value;
        return f != nullptr;
    }

    // A text subject, UTF-8, against the check's value: both compare as
    // characters (UTF-8's byte order is the characters' order).
    // known: -1 when it is not known whether the text is UTF-8 throughout.
    TCheckOutcome AgainstText(const TCheck& c, std::string_view text, int known = -1) {
        TCheckOutcome o;
        // Only what Quote shows is copied, not a whole large body.
        o.Got = Quoted(std::string(text.substr(0, 4 * kGotChars + 4)));
        if (c.Op == TCheckOp::Matches) {
            std::string error;
            const int found = known < 0 ? SearchPattern(c.String, text, &error)
                                        : SearchPattern(c.String, text, known == 1, &error);
            if (found < 0) o.Got = TMessage(kCheckSearchStopped, {o.Got, error});
            o.Passed = found == 1;
            return o;
        }
        if (c.Op == TCheckOp::Contains) {
            o.Passed = text.find(c.String) != std::string_view::npos;
            return o;
        }
        if (c.ValueIsNumber) {
            double d = 0;
            o.Passed = TextNumber(std::string(text), d) ? CompareNumbers(c.Op, d, c.Number) : c.Op == TCheckOp::Ne;
            return o;
        }
        o.Passed = Compare(c.Op, text.compare(c.String));
        return o;
    }

    TCheckOutcome AgainstNumber(const TCheck& c, double d) {
        TCheckOutcome o;
        o.Got = TMessage::Verbatim(NumberWord(d));
        o.Passed = CompareNumbers(c.Op, d, c.Number);
        return o;
    }

    TCheckOutcome Run(const TCheck& c) {
        TCheckOutcome o;
        switch (c.Subject) {
            case TCheckSubject::Status: return AgainstNumber(c, Reply.Status);
            case TCheckSubject::Time: return AgainstNumber(c, Reply.TimeMs);
            case TCheckSubject::Bytes: return AgainstNumber(c, static_cast<double>(Body->size()));
            case TCheckSubject::Body: return AgainstBody(c);
            case TCheckSubject::Header: {
                std::string value;
                const bool present = Header(c.Name, value);
                if (c.Op == TCheckOp::Exists || c.Op == TCheckOp::NotExists) {
                    o.Got = present ? Quoted(value) : TMessage(kCheckNoHeader);
                    o.Passed = present == (c.Op == TCheckOp::Exists);
                    return o;
                }
                if (!present) {
                    o.Got = kCheckNoHeader;
                    return o;
                }
                return AgainstText(c, HeaderText(value));
            }
            case TCheckSubject::XPath:
            case TCheckSubject::Capture: {
                const TReplyDocument& doc = Document();
                if (!doc.WellFormed()) {
                    o.Got = TMessage(kCheckNotWellFormed, {NotWellFormedText(doc)});
                    return o;
                }
                const TQueryResult q = doc.Query(c.Expression, 0);
                if (!q.Ok) {
                    o.Got = q.Error;
                    return o;
                }
                const bool empty = q.Type == TQueryType::NodeSet && q.NodeCount == 0;
                if (c.Subject == TCheckSubject::Capture) {
                    // An empty value would go into the next request unseen.
                    o.Captured = q.String;
                    o.Passed = !empty && !o.Captured.empty();
                    if (empty)
                        o.Got = kCheckNoNode;
                    else if (o.Captured.empty())
                        o.Got = TMessage(kCheckEmptyCapture, {c.Name});
                    else
                        o.Got = Quoted(o.Captured);
                    return o;
                }
                if (c.Op == TCheckOp::Exists || c.Op == TCheckOp::NotExists) {
                    bool exists = !empty;
                    if (q.Type == TQueryType::Boolean) exists = q.Boolean;
                    if (q.Type == TQueryType::String) exists = !q.String.empty();
                    if (q.Type == TQueryType::Number) exists = !std::isnan(q.Number);
                    o.Passed = exists == (c.Op == TCheckOp::Exists);
                    o.Got = q.Type == TQueryType::NodeSet
                                ? TMessage(q.NodeCount == 1 ? kCheckOneNode : kCheckNodes, {q.NodeCount})
                                : Quoted(q.String);
                    return o;
                }
                if (empty) {
                    o.Got = kCheckNoNode;
                    return o;
                }
                // The tree's values are UTF-8, whatever the reply's encoding.
                if (q.Type == TQueryType::Number) {
                    if (c.ValueIsNumber) return AgainstNumber(c, q.Number);
                    return AgainstText(c, q.String);
                }
                return AgainstText(c, q.String);
            }
        }
        return o;
    }
};

TCheckRunner::TCheckRunner(TCheckReply reply) : F(std::make_unique<TImpl>(std::move(reply))) {}
TCheckRunner::~TCheckRunner() = default;
TCheckOutcome TCheckRunner::Run(const TCheck& check) { return F->Run(check); }

std::vector<TCheckOutcome> RunChecks(const std::vector<TCheck>& checks, TCheckReply reply) {
    TCheckRunner runner(std::move(reply));
    std::vector<TCheckOutcome> out;
    out.reserve(checks.size());
    for (const TCheck& c : checks) out.push_back(runner.Run(c));
    return out;
}
