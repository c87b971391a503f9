/*
 * Compiles XPath 1.0 expressions into a flat array of expression nodes and evaluates them against
 * a TReplyTree, writing, reading and comparing numbers and strings as libxml2 does. TParser lexes
 * the whole text into tokens and marks '*' and operator names by their position. It then parses by
 * recursive descent into a TProgram, where each node refers to its children by index. Nesting
 * depth and expression height are bounded. TEvaluator resolves each step's name against the tree
 * once, then evaluates the expression recursively. Steps leave node sets sorted and unique by ref.
 * Namespace nodes are refs of their element, with a tag in the low 32 bits.
 */
#include "reply/query/XPath.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/text/AsciiCase.h"
#include "reply/query/XmlChars.h"

// ---------------------------------------------------------------------------
// Numbers, as libxml2 writes and reads them.

std::string XPathNumberToString(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    if (number == 0) return "0";
    char buffer[100];
    // A whole number within int range prints as an integer. For example, 3.0 gives "3" and -12.0
    // gives "-12".
    if (number > INT_MIN && number < INT_MAX && number == static_cast<int>(number)) {
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(number));
        return buffer;
    }
    // Fifteen significant digits, in scientific notation outside
    // [1e-5, 1e9], trailing zeros of the fraction dropped.
    constexpr double kUpper = 1E9, kLower = 1E-5;
    // The buffer is sized for fifteen digits with sign, point, exponent and padding.
    char work[DBL_DIG + 5 + 3 + 5];
    int size;
    const double absolute = std::fabs(number);
    // Numbers above 1e9 or below 1e-5 in magnitude are printed in scientific notation with DBL_DIG
    // - 1 fraction digits.
    if (absolute > kUpper || absolute < kLower) {
        const int integerPlace = DBL_DIG + 5 + 1;
        const int fractionPlace = DBL_DIG - 1;
        size = std::snprintf(work, sizeof work, "%*.*e", integerPlace, fractionPlace, number);
        while (size > 0 && work[size] != 'e') size--;
    } else {
        // The digit count before the point sets the count after it, fifteen in all. For example,
        // 123.456 gives log10 2, so 12 fraction digits, "123.456000000000". Likewise 0.001 gives
        // -3, so 18 digits.
        const int integerPlace = static_cast<int>(std::log10(absolute));
        const int fractionPlace = integerPlace > 0 ? DBL_DIG - integerPlace - 1 : DBL_DIG - integerPlace;
        size = std::snprintf(work, sizeof work, "%0.*f", fractionPlace, number);
    }
    // snprintf returns a negative count only on an output error.
    if (size < 0) return "NaN";
    // If the output was cut short, size is clamped to what the buffer holds.
    size = std::min<int>(size, static_cast<int>(sizeof work) - 1);
    // This drops the padding spaces that the field width put in front.
    while (work[0] == ' ') {
        std::memmove(work, work + 1, std::strlen(work));
        size--;
    }
    char* afterFraction = work + size;
    char* ptr = afterFraction;
    // The pointer walks back over trailing zeros. If it reaches the point, the point is dropped
    // too. For example, "0.500000000000000" becomes "0.5".
    while (ptr > work && *(--ptr) == '0') {
    }
    if (*ptr != '.') ptr++;
    std::memmove(ptr, afterFraction, std::strlen(afterFraction) + 1);
    return work;
}

namespace {

// After the leading zeros of a fraction, at most this many digits are accumulated, and the rest
// are skipped.
constexpr int kMaxFraction = 20;

bool IsBlank(unsigned char c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

}  // namespace

// Reads a whole string as a number: blanks, an optional '-', digits, an optional fraction and
// exponent, then blanks. Anything else gives NaN. For example, " 12.5 " gives 12.5, "1e3" gives
// 1000, and "+1" or "1x" give NaN.
double XPathStringToNumber(const std::string& str) {
    const unsigned char* cur = reinterpret_cast<const unsigned char*>(str.c_str());
    double ret = 0;
    bool ok = false, negative = false, negativeExponent = false;
    int exponent = 0;
    while (IsBlank(*cur)) cur++;
    if (*cur != '.' && (*cur < '0' || *cur > '9') && *cur != '-') return std::nan("");
    if (*cur == '-') {
        negative = true;
        cur++;
    }
    while (*cur >= '0' && *cur <= '9') {
        ret = ret * 10;
        ret = ret + static_cast<double>(*cur - '0');
        ok = true;
        cur++;
    }
    if (*cur == '.') {
        int frac = 0;
        double fraction = 0;
        cur++;
        // A point with no digit on either side, as in "." or "-.", is NaN. "5." is 5.
        if ((*cur < '0' || *cur > '9') && !ok) return std::nan("");
        // Leading zeros of the fraction count toward its scale but do not use up the digit budget.
        // For example, "0.000123" gives 123 / 10^6.
        while (*cur == '0') {
            frac++;
            cur++;
        }
        const int max = frac + kMaxFraction;
        while (*cur >= '0' && *cur <= '9' && frac < max) {
            fraction = fraction * 10 + (*cur - '0');
            frac++;
            cur++;
        }
        fraction /= std::pow(10.0, frac);
        ret = ret + fraction;
        while (*cur >= '0' && *cur <= '9') cur++;
    }
    if (*cur == 'e' || *cur == 'E') {
        cur++;
        if (*cur == '-') {
            negativeExponent = true;
            cur++;
        } else if (*cur == '+') {
            cur++;
        }
        while (*cur >= '0' && *cur <= '9') {
            // The exponent stops growing past a million. Such powers already overflow to infinity
            // or underflow to zero.
            if (exponent < 1000000) exponent = exponent * 10 + (*cur - '0');
            cur++;
        }
    }
    while (IsBlank(*cur)) cur++;
    if (*cur != 0) return std::nan("");
    if (negative) ret = -ret;
    if (negativeExponent) exponent = -exponent;
    // The exponent scales the integer and fraction parts together.
    ret *= std::pow(10.0, static_cast<double>(exponent));
    return ret;
}

// ---------------------------------------------------------------------------
// The compiled expression.

namespace {

enum class TAxis : uint8_t {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Namespace,
    Parent,
    Preceding,
    PrecedingSibling,
    Self
};

// These axes yield nodes nearest first. Predicate positions count in that order, and ApplyStep
// puts the result back in ref order.
bool IsReverse(TAxis a) {
    return a == TAxis::Ancestor || a == TAxis::AncestorOrSelf || a == TAxis::Preceding ||
           a == TAxis::PrecedingSibling;
}

// PrefixAny is the test "p:*". PITarget is processing-instruction with a literal target.
enum class TTest : uint8_t { Name, PrefixAny, Any, Node, Text, Comment, PI, PITarget };

// Preds are indices into the program's expressions. Id is unique per step across the program and
// indexes the evaluator's per-tree name tables.
struct TStep {
    TAxis Axis = TAxis::Child;
    TTest Test = TTest::Node;
    std::string Name;  // a name, a prefix, a PI target
    std::vector<int> Preds;
    uint32_t Id = 0;  // of the step in the program
};

enum class TOp : uint8_t {
    Or, And, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod, Neg, Union, Literal, Number, Call, Path
};

enum class TFn : uint8_t {
    Last, Position, Count, Id, LocalName, NamespaceUri, Name, String, Concat, StartsWith, Contains,
    SubstringBefore, SubstringAfter, Substring, StringLength, NormalizeSpace, Translate, Boolean, Not, True,
    False, Lang, Number, Sum, Floor, Ceiling, Round
};

// Min and Max bound the argument count, checked when parsing. Type is the result type used for
// static typing.
struct TFnInfo {
    const char* Name;
    TFn Fn;
    int Min, Max;
    TXPathType Type;
};

// A Max of INT_MAX means no upper limit, as for concat.
constexpr TFnInfo kFunctions[] = {
    {"last", TFn::Last, 0, 0, TXPathType::Number},
    {"position", TFn::Position, 0, 0, TXPathType::Number},
    {"count", TFn::Count, 1, 1, TXPathType::Number},
    {"id", TFn::Id, 1, 1, TXPathType::NodeSet},
    {"local-name", TFn::LocalName, 0, 1, TXPathType::String},
    {"namespace-uri", TFn::NamespaceUri, 0, 1, TXPathType::String},
    {"name", TFn::Name, 0, 1, TXPathType::String},
    {"string", TFn::String, 0, 1, TXPathType::String},
    {"concat", TFn::Concat, 2, INT_MAX, TXPathType::String},
    {"starts-with", TFn::StartsWith, 2, 2, TXPathType::Boolean},
    {"contains", TFn::Contains, 2, 2, TXPathType::Boolean},
    {"substring-before", TFn::SubstringBefore, 2, 2, TXPathType::String},
    {"substring-after", TFn::SubstringAfter, 2, 2, TXPathType::String},
    {"substring", TFn::Substring, 2, 3, TXPathType::String},
    {"string-length", TFn::StringLength, 0, 1, TXPathType::Number},
    {"normalize-space", TFn::NormalizeSpace, 0, 1, TXPathType::String},
    {"translate", TFn::Translate, 3, 3, TXPathType::String},
    {"boolean", TFn::Boolean, 1, 1, TXPathType::Boolean},
    {"not", TFn::Not, 1, 1, TXPathType::Boolean},
    {"true", TFn::True, 0, 0, TXPathType::Boolean},
    {"false", TFn::False, 0, 0, TXPathType::Boolean},
    {"lang", TFn::Lang, 1, 1, TXPathType::Boolean},
    {"number", TFn::Number, 0, 1, TXPathType::Number},
    {"sum", TFn::Sum, 1, 1, TXPathType::Number},
    {"floor", TFn::Floor, 1, 1, TXPathType::Number},
    {"ceiling", TFn::Ceiling, 1, 1, TXPathType::Number},
    {"round", TFn::Round, 1, 1, TXPathType::Number},
};

// A node of the expression array. Children are indices into the same array, with -1 for none. A
// and B are operands of binary operators, and A alone is the operand of Neg. Args belong to Call,
// Num to Number and Str to Literal.
struct TExpr {
    TOp Op = TOp::Literal;
    int A = -1, B = -1;
    std::vector<int> Args;
    double Num = 0;
    std::string Str;
    TFn Fn = TFn::True;
    size_t Pos = 0;  // character in the expression
    // A path: from the root, from a filter expression (with its predicates),
    // or from the context node; then its steps.
    bool Absolute = false;
    int Filter = -1;
    std::vector<int> FilterPreds;
    std::vector<TStep> Steps;
};

}  // namespace

// Root indexes the top expression. StepCount is the number of steps handed out, so every TStep Id
// is below it.
struct TXPathExpression::TProgram {
    std::vector<TExpr> Exprs;
    int Root = -1;
    uint32_t StepCount = 0;
};

// ---------------------------------------------------------------------------
// Lexer and parser.

namespace {

enum class TTok : uint8_t {
    End, LParen, RParen, LBracket, RBracket, Dot, DotDot, At, Comma, ColonColon,
    Slash, SlashSlash, Pipe, Plus, Minus, Eq, Ne, Lt, Le, Gt, Ge, Star,
    Name,      // a QName or NCName:* (Text holds it), or an operator name
    Literal, Number, Dollar
};

// On a Number token, Num holds its value. On a Name, Num is 1 when the name was taken as an
// operator.
struct TToken {
    TTok Kind = TTok::End;
    std::string Text;
    double Num = 0;
    size_t At = 0;  // byte offset
};

// The next code point of (valid or not) UTF-8.
char32_t Decode(const std::string& s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more == 0 || i + static_cast<size_t>(more) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3Fu >> more);
    for (int k = 1; k <= more; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3Fu);
    }
    i += static_cast<size_t>(more) + 1;
    return cp;
}

// Builds P from S. Every error throws EXPathError with an offset counted in characters, not bytes.
class TParser {
public:
    TParser(const std::string& s, TXPathExpression::TProgram& p) : S(s), P(p) {}

    void Run() {
        Lex();
        P.Root = ParseExpr(0);
        if (Cur().Kind != TTok::End) Fail(kXPathTextAfter, Cur().At);
        // The evaluator recurses as deep as the expression is high: a long
        // chain of operators must not run it out of stack.
        std::vector<int> height(P.Exprs.size(), 1);
        // Each node is added after its children, because Add runs once they are parsed. So one
        // forward pass has every child's height ready before its parent. For example, "1+2+3"
        // gives heights 1, 1, 2, 1, 3.
        for (size_t i = 0; i < P.Exprs.size(); ++i) {
            const TExpr& e = P.Exprs[i];
            int h = 0;
            auto child = [&](int c) {
                if (c >= 0) h = std::max(h, height[static_cast<size_t>(c)]);
            };
            child(e.A);
            child(e.B);
            child(e.Filter);
            for (int a : e.Args) child(a);
            for (int p : e.FilterPreds) child(p);
            for (const TStep& st : e.Steps)
                for (int p : st.Preds) child(p);
            height[i] = h + 1;
            if (height[i] > kMaxHeight) throw EXPathError(kXPathTooDeep, e.Pos);
        }
    }

private:
    const std::string& S;
    TXPathExpression::TProgram& P;
    std::vector<TToken> Toks;
    size_t K = 0;
    // kMaxDepth bounds the parser's own recursion. kMaxHeight bounds the evaluator's recursion.
    static constexpr int kMaxDepth = 500;
    static constexpr int kMaxHeight = 256;

    // Counted from the last place asked for, which lies near, so a long
    // expression is not counted again for each of its operators.
    mutable size_t FCountedBytes = 0, FCountedChars = 0;
    // Counts UTF-8 lead bytes before byteAt, moving forward or back from the offset asked for
    // last. For example, in "é/a", byte 3 (the 'a') is character 2.
    size_t Chars(size_t byteAt) const {
        if (byteAt > S.size()) byteAt = S.size();
        const auto starts = [&](size_t i) { return (static_cast<unsigned char>(S[i]) & 0xC0) != 0x80; };
        for (size_t i = FCountedBytes; i < byteAt; ++i) FCountedChars += starts(i);
        for (size_t i = byteAt; i < FCountedBytes; ++i) FCountedChars -= starts(i);
        FCountedBytes = byteAt;
        return FCountedChars;
    }
    [[noreturn]] void Fail(TMessage message, size_t byteAt) const { throw EXPathError(std::move(message), Chars(byteAt)); }

    const TToken& Cur() const { return Toks[K]; }
    // Lookahead past the end is clamped to the final End token.
    const TToken& Next(size_t n = 1) const { return Toks[std::min(K + n, Toks.size() - 1)]; }
    bool Is(TTok t) const { return Cur().Kind == t; }
    bool IsName(const char* n) const { return Cur().Kind == TTok::Name && Cur().Text == n; }
    void Expect(TTok t, const TFormat& expected) {
        if (!Is(t)) Fail(expected, Cur().At);
        ++K;
    }

    // An NCName from i, or empty.
    std::string NCName(size_t& i) const {
        const size_t start = i;
        size_t j = i;
        if (j >= S.size()) return {};
        char32_t c = Decode(S, j);
        if (c == ':' || !IsXmlNameStartChar(c)) return {};
        i = j;
        while (i < S.size()) {
            j = i;
            c = Decode(S, j);
            if (c == ':' || !IsXmlNameChar(c)) break;
            i = j;
        }
        return S.substr(start, i - start);
    }

    // Tokenizes all of S up front. The token list always ends with one End token at offset
    // S.size().
    void Lex() {
        size_t i = 0;
        const size_t n = S.size();
        while (true) {
            while (i < n && IsBlank(static_cast<unsigned char>(S[i]))) ++i;
            TToken t;
            t.At = i;
            if (i >= n) {
                t.Kind = TTok::End;
                Toks.push_back(t);
                break;
            }
            const char c = S[i];
            const char d = i + 1 < n ? S[i + 1] : '\0';
            auto single = [&](TTok k, size_t len) {
                t.Kind = k;
                i += len;
            };
            switch (c) {
                case '(': single(TTok::LParen, 1); break;
                case ')': single(TTok::RParen, 1); break;
                case '[': single(TTok::LBracket, 1); break;
                case ']': single(TTok::RBracket, 1); break;
                case '@': single(TTok::At, 1); break;
                case ',': single(TTok::Comma, 1); break;
                case '|': single(TTok::Pipe, 1); break;
                case '+': single(TTok::Plus, 1); break;
                case '-': single(TTok::Minus, 1); break;
                case '=': single(TTok::Eq, 1); break;
                case '$': single(TTok::Dollar, 1); break;
                case '*': single(TTok::Star, 1); break;
                case '/': d == '/' ? single(TTok::SlashSlash, 2) : single(TTok::Slash, 1); break;
                case '!':
                    if (d != '=') Fail(kXPathNotAnOperator, i);
                    single(TTok::Ne, 2);
                    break;
                case '<': d == '=' ? single(TTok::Le, 2) : single(TTok::Lt, 1); break;
                case '>': d == '=' ? single(TTok::Ge, 2) : single(TTok::Gt, 1); break;
                case ':':
                    if (d != ':') Fail(kXPathUnexpectedColon, i);
                    single(TTok::ColonColon, 2);
                    break;
                case '"':
                case '\'': {
                    // XPath literals have no escapes. A literal runs to the next quote of the same
                    // kind.
                    const size_t close = S.find(c, i + 1);
                    if (close == std::string::npos) Fail(kXPathLiteralNotClosed, i);
                    t.Kind = TTok::Literal;
                    t.Text = S.substr(i + 1, close - i - 1);
                    i = close + 1;
                    break;
                }
                default:
                    // ".5" starts a number. A point not followed by a digit is Dot, or DotDot for
                    // "..".
                    if ((c >= '0' && c <= '9') || (c == '.' && d >= '0' && d <= '9')) {
                        t.Kind = TTok::Number;
                        t.Num = LexNumber(i);
                    } else if (c == '.') {
                        d == '.' ? single(TTok::DotDot, 2) : single(TTok::Dot, 1);
                    } else {
                        size_t j = i;
                        std::string name = NCName(j);
                        if (name.empty()) Fail(kXPathUnexpectedCharacter, i);
                        // prefix:local or prefix:*
                        if (j + 1 < n && S[j] == ':' && S[j + 1] != ':') {
                            if (S[j + 1] == '*') {
                                name += ":*";
                                j += 2;
                            } else {
                                size_t k = j + 1;
                                const std::string local = NCName(k);
                                if (local.empty()) Fail(kXPathNameAfterColon, j + 1);
                                name += ":" + local;
                                j = k;
                            }
                        }
                        t.Kind = TTok::Name;
                        t.Text = std::move(name);
                        i = j;
                    }
            }
            Toks.push_back(std::move(t));
        }
        // '*' and operator names: an operator unless at the start or after
        // @, ::, (, [, ',' or an operator.
        for (size_t k = 0; k < Toks.size(); ++k) {
            TToken& t = Toks[k];
            if (t.Kind != TTok::Star && t.Kind != TTok::Name) continue;
            bool operatorPlace = false;
            if (k > 0) {
                const TTok p = Toks[k - 1].Kind;
                const bool pAllows = p == TTok::At || p == TTok::ColonColon || p == TTok::LParen ||
                                     p == TTok::LBracket || p == TTok::Comma || IsOperator(Toks[k - 1]);
                operatorPlace = !pAllows;
            }
            if (operatorPlace) {
                if (t.Kind == TTok::Star) {
                    t.Text = "*";
                    t.Kind = TTok::Name;  // the multiply operator, spelled as a name
                    t.Num = 1;            // marks an operator
                } else if (t.Text == "and" || t.Text == "or" || t.Text == "mod" || t.Text == "div") {
                    t.Num = 1;
                } else {
                    Fail(kXPathOperatorExpected, t.At);
                }
            }
        }
    }

    static bool IsOperator(const TToken& t) {
        switch (t.Kind) {
            case TTok::Slash: case TTok::SlashSlash: case TTok::Pipe: case TTok::Plus: case TTok::Minus:
            case TTok::Eq: case TTok::Ne: case TTok::Lt: case TTok::Le: case TTok::Gt: case TTok::Ge:
                return true;
            case TTok::Name: return t.Num == 1;
            default: return false;
        }
    }

    bool IsOp(const char* name) const { return Cur().Kind == TTok::Name && Cur().Num == 1 && Cur().Text == name; }

    // Leaves i just after the number.
    double LexNumber(size_t& i) {
        // As libxml2 reads a number in an expression (an exponent too).
        double ret = 0;
        bool ok = false;
        while (i < S.size() && S[i] >= '0' && S[i] <= '9') {
            ret = ret * 10;
            ret = ret + static_cast<double>(S[i] - '0');
            ok = true;
            ++i;
        }
        if (i < S.size() && S[i] == '.') {
            int frac = 0;
            double fraction = 0;
            ++i;
            if (!ok && !(i < S.size() && S[i] >= '0' && S[i] <= '9')) Fail(kXPathNumberExpected, i);
            while (i < S.size() && S[i] == '0') {
                ++frac;
                ++i;
            }
            const int max = frac + kMaxFraction;
            while (i < S.size() && S[i] >= '0' && S[i] <= '9' && frac < max) {
                fraction = fraction * 10 + (S[i] - '0');
                ++frac;
                ++i;
            }
            fraction /= std::pow(10.0, frac);
            ret = ret + fraction;
            while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i;
        }
        if (i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
            ++i;
            bool negative = false;
            int exponent = 0;
            if (i < S.size() && S[i] == '-') {
                negative = true;
                ++i;
            } else if (i < S.size() && S[i] == '+') {
                ++i;
            }
            while (i < S.size() && S[i] >= '0' && S[i] <= '9') {
                if (exponent < 1000000) exponent = exponent * 10 + (S[i] - '0');
                ++i;
            }
            if (negative) exponent = -exponent;
            ret *= std::pow(10.0, static_cast<double>(exponent));
        }
        return ret;
    }

    // Returns the node's index. The index stays valid as the vector grows, where a reference would
    // not.
    int Add(TExpr e) {
        P.Exprs.push_back(std::move(e));
        return static_cast<int>(P.Exprs.size() - 1);
    }

    int Binary(TOp op, int a, int b, size_t at) {
        TExpr e;
        e.Op = op;
        e.A = a;
        e.B = b;
        e.Pos = Chars(at);
        return Add(std::move(e));
    }

    // Depth grows only at parentheses, predicates, function arguments and unary minus, so only
    // those nest toward the limit.
    void Deeper(int depth) const {
        if (depth > kMaxDepth) Fail(kXPathTooDeep, Cur().At);
    }

    // Precedence runs from or (lowest) through and, equality, relational, additive, multiplicative
    // and unary. Each level folds to the left, so "1-2-3" is (1-2)-3.
    int ParseExpr(int depth) {
        Deeper(depth);
        int a = ParseAnd(depth);
        while (IsOp("or")) {
            const size_t at = Cur().At;
            ++K;
            a = Binary(TOp::Or, a, ParseAnd(depth), at);
        }
        return a;
    }
    int ParseAnd(int depth) {
        int a = ParseEquality(depth);
        while (IsOp("and")) {
            const size_t at = Cur().At;
            ++K;
            a = Binary(TOp::And, a, ParseEquality(depth), at);
        }
        return a;
    }
    int ParseEquality(int depth) {
        int a = ParseRelational(depth);
        while (Is(TTok::Eq) || Is(TTok::Ne)) {
            const TOp op = Is(TTok::Eq) ? TOp::Eq : TOp::Ne;
            const size_t at = Cur().At;
            ++K;
            a = Binary(op, a, ParseRelational(depth), at);
        }
        return a;
    }
    int ParseRelational(int depth) {
        int a = ParseAdditive(depth);
        while (Is(TTok::Lt) || Is(TTok::Le) || Is(TTok::Gt) || Is(TTok::Ge)) {
            const TOp op = Is(TTok::Lt) ? TOp::Lt : Is(TTok::Le) ? TOp::Le : Is(TTok::Gt) ? TOp::Gt : TOp::Ge;
            const size_t at = Cur().At;
            ++K;
            a = Binary(op, a, ParseAdditive(depth), at);
        }
        return a;
    }
    int ParseAdditive(int depth) {
        int a = ParseMultiplicative(depth);
        while (Is(TTok::Plus) || Is(TTok::Minus)) {
            const TOp op = Is(TTok::Plus) ? TOp::Add : TOp::Sub;
            const size_t at = Cur().At;
            ++K;
            a = Binary(op, a, ParseMultiplicative(depth), at);
        }
        return a;
    }
    int ParseMultiplicative(int depth) {
        int a = ParseUnary(depth);
        while (IsOp("*") || IsOp("div") || IsOp("mod")) {
            const TOp op = IsOp("*") ? TOp::Mul : IsOp("div") ? TOp::Div : TOp::Mod;
            const size_t at = Cur().At;
            ++K;
            a = Binary(op, a, ParseUnary(depth), at);
        }
        return a;
    }
    // Unary minus binds looser than union: "-a|b" parses as -(a|b). Each minus adds depth, so a
    // run of minuses is bounded.
    int ParseUnary(int depth) {
        if (Is(TTok::Minus)) {
            const size_t at = Cur().At;
            ++K;
            Deeper(depth + 1);
            TExpr e;
            e.Op = TOp::Neg;
            e.A = ParseUnary(depth + 1);
            e.Pos = Chars(at);
            return Add(std::move(e));
        }
        int a = ParsePath(depth);
        while (Is(TTok::Pipe)) {
            const size_t at = Cur().At;
            ++K;
            a = Binary(TOp::Union, a, ParsePath(depth), at);
        }
        return a;
    }

    static bool IsNodeType(const std::string& n) {
        return n == "node" || n == "text" || n == "comment" || n == "processing-instruction";
    }

    // A Name taken as an operator never starts a step. A Name before '(' starts one only as a
    // node-type test: "text()" is a step, but "count(x)" is a filter expression.
    bool StartsStep() const {
        switch (Cur().Kind) {
            case TTok::Dot: case TTok::DotDot: case TTok::At: case TTok::Star: return true;
            case TTok::Name:
                if (Cur().Num == 1) return false;
                if (Next().Kind == TTok::ColonColon) return true;
                if (Next().Kind == TTok::LParen) return IsNodeType(Cur().Text);
                return true;
            default: return false;
        }
    }

    // "/" alone selects the root. "//" must be followed by a step.
    int ParsePath(int depth) {
        TExpr e;
        e.Op = TOp::Path;
        e.Pos = Chars(Cur().At);
        if (Is(TTok::Slash)) {
            ++K;
            e.Absolute = true;
            if (StartsStep()) ParseRelative(e, depth);
            return Add(std::move(e));
        }
        if (Is(TTok::SlashSlash)) {
            ++K;
            e.Absolute = true;
            AddDescendantOrSelf(e);
            if (!StartsStep()) Fail(kXPathStepAfterSlashes, Cur().At);
            ParseRelative(e, depth);
            return Add(std::move(e));
        }
        if (StartsStep()) {
            ParseRelative(e, depth);
            return Add(std::move(e));
        }
        // A filter expression, perhaps followed by a path.
        const int primary = ParsePrimary(depth);
        std::vector<int> preds;
        while (Is(TTok::LBracket)) preds.push_back(ParsePredicate(depth));
        // A bare primary, with no predicates and no path after it, is returned itself rather than
        // wrapped, so "1+2" holds no Path nodes.
        if (preds.empty() && !Is(TTok::Slash) && !Is(TTok::SlashSlash)) return primary;
        e.Filter = primary;
        e.FilterPreds = std::move(preds);
        if (Is(TTok::Slash) || Is(TTok::SlashSlash)) {
            // For example, in "f()//x", the "//" inserts descendant-or-self::node() before x.
            if (Is(TTok::SlashSlash)) AddDescendantOrSelf(e);
            ++K;
            if (!StartsStep()) Fail(kXPathStepExpected, Cur().At);
            ParseRelative(e, depth);
        }
        return Add(std::move(e));
    }

    // This is the step that "//" stands for, descendant-or-self::node(), and it gets its own Id
    // like any parsed step.
    void AddDescendantOrSelf(TExpr& e) {
        TStep s;
        s.Axis = TAxis::DescendantOrSelf;
        s.Test = TTest::Node;
        s.Id = P.StepCount++;
        e.Steps.push_back(std::move(s));
    }

    void ParseRelative(TExpr& e, int depth) {
        for (;;) {
            e.Steps.push_back(ParseStep(depth));
            if (Is(TTok::Slash)) {
                ++K;
            } else if (Is(TTok::SlashSlash)) {
                ++K;
                AddDescendantOrSelf(e);
            } else {
                return;
            }
            if (!StartsStep()) Fail(kXPathStepExpected, Cur().At);
        }
    }

    TStep ParseStep(int depth) {
        TStep s;
        // The Id is given before any predicates are parsed, so a step's Id is lower than those of
        // steps nested in its predicates.
        s.Id = P.StepCount++;
        if (Is(TTok::Dot)) {
            ++K;
            s.Axis = TAxis::Self;
            s.Test = TTest::Node;
            return s;
        }
        if (Is(TTok::DotDot)) {
            ++K;
            s.Axis = TAxis::Parent;
            s.Test = TTest::Node;
            return s;
        }
        s.Axis = TAxis::Child;
        if (Is(TTok::At)) {
            ++K;
            s.Axis = TAxis::Attribute;
        } else if (Is(TTok::Name) && Next().Kind == TTok::ColonColon) {
            static const std::pair<const char*, TAxis> kAxes[] = {
                {"ancestor", TAxis::Ancestor}, {"ancestor-or-self", TAxis::AncestorOrSelf},
                {"attribute", TAxis::Attribute}, {"child", TAxis::Child}, {"descendant", TAxis::Descendant},
                {"descendant-or-self", TAxis::DescendantOrSelf}, {"following", TAxis::Following},
                {"following-sibling", TAxis::FollowingSibling}, {"namespace", TAxis::Namespace},
                {"parent", TAxis::Parent}, {"preceding", TAxis::Preceding},
                {"preceding-sibling", TAxis::PrecedingSibling}, {"self", TAxis::Self}};
            bool found = false;
            // Each axis name is matched exactly, and the whole table is searched.
            for (const auto& [name, axis] : kAxes)
                if (Cur().Text == name) {
                    s.Axis = axis;
                    found = true;
                }
            if (!found) Fail(TMessage(kXPathUnknownAxis, {Cur().Text}), Cur().At);
            // This skips the axis name and the "::".
            K += 2;
        }
        // The node test.
        if (Is(TTok::Star)) {
            ++K;
            s.Test = TTest::Any;
        } else if (Is(TTok::Name) && Cur().Num != 1) {
            const std::string name = Cur().Text;
            const size_t at = Cur().At;
            ++K;
            if (Is(TTok::LParen)) {
                if (!IsNodeType(name)) Fail(TMessage(kXPathUnknownNodeType, {name}), at);
                ++K;
                if (name == "processing-instruction" && Is(TTok::Literal)) {
                    s.Test = TTest::PITarget;
                    s.Name = Cur().Text;
                    ++K;
                } else {
                    s.Test = name == "node" ? TTest::Node
                             : name == "text" ? TTest::Text
                             : name == "comment" ? TTest::Comment
                                                 : TTest::PI;
                }
                Expect(TTok::RParen, kXPathCloseNodeTest);
            } else if (name.size() > 2 && name.compare(name.size() - 2, 2, ":*") == 0) {
                s.Test = TTest::PrefixAny;
                s.Name = name.substr(0, name.size() - 1);  // "p:"
            } else {
                s.Test = TTest::Name;
                s.Name = name;
            }
        } else {
            Fail(kXPathNodeTestExpected, Cur().At);
        }
        while (Is(TTok::LBracket)) s.Preds.push_back(ParsePredicate(depth));
        return s;
    }

    int ParsePredicate(int depth) {
        ++K;  // [
        const int e = ParseExpr(depth + 1);
        Expect(TTok::RBracket, kXPathClosePredicate);
        return e;
    }

    int ParsePrimary(int depth) {
        const TToken& t = Cur();
        TExpr e;
        e.Pos = Chars(t.At);
        switch (t.Kind) {
            case TTok::Dollar:
                // Fail does not return, so control never falls into the next case.
                Fail(kXPathNoVariables, t.At);
            case TTok::LParen: {
                ++K;
                const int inner = ParseExpr(depth + 1);
                Expect(TTok::RParen, kXPathCloseParen);
                // Parentheses get no node of their own; the inner expression's index is returned.
                return inner;
            }
            case TTok::Literal:
                e.Op = TOp::Literal;
                e.Str = t.Text;
                ++K;
                return Add(std::move(e));
            case TTok::Number:
                e.Op = TOp::Number;
                e.Num = t.Num;
                ++K;
                return Add(std::move(e));
            case TTok::Name:
                // A node-type name before '(' never gets here, because StartsStep already took it
                // as a step.
                if (t.Num != 1 && Next().Kind == TTok::LParen) {
                    const TFnInfo* info = nullptr;
                    for (const TFnInfo& f : kFunctions)
                        if (t.Text == f.Name) info = &f;
                    if (info == nullptr) Fail(TMessage(kXPathUnknownFunction, {t.Text}), t.At);
                    K += 2;
                    e.Op = TOp::Call;
                    e.Fn = info->Fn;
                    if (!Is(TTok::RParen)) {
                        for (;;) {
                            e.Args.push_back(ParseExpr(depth + 1));
                            if (!Is(TTok::Comma)) break;
                            ++K;
                        }
                    }
                    Expect(TTok::RParen, kXPathCloseArguments);
                    const int n = static_cast<int>(e.Args.size());
                    // The message chosen says "exactly one", "exactly n", "at least n" or "between
                    // min and max", from the function's bounds.
                    if (n < info->Min || n > info->Max)
                        Fail(info->Min == info->Max
                                 ? TMessage(info->Min == 1 ? kXPathTakesOne : kXPathTakes, {info->Name, info->Min})
                             : info->Max == INT_MAX ? TMessage(kXPathTakesAtLeast, {info->Name, info->Min})
                                                    : TMessage(kXPathTakesEither, {info->Name, info->Min, info->Max}),
                             t.At);
                    return Add(std::move(e));
                }
                break;
            default:
                break;
        }
        if (t.Kind == TTok::End) Fail(kXPathEndsTooSoon, t.At);
        Fail(kXPathExpressionExpected, t.At);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Nodes as XPath sees them.

namespace {

const char* const kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The in-scope namespace declarations of an element, in the order libxml2's
// namespace axis gives them: the nearest declaration of each prefix, the
// outermost first (its list reversed).
std::vector<uint32_t> InScope(const TReplyTree& t, uint32_t e) {
    std::vector<uint32_t> decls;
    std::vector<uint32_t> seen;  // prefix name ids
    for (uint32_t cur = e; cur != 0; cur = t.Node(cur).Parent) {
        const TTreeNode& n = t.Node(cur);
        for (uint32_t k = cur + 1;
             k < n.End && (t.Node(k).Kind == TTreeKind::Namespace || t.Node(k).Kind == TTreeKind::Attribute); ++k) {
            const TTreeNode& d = t.Node(k);
            if (d.Kind != TTreeKind::Namespace) continue;
            if (std::find(seen.begin(), seen.end(), d.Name) != seen.end()) continue;
            seen.push_back(d.Name);
            if (d.ValueLength != 0) decls.push_back(k);
        }
    }
    std::reverse(decls.begin(), decls.end());
    return decls;
}

// The URI a prefix stands for at an element; empty when none.
std::string ResolvePrefix(const TReplyTree& t, uint32_t e, std::string_view prefix) {
    if (prefix == "xml") return kXmlNamespace;
    for (uint32_t cur = e; cur != 0; cur = t.Node(cur).Parent) {
        const TTreeNode& n = t.Node(cur);
        for (uint32_t k = cur + 1; k < n.End; ++k) {
            const TTreeNode& d = t.Node(k);
            if (d.Kind == TTreeKind::Attribute) continue;
            if (d.Kind != TTreeKind::Namespace) break;
            if (t.Name(d.Name) == prefix) {
                std::string uri;
                t.AppendValue(k, uri);
                return uri;
            }
        }
    }
    return {};
}

}  // namespace

TTreeKind XPathNodeKind(const TReplyTree& tree, TNodeRef node) {
    return IsNamespaceRef(node) ? TTreeKind::Namespace : tree.Node(RefIndex(node)).Kind;
}

std::string XPathNodeName(const TReplyTree& tree, TNodeRef node) {
    if (IsNamespaceRef(node)) {
        // In a namespace ref's low 32 bits, 1 is the implicit xml namespace, and otherwise the
        // declaration node's index plus 2.
        const uint32_t low = static_cast<uint32_t>(node & 0xFFFFFFFFu);
        return low == 1 ? "xml" : tree.Name(tree.Node(low - 2).Name);
    }
    const TTreeNode& n = tree.Node(RefIndex(node));
    switch (n.Kind) {
        case TTreeKind::Element:
        case TTreeKind::Attribute:
        case TTreeKind::PI:
            return tree.Name(n.Name);
        default:
            return {};
    }
}

// The string value stops at cap bytes, except for the xml namespace URI, which is returned whole.
std::string XPathStringValue(const TReplyTree& tree, TNodeRef node, size_t cap) {
    std::string s;
    if (IsNamespaceRef(node)) {
        const uint32_t low = static_cast<uint32_t>(node & 0xFFFFFFFFu);
        if (low == 1) return kXmlNamespace;
        tree.AppendValue(low - 2, s);
    } else {
        tree.AppendStringValue(RefIndex(node), s, cap);
    }
    if (s.size() > cap) s.resize(cap);
    return s;
}

// ---------------------------------------------------------------------------
// Evaluation.

namespace {

// Pos is 1-based within the context set, and Size is that set's count, as last() gives it.
struct TCtx {
    TNodeRef Node;
    size_t Pos, Size;
};

using TNodes = std::vector<TNodeRef>;

bool SortedUnique(const TNodes& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] <= v[i - 1]) return false;
    return true;
}

// Sorting is skipped when the set is already strictly increasing, which a forward step from one
// node yields.
void Normalize(TNodes& v) {
    if (SortedUnique(v)) return;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

TXPathValue MakeString(std::string s) {
    TXPathValue v;
    v.Type = TXPathType::String;
    v.String = std::move(s);
    return v;
}
TXPathValue MakeNumber(double d) {
    TXPathValue v;
    v.Type = TXPathType::Number;
    v.Number = d;
    return v;
}
TXPathValue MakeBoolean(bool b) {
    TXPathValue v;
    v.Type = TXPathType::Boolean;
    v.Boolean = b;
    return v;
}

TXPathType StaticTypeOf(const TXPathExpression::TProgram& p, int ei);

// One evaluator serves one Evaluate call. Its scratch strings and its lazily read ID map belong to
// that call.
class TEvaluator {
public:
    // FindName gives kNoName for a name the tree never uses. Name tests then match nothing, and
    // the descendant search returns at once.
    TEvaluator(const TReplyTree& t, const TXPathExpression::TProgram& p) : T(t), P(p) {
        // The names of the steps as this tree has them.
        StepName.assign(p.StepCount, TReplyTree::kNoName);
        StepPrefix.resize(p.StepCount);
        for (const TExpr& e : p.Exprs)
            for (const TStep& s : e.Steps) {
                if (s.Test == TTest::Name || s.Test == TTest::PITarget) StepName[s.Id] = T.FindName(s.Name);
                // "p:" without its colon, compared with T.Prefix of a node's name.
                if (s.Test == TTest::PrefixAny) StepPrefix[s.Id] = s.Name.substr(0, s.Name.size() - 1);
            }
    }

    TXPathValue Eval(int ei, const TCtx& c) {
        const TExpr& e = P.Exprs[static_cast<size_t>(ei)];
        switch (e.Op) {
            case TOp::Literal: return MakeString(e.Str);
            case TOp::Number: return MakeNumber(e.Num);
            // The C++ operators short-circuit, so B is evaluated only when A does not decide.
            case TOp::Or: return MakeBoolean(Bool(Eval(e.A, c)) || Bool(Eval(e.B, c)));
            case TOp::And: return MakeBoolean(Bool(Eval(e.A, c)) && Bool(Eval(e.B, c)));
            case TOp::Eq:
            case TOp::Ne:
            case TOp::Lt:
            case TOp::Le:
            case TOp::Gt:
            case TOp::Ge: {
                // The cheap form is tried first. -1 means the full evaluation is needed.
                const int quick = NameAgainstLiteral(e, c);
                if (quick >= 0) return MakeBoolean(quick == 1);
                TXPathValue a = Eval(e.A, c);
                TXPathValue b = Eval(e.B, c);
                return MakeBoolean(Compare(e.Op, a, b));
            }
            case TOp::Add: return MakeNumber(Num(Eval(e.A, c)) + Num(Eval(e.B, c)));
            case TOp::Sub: return MakeNumber(Num(Eval(e.A, c)) - Num(Eval(e.B, c)));
            case TOp::Mul: return MakeNumber(Num(Eval(e.A, c)) * Num(Eval(e.B, c)));
            // Division follows IEEE: 1 div 0 is Infinity, and 0 div 0 is NaN.
            case TOp::Div: return MakeNumber(Num(Eval(e.A, c)) / Num(Eval(e.B, c)));
            // fmod keeps the dividend's sign: -5 mod 3 is -2.
            case TOp::Mod: return MakeNumber(std::fmod(Num(Eval(e.A, c)), Num(Eval(e.B, c))));
            case TOp::Neg: return MakeNumber(-Num(Eval(e.A, c)));
            case TOp::Union: {
                TXPathValue a = Eval(e.A, c);
                TXPathValue b = Eval(e.B, c);
                if (a.Type != TXPathType::NodeSet || b.Type != TXPathType::NodeSet)
                    throw EXPathError(kXPathUnionOfNodeSets, e.Pos);
                TNodes merged;
                merged.reserve(a.Nodes.size() + b.Nodes.size());
                // std::merge needs both sides in ref order. Equal refs end up next to each other,
                // and unique drops the copies.
                std::merge(a.Nodes.begin(), a.Nodes.end(), b.Nodes.begin(), b.Nodes.end(), std::back_inserter(merged));
                merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
                a.Nodes = std::move(merged);
                return a;
            }
            case TOp::Call: return Call(e, c);
            case TOp::Path: return Path(e, c);
        }
        return MakeBoolean(false);
    }

private:
    const TReplyTree& T;
    const TXPathExpression::TProgram& P;
    std::vector<uint32_t> StepName;
    std::vector<std::string> StepPrefix;
    std::string ScratchA, ScratchB;
    std::unordered_map<std::string, uint32_t> Ids;
    bool IdsRead = false;

    // --- conversions

    std::string StringOf(TNodeRef n) { return XPathStringValue(T, n); }

    // A node set's string is the string of its first node in ref order. An empty set gives the
    // empty string.
    std::string Str(const TXPathValue& v) {
        switch (v.Type) {
            case TXPathType::String: return v.String;
            case TXPathType::Number: return XPathNumberToString(v.Number);
            case TXPathType::Boolean: return v.Boolean ? "true" : "false";
            case TXPathType::NodeSet: return v.Nodes.empty() ? std::string() : StringOf(v.Nodes.front());
        }
        return {};
    }
    double Num(const TXPathValue& v) {
        switch (v.Type) {
            case TXPathType::Number: return v.Number;
            case TXPathType::Boolean: return v.Boolean ? 1 : 0;
            case TXPathType::String: return XPathStringToNumber(v.String);
            case TXPathType::NodeSet: return XPathStringToNumber(Str(v));
        }
        return 0;
    }
    // NaN is false, like zero.
    static bool Bool(const TXPathValue& v) {
        switch (v.Type) {
            case TXPathType::Boolean: return v.Boolean;
            case TXPathType::Number: return !std::isnan(v.Number) && v.Number != 0;
            case TXPathType::String: return !v.String.empty();
            case TXPathType::NodeSet: return !v.Nodes.empty();
        }
        return false;
    }

    // --- comparisons

    static bool CompareNumbers(TOp op, double a, double b) {
        switch (op) {
            case TOp::Eq: return a == b;
            case TOp::Ne: return a != b;
            case TOp::Lt: return a < b;
            case TOp::Le: return a <= b;
            case TOp::Gt: return a > b;
            case TOp::Ge: return a >= b;
            default: return false;
        }
    }

    // The comparison is mirrored when the operands trade places. For example, 1 < set becomes set
    // > 1.
    static TOp Swapped(TOp op) {
        switch (op) {
            case TOp::Lt: return TOp::Gt;
            case TOp::Le: return TOp::Ge;
            case TOp::Gt: return TOp::Lt;
            case TOp::Ge: return TOp::Le;
            default: return op;
        }
    }

    // A node set compared with anything holds if any single node satisfies the comparison. Outside
    // node sets, = and != pick their type by priority, and relational operators always compare
    // numbers.
    bool Compare(TOp op, TXPathValue& a, TXPathValue& b) {
        const bool equality = op == TOp::Eq || op == TOp::Ne;
        if (a.Type != TXPathType::NodeSet && b.Type == TXPathType::NodeSet) return Compare(Swapped(op), b, a);
        if (a.Type == TXPathType::NodeSet) {
            if (b.Type == TXPathType::NodeSet) {
                if (a.Nodes.empty() || b.Nodes.empty()) return false;
                if (equality) {
                    // b's strings are computed once, so each side's string values are built n + m
                    // times, not n * m.
                    std::vector<std::string> bs;
                    bs.reserve(b.Nodes.size());
                    for (TNodeRef n : b.Nodes) bs.push_back(StringOf(n));
                    for (TNodeRef n : a.Nodes) {
                        const std::string s = StringOf(n);
                        for (const std::string& t : bs)
                            if ((s == t) == (op == TOp::Eq)) return true;
                    }
                    return false;
                }
                std::vector<double> bn;
                bn.reserve(b.Nodes.size());
                for (TNodeRef n : b.Nodes) bn.push_back(XPathStringToNumber(StringOf(n)));
                for (TNodeRef n : a.Nodes) {
                    const double x = XPathStringToNumber(StringOf(n));
                    for (double y : bn)
                        if (CompareNumbers(op, x, y)) return true;
                }
                return false;
            }
            if (b.Type == TXPathType::Boolean) {
                // Against a boolean, the node set counts as true when non-empty.
                const bool x = !a.Nodes.empty();
                if (equality) return (x == b.Boolean) == (op == TOp::Eq);
                return CompareNumbers(op, x ? 1 : 0, b.Boolean ? 1 : 0);
            }
            // A node set compared with a number, or ordered against any non-boolean value,
            // compares each node's number. For example, set < 'x' compares with NaN and is false.
            if (b.Type == TXPathType::Number || !equality) {
                const double y = Num(b);
                for (TNodeRef n : a.Nodes) {
                    ScratchA.clear();
                    AppendString(n, ScratchA);
                    if (CompareNumbers(op, XPathStringToNumber(ScratchA), y)) return true;
                }
                return false;
            }
            // A string, = or !=.
            for (TNodeRef n : a.Nodes) {
                // Where the node's value is one stored run, the view avoids copying it.
                std::string_view v;
                if (!ViewOf(n, v)) {
                    ScratchA.clear();
                    AppendString(n, ScratchA);
                    v = ScratchA;
                }
                if ((v == b.String) == (op == TOp::Eq)) return true;
            }
            return false;
        }
        if (equality) {
            bool eq;
            // Boolean beats number, and number beats string. For example, '1' = true() is true,
            // and '1.0' = 1 is true.
            if (a.Type == TXPathType::Boolean || b.Type == TXPathType::Boolean)
                eq = Bool(a) == Bool(b);
            else if (a.Type == TXPathType::Number || b.Type == TXPathType::Number)
                eq = Num(a) == Num(b);
            else
                eq = a.String == b.String;
            return eq == (op == TOp::Eq);
        }
        // Relational operators always compare numbers, so 'a' < 'b' is NaN < NaN, which is false.
        return CompareNumbers(op, Num(a), Num(b));
    }

    // "Name = 'literal'" (or @name, or !=) as a predicate writes it, without
    // a node set: 1 or 0, or -1 where the expression is not of that form.
    int NameAgainstLiteral(const TExpr& e, const TCtx& c) {
        if (e.Op != TOp::Eq && e.Op != TOp::Ne) return -1;
        const TExpr* path = &P.Exprs[static_cast<size_t>(e.A)];
        const TExpr* literal = &P.Exprs[static_cast<size_t>(e.B)];
        if (path->Op == TOp::Literal) std::swap(path, literal);
        if (path->Op != TOp::Path || literal->Op != TOp::Literal || path->Absolute || path->Filter >= 0 ||
            path->Steps.size() != 1)
            return -1;
        const TStep& s = path->Steps[0];
        if (s.Test != TTest::Name || !s.Preds.empty() || (s.Axis != TAxis::Child && s.Axis != TAxis::Attribute) ||
            IsNamespaceRef(c.Node))
            return -1;
        const uint32_t i = RefIndex(c.Node);
        const TTreeNode& n = T.Node(i);
        const uint32_t name = StepName[s.Id];
        // A name absent from the tree, or a context that is neither element nor document, cannot
        // match, so the answer is 0. The document takes the general way instead.
        if (name == TReplyTree::kNoName || n.Kind != TTreeKind::Element) return n.Kind == TTreeKind::Document ? -1 : 0;
        const bool eq = e.Op == TOp::Eq;
        auto matches = [&](uint32_t j) {
            std::string_view v;
            if (!ViewOf(NodeRef(j), v)) {
                ScratchA.clear();
                T.AppendStringValue(j, ScratchA);
                v = ScratchA;
            }
            return (v == literal->Str) == eq;
        };
        if (s.Axis == TAxis::Child) {
            // Children are visited by jumping to each child's End, which skips that child's
            // subtree.
            for (uint32_t j = T.FirstChild(i); j < n.End; j = T.Node(j).End)
                if (T.Node(j).Kind == TTreeKind::Element && T.Node(j).Name == name && matches(j)) return 1;
        } else {
            // Attributes directly follow their element, interleaved with namespace nodes. The
            // first other node ends the run.
            for (uint32_t j = i + 1; j < n.End && IsAttr(T.Node(j)); ++j)
                if (T.Node(j).Kind == TTreeKind::Attribute && T.Node(j).Name == name && matches(j)) return 1;
        }
        return 0;
    }

    // A node's string value without a copy, where it is one stored run.
    bool ViewOf(TNodeRef r, std::string_view& v) const {
        if (IsNamespaceRef(r)) return false;
        const uint32_t i = RefIndex(r);
        const TTreeNode& n = T.Node(i);
        if (n.Kind != TTreeKind::Element && n.Kind != TTreeKind::Document) return T.ValueView(i, v);
        const uint32_t c = T.FirstChild(i);
        if (c == n.End) {
            v = {};
            return true;
        }
        return c + 1 == n.End && T.Node(c).Kind == TTreeKind::Text && T.ValueView(c, v);
    }

    void AppendString(TNodeRef n, std::string& out) {
        if (IsNamespaceRef(n)) {
            out += StringOf(n);
            return;
        }
        T.AppendStringValue(RefIndex(n), out);
    }

    // --- paths

    TXPathValue Path(const TExpr& e, const TCtx& c) {
        TXPathValue v;
        v.Type = TXPathType::NodeSet;
        TNodes& set = v.Nodes;
        size_t first = 0;
        // The path starts from the root, from the filter's result after its predicates, or from
        // the context node.
        if (e.Absolute) {
            set.push_back(NodeRef(0));
        } else if (e.Filter >= 0) {
            v = Eval(e.Filter, c);
            if (v.Type != TXPathType::NodeSet) {
                if (e.FilterPreds.empty() && e.Steps.empty()) return v;
                throw EXPathError(kXPathNeedsNodeSet, e.Pos);
            }
            for (int pred : e.FilterPreds) ApplyPredicate(pred, set);
        } else {
            set.push_back(c.Node);
        }
        for (size_t i = first; i < e.Steps.size(); ++i) {
            const TStep& s = e.Steps[i];
            // This is a "//" step with no predicates, followed by another step.
            const bool anyDescendant =
                s.Axis == TAxis::DescendantOrSelf && s.Test == TTest::Node && s.Preds.empty() && i + 1 < e.Steps.size();
            // "//name[...]": the descendants of that name, where no
            // predicate asks for a position (libxml2 does the same without
            // predicates; with position-free ones the nodes are the same).
            if (anyDescendant && PositionFree(e.Steps[i + 1].Preds)) {
                const TStep& n = e.Steps[i + 1];
                if (n.Axis == TAxis::Child || n.Axis == TAxis::Descendant) {
                    ApplyStep(n, TAxis::Descendant, set);
                    ++i;
                    continue;
                }
                if (n.Axis == TAxis::Self || n.Axis == TAxis::DescendantOrSelf) {
                    ApplyStep(n, TAxis::DescendantOrSelf, set);
                    ++i;
                    continue;
                }
            }
            // Before a child step only elements and the document have
            // children to give.
            if (anyDescendant && e.Steps[i + 1].Axis == TAxis::Child) {
                ParentsBelow(set);
                continue;
            }
            ApplyStep(s, s.Axis, set);
        }
        return v;
    }

    // The nodes that can have children, of the set and below it.
    void ParentsBelow(TNodes& set) {
        TNodes out;
        uint64_t coveredEnd = 0;
        for (TNodeRef ref : set) {
            if (IsNamespaceRef(ref)) continue;
            const uint32_t i = RefIndex(ref);
            if (i < coveredEnd) continue;
            const TTreeNode& n = T.Node(i);
            coveredEnd = n.End;
            for (uint32_t j = i; j < n.End; ++j) {
                const TTreeKind k = T.Node(j).Kind;
                if (k == TTreeKind::Element || k == TTreeKind::Document) out.push_back(NodeRef(j));
            }
        }
        set = std::move(out);
    }

    // Whether predicates keep the same nodes whatever the positions: none
    // is a number, and none asks for position() or last() of its own.
    bool PositionFree(const std::vector<int>& preds) const {
        for (int p : preds)
            if (StaticTypeOf(P, p) == TXPathType::Number || UsesPosition(p)) return false;
        return true;
    }
    bool UsesPosition(int ei) const {
        const TExpr& e = P.Exprs[static_cast<size_t>(ei)];
        if (e.Op == TOp::Call && (e.Fn == TFn::Position || e.Fn == TFn::Last)) return true;
        if (e.A >= 0 && UsesPosition(e.A)) return true;
        if (e.B >= 0 && UsesPosition(e.B)) return true;
        for (int a : e.Args)
            if (UsesPosition(a)) return true;
        // A path's own predicates have contexts of their own; its filter
        // expression is evaluated here.
        if (e.Op == TOp::Path && e.Filter >= 0 && UsesPosition(e.Filter)) return true;
        return false;
    }

    // Whether a tree node (not a namespace node) passes the test on an axis.
    bool Test(const TStep& s, TAxis axis, uint32_t i) const {
        const TTreeNode& n = T.Node(i);
        // The principal node kind is attribute on the attribute axis and element on every other
        // axis. node() matches any tree node except a namespace node.
        const TTreeKind principal = axis == TAxis::Attribute ? TTreeKind::Attribute : TTreeKind::Element;
        switch (s.Test) {
            case TTest::Node: return n.Kind != TTreeKind::Namespace;
            case TTest::Text: return n.Kind == TTreeKind::Text;
            case TTest::Comment: return n.Kind == TTreeKind::Comment;
            case TTest::PI: return n.Kind == TTreeKind::PI;
            case TTest::PITarget: return n.Kind == TTreeKind::PI && n.Name == StepName[s.Id];
            case TTest::Any: return n.Kind == principal;
            case TTest::Name: return n.Kind == principal && n.Name == StepName[s.Id];
            case TTest::PrefixAny: return n.Kind == principal && T.Prefix(n.Name) == StepPrefix[s.Id];
        }
        return false;
    }

    // Namespace nodes pass node() and *. A name test is matched against the prefix, and every
    // other test fails.
    bool TestNamespace(const TStep& s, TNodeRef r) const {
        switch (s.Test) {
            case TTest::Node:
            case TTest::Any: return true;
            case TTest::Name: return XPathNodeName(T, r) == s.Name;
            default: return false;
        }
    }

    static bool IsAttr(const TTreeNode& n) { return n.Kind == TTreeKind::Attribute || n.Kind == TTreeKind::Namespace; }

    // The previous sibling of a child node, or 0.
    uint32_t PrevSibling(uint32_t i) const {
        const uint32_t p = T.Node(i).Parent;
        if (i == 0) return 0;
        uint32_t j = i - 1;
        if (j == p || (IsAttr(T.Node(j)) && T.Node(j).Parent == p)) return 0;
        while (T.Node(j).Parent != p) j = T.Node(j).Parent;
        return j;
    }

    // The nodes of the axis from one node that pass the test, in the axis's
    // order (reverse axes nearest first).
    void Axis(const TStep& s, TAxis axis, TNodeRef ref, TNodes& out) {
        const bool ns = IsNamespaceRef(ref);
        const uint32_t i = RefIndex(ref);
        const TTreeNode& n = T.Node(i);
        // attr is true for an attribute node or a namespace ref.
        const bool attr = ns || IsAttr(n);
        auto take = [&](uint32_t j) {
            if (Test(s, axis, j)) out.push_back(NodeRef(j));
        };
        switch (axis) {
            case TAxis::Self:
                if (ns) {
                    if (TestNamespace(s, ref)) out.push_back(ref);
                } else {
                    take(i);
                }
                return;
            case TAxis::Child:
                if (attr) return;
                for (uint32_t j = T.FirstChild(i); j < n.End; j = T.Node(j).End) take(j);
                return;
            case TAxis::Descendant:
            case TAxis::DescendantOrSelf:
                // A name test on a descendant axis uses the tree's sorted list of elements with
                // that name. Binary search cuts out the subtree range [i + 1, End), or [i, End)
                // for the or-self axis.
                if (s.Test == TTest::Name && !ns) {
                    // The elements of that name, from the tree's lists.
                    if (StepName[s.Id] == TReplyTree::kNoName) return;
                    size_t count = 0;
                    const uint32_t* named = T.ElementsNamed(StepName[s.Id], count);
                    const uint32_t* from = std::lower_bound(named, named + count, axis == TAxis::Descendant ? i + 1 : i);
                    const uint32_t* to = std::lower_bound(from, named + count, n.End);
                    for (const uint32_t* k = from; k < to; ++k) out.push_back(NodeRef(*k));
                    return;
                }
                if (axis == TAxis::DescendantOrSelf) {
                    if (ns) {
                        if (TestNamespace(s, ref)) out.push_back(ref);
                        return;
                    }
                    take(i);
                }
                if (attr) return;
                for (uint32_t j = i + 1; j < n.End; ++j)
                    if (!IsAttr(T.Node(j))) take(j);
                return;
            case TAxis::Attribute:
                if (attr || n.Kind != TTreeKind::Element) return;
                for (uint32_t j = i + 1; j < n.End && IsAttr(T.Node(j)); ++j)
                    if (T.Node(j).Kind == TTreeKind::Attribute) take(j);
                return;
            case TAxis::Namespace: {
                if (attr || n.Kind != TTreeKind::Element) return;
                // The xml namespace comes first, tagged 1.
                const TNodeRef xml = NodeRef(i) | 1;
                if (TestNamespace(s, xml)) out.push_back(xml);
                for (uint32_t d : InScope(T, i)) {
                    // A declaration d is tagged d + 2, and the ref carries element i, which
                    // becomes the node's parent.
                    const TNodeRef r = NodeRef(i) | (TNodeRef{d} + 2);
                    if (TestNamespace(s, r)) out.push_back(r);
                }
                return;
            }
            case TAxis::Parent:
                // The document has no parent. A namespace ref's parent is its element i, and an
                // attribute's parent is its element.
                if (i == 0 && !ns) return;
                take(ns ? i : n.Parent);
                return;
            case TAxis::Ancestor:
            case TAxis::AncestorOrSelf: {
                if (axis == TAxis::AncestorOrSelf) {
                    if (ns) {
                        if (TestNamespace(s, ref)) out.push_back(ref);
                    } else {
                        take(i);
                    }
                }
                if (i == 0 && !ns) return;
                // A namespace ref's ancestors start at its element itself. The walk goes up to the
                // document and includes it.
                uint32_t j = ns ? i : n.Parent;
                for (;;) {
                    take(j);
                    if (j == 0) break;
                    j = T.Node(j).Parent;
                }
                return;
            }
            case TAxis::FollowingSibling:
                if (attr || i == 0) return;
                // Siblings run from this subtree's End to the parent's End, jumping over each
                // sibling's subtree.
                for (uint32_t j = n.End, end = T.Node(n.Parent).End; j < end; j = T.Node(j).End) take(j);
                return;
            case TAxis::PrecedingSibling:
                if (attr || i == 0) return;
                for (uint32_t j = PrevSibling(i); j != 0; j = PrevSibling(j)) take(j);
                return;
            case TAxis::Following: {
                // From an attribute or a namespace node libxml2 starts after
                // its element, leaving out the element's children.
                const uint32_t from = attr ? T.Node(ns ? i : n.Parent).End : n.End;
                for (uint32_t j = from; j < T.Size(); ++j)
                    if (!IsAttr(T.Node(j))) take(j);
                return;
            }
            case TAxis::Preceding: {
                // From an attribute, the preceding nodes are those of its element. For a namespace
                // ref, i already is the element.
                const uint32_t self = attr && !ns ? n.Parent : i;
                for (uint32_t j = self; j-- > 1;) {
                    const TTreeNode& m = T.Node(j);
                    // A node whose End lies past self contains self, so it is an ancestor. Index 0
                    // is never taken, since j stops at 1.
                    if (IsAttr(m) || m.End > self) continue;  // an ancestor
                    take(j);
                }
                return;
            }
        }
    }

    // Without predicates, each input node's axis goes straight to out. With predicates, they are
    // applied to each input node's own axis list, so positions count within that node's axis.
    void ApplyStep(const TStep& s, TAxis axis, TNodes& set) {
        TNodes out;
        TNodes one;
        const bool noPreds = s.Preds.empty();
        const bool descendant = axis == TAxis::Descendant || axis == TAxis::DescendantOrSelf;
        // For descendant axes without predicates, an input inside a subtree already expanded adds
        // nothing new and is skipped.
        uint64_t coveredEnd = 0;  // descendants already taken up to this node
        for (TNodeRef ref : set) {
            if (noPreds) {
                if (descendant && !IsNamespaceRef(ref)) {
                    const uint32_t i = RefIndex(ref);
                    if (i < coveredEnd) continue;
                    coveredEnd = T.Node(i).End;
                }
                if (IsReverse(axis)) {
                    one.clear();
                    Axis(s, axis, ref, one);
                    // Reverse axes arrive nearest first and are appended in reverse.
                    out.insert(out.end(), one.rbegin(), one.rend());
                } else {
                    Axis(s, axis, ref, out);
                }
                continue;
            }
            one.clear();
            Axis(s, axis, ref, one);
            for (int pred : s.Preds) ApplyPredicate(pred, one);
            if (IsReverse(axis))
                out.insert(out.end(), one.rbegin(), one.rend());
            else
                out.insert(out.end(), one.begin(), one.end());
        }
        // Results of different input nodes may overlap or interleave, so they are sorted and
        // deduplicated here.
        Normalize(out);
        set = std::move(out);
    }

    // Keeps the nodes (in their axis's order) for which the predicate holds.
    void ApplyPredicate(int pred, TNodes& nodes) {
        const TExpr& p = P.Exprs[static_cast<size_t>(pred)];
        // A literal number predicate picks one position directly. For example, [2] keeps the
        // second node, while [0], [1.5] or a position past the end keeps none.
        if (p.Op == TOp::Number) {
            const double k = p.Num;
            TNodes kept;
            if (k >= 1 && k <= static_cast<double>(nodes.size()) && k == std::floor(k))
                kept.push_back(nodes[static_cast<size_t>(k) - 1]);
            nodes = std::move(kept);
            return;
        }
        TNodes kept;
        const size_t size = nodes.size();
        for (size_t k = 0; k < size; ++k) {
            const TCtx c{nodes[k], k + 1, size};
            const TXPathValue v = Eval(pred, c);
            // A number result keeps the node whose position it equals, so [last()] keeps the last.
            // Any other result is taken as a boolean.
            const bool keep = v.Type == TXPathType::Number ? v.Number == static_cast<double>(k + 1) : Bool(v);
            if (keep) kept.push_back(nodes[k]);
        }
        nodes = std::move(kept);
    }

    // --- functions

    TXPathValue Arg(const TExpr& e, size_t k, const TCtx& c) { return Eval(e.Args[k], c); }
    std::string StrArg(const TExpr& e, size_t k, const TCtx& c) { return Str(Arg(e, k, c)); }
    TNodes NodeArg(const TExpr& e, size_t k, const TCtx& c) {
        TXPathValue v = Arg(e, k, c);
        if (v.Type != TXPathType::NodeSet) throw EXPathError(kXPathArgumentNodeSet, e.Pos);
        return std::move(v.Nodes);
    }
    // The node a name function asks about: its argument's first, or the context.
    bool NameNode(const TExpr& e, const TCtx& c, TNodeRef& n) {
        if (e.Args.empty()) {
            n = c.Node;
            return true;
        }
        const TNodes nodes = NodeArg(e, 0, c);
        if (nodes.empty()) return false;
        n = nodes.front();
        return true;
    }

    // Returns the byte offset of character number chars, counting lead bytes. Past the end it
    // returns the string's size. For example, in "éa", character 1 is at byte 2.
    static size_t ByteOfChar(const std::string& s, size_t chars) {
        size_t i = 0;
        for (; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
                if (chars == 0) return i;
                --chars;
            }
        return s.size();
    }

    static std::vector<char32_t> CodePoints(const std::string& s) {
        std::vector<char32_t> out;
        for (size_t i = 0; i < s.size();) out.push_back(Decode(s, i));
        return out;
    }

    // emplace leaves an existing key alone, so the first attribute with a given value wins. Each
    // entry maps a value to its element.
    void ReadIds() {
        IdsRead = true;
        for (uint32_t j = 1; j < T.Size(); ++j) {
            const TTreeNode& a = T.Node(j);
            if (a.Kind != TTreeKind::Attribute) continue;
            if (!T.IsIdAttribute(T.Node(a.Parent).Name, a.Name)) continue;
            std::string v;
            T.AppendValue(j, v);
            Ids.emplace(std::move(v), a.Parent);
        }
    }

    // The string is split at blanks, and each token is looked up. For example, "a b" looks up a
    // and then b.
    void IdsOf(const std::string& s, TNodes& out) {
        if (!IdsRead) ReadIds();
        size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i]))) ++i;
            const size_t b = i;
            while (i < s.size() && !IsBlank(static_cast<unsigned char>(s[i]))) ++i;
            if (i > b) {
                const auto it = Ids.find(s.substr(b, i - b));
                if (it != Ids.end()) out.push_back(NodeRef(it->second));
            }
        }
    }

    TXPathValue Call(const TExpr& e, const TCtx& c) {
        switch (e.Fn) {
            case TFn::Last: return MakeNumber(static_cast<double>(c.Size));
            case TFn::Position: return MakeNumber(static_cast<double>(c.Pos));
            case TFn::Count: return MakeNumber(static_cast<double>(NodeArg(e, 0, c).size()));
            case TFn::Id: {
                TXPathValue v;
                v.Type = TXPathType::NodeSet;
                TXPathValue a = Arg(e, 0, c);
                // Each node of a node set is taken by its string value. Any other type is
                // converted to a string once.
                if (a.Type == TXPathType::NodeSet) {
                    for (TNodeRef n : a.Nodes) IdsOf(StringOf(n), v.Nodes);
                } else {
                    IdsOf(Str(a), v.Nodes);
                }
                Normalize(v.Nodes);
                return v;
            }
            case TFn::LocalName:
            case TFn::Name:
            case TFn::NamespaceUri: {
                TNodeRef n;
                if (!NameNode(e, c, n)) return MakeString({});
                const std::string name = XPathNodeName(T, n);
                if (e.Fn == TFn::Name) return MakeString(name);
                const TTreeKind kind = XPathNodeKind(T, n);
                // The prefix is stripped from element and attribute names. A PI or namespace
                // node's name comes back whole.
                if (e.Fn == TFn::LocalName) {
                    if (kind == TTreeKind::Element || kind == TTreeKind::Attribute) {
                        const size_t colon = name.find(':');
                        return MakeString(colon == std::string::npos ? name : name.substr(colon + 1));
                    }
                    return MakeString(name);
                }
                // An unprefixed attribute has no namespace. An unprefixed element resolves the
                // empty prefix.
                if (kind != TTreeKind::Element && kind != TTreeKind::Attribute) return MakeString({});
                const size_t colon = name.find(':');
                if (colon == std::string::npos && kind == TTreeKind::Attribute) return MakeString({});
                const uint32_t i = RefIndex(n);
                const uint32_t element = kind == TTreeKind::Element ? i : T.Node(i).Parent;
                return MakeString(ResolvePrefix(T, element, colon == std::string::npos ? "" : name.substr(0, colon)));
            }
            case TFn::String:
                if (e.Args.empty()) return MakeString(StringOf(c.Node));
                return MakeString(StrArg(e, 0, c));
            case TFn::Concat: {
                std::string s;
                for (size_t k = 0; k < e.Args.size(); ++k) s += StrArg(e, k, c);
                return MakeString(std::move(s));
            }
            case TFn::StartsWith: {
                const std::string a = StrArg(e, 0, c), b = StrArg(e, 1, c);
                // This compares a's first b.size() bytes with b, so an empty b always gives true.
                return MakeBoolean(a.compare(0, b.size(), b) == 0);
            }
            case TFn::Contains: {
                const std::string a = StrArg(e, 0, c), b = StrArg(e, 1, c);
                return MakeBoolean(a.find(b) != std::string::npos);
            }
            case TFn::SubstringBefore: {
                const std::string a = StrArg(e, 0, c), b = StrArg(e, 1, c);
                const size_t at = a.find(b);
                return MakeString(at == std::string::npos ? std::string() : a.substr(0, at));
            }
            case TFn::SubstringAfter: {
                const std::string a = StrArg(e, 0, c), b = StrArg(e, 1, c);
                const size_t at = a.find(b);
                return MakeString(at == std::string::npos ? std::string() : a.substr(at + b.size()));
            }
            case TFn::Substring: {
                const std::string s = StrArg(e, 0, c);
                const double in = Num(Arg(e, 1, c));
                double le = 0;
                if (e.Args.size() == 3) le = Num(Arg(e, 2, c));
                // As libxml2 rounds and clips them.
                int i = 1, j = INT_MAX;
                // A NaN or huge start sets i to INT_MAX, which gives the empty string.
                if (!(in < INT_MAX)) {
                    i = INT_MAX;
                } else if (in >= 1.0) {
                    i = static_cast<int>(in);
                    if (in - std::floor(in) >= 0.5) i += 1;
                }
                if (e.Args.size() == 3) {
                    double rin = std::floor(in);
                    if (in - rin >= 0.5) rin += 1.0;
                    double rle = std::floor(le);
                    if (le - rle >= 0.5) rle += 1.0;
                    const double end = rin + rle;
                    // An end that is NaN or below 1 sets j to 1, which gives the empty string.
                    if (!(end >= 1.0)) {
                        j = 1;
                    } else if (end < INT_MAX) {
                        j = static_cast<int>(end);
                    }
                }
                if (i >= j) return MakeString({});
                const size_t from = ByteOfChar(s, static_cast<size_t>(i - 1));
                const size_t to = ByteOfChar(s, static_cast<size_t>(j - 1));
                return MakeString(s.substr(from, to - from));
            }
            case TFn::StringLength: {
                std::string_view v;
                if (e.Args.empty() && ViewOf(c.Node, v)) return MakeNumber(static_cast<double>(Utf8Length(v)));
                const std::string s = e.Args.empty() ? StringOf(c.Node) : StrArg(e, 0, c);
                return MakeNumber(static_cast<double>(Utf8Length(s)));
            }
            case TFn::NormalizeSpace: {
                std::string held;
                std::string_view s;
                if (!e.Args.empty()) {
                    held = StrArg(e, 0, c);
                    s = held;
                } else if (!ViewOf(c.Node, s)) {
                    held = StringOf(c.Node);
                    s = held;
                }
                // A pending blank is written only before a later non-blank, and only after the
                // first kept character. So leading and trailing blanks go, and runs become one
                // space: "  a  b " gives "a b".
                std::string out(s.size(), '\0');
                size_t n = 0;
                bool blank = false;
                for (char ch : s) {
                    if (IsBlank(static_cast<unsigned char>(ch))) {
                        blank = n > 0;
                    } else {
                        if (blank) out[n++] = ' ';
                        blank = false;
                        out[n++] = ch;
                    }
                }
                out.resize(n);
                return MakeString(std::move(out));
            }
            case TFn::Translate: {
                const std::string s = StrArg(e, 0, c);
                const std::vector<char32_t> from = CodePoints(StrArg(e, 1, c));
                const std::vector<char32_t> to = CodePoints(StrArg(e, 2, c));
                std::string out;
                for (size_t i = 0; i < s.size();) {
                    const size_t at = i;
                    const char32_t cp = Decode(s, i);
                    // The first occurrence in from decides. A character whose position has no
                    // counterpart in to is removed: translate("abc", "abc", "AB") gives "AB".
                    const auto it = std::find(from.begin(), from.end(), cp);
                    if (it == from.end()) {
                        out.append(s, at, i - at);
                    } else {
                        const size_t k = static_cast<size_t>(it - from.begin());
                        if (k < to.size()) AppendUtf8(out, to[k]);
                    }
                }
                return MakeString(std::move(out));
            }
            case TFn::Boolean: return MakeBoolean(Bool(Arg(e, 0, c)));
            case TFn::Not: return MakeBoolean(!Bool(Arg(e, 0, c)));
            case TFn::True: return MakeBoolean(true);
            case TFn::False: return MakeBoolean(false);
            case TFn::Lang: {
                const std::string lang = StrArg(e, 0, c);
                if (IsNamespaceRef(c.Node)) return MakeBoolean(false);
                const uint32_t xmlLang = T.FindName("xml:lang");
                // If the tree has no xml:lang name, no node can carry the attribute.
                if (xmlLang == TReplyTree::kNoName) return MakeBoolean(false);
                // The walk goes up from the context, and the first element carrying xml:lang
                // decides.
                for (uint32_t cur = RefIndex(c.Node);; cur = T.Node(cur).Parent) {
                    const TTreeNode& n = T.Node(cur);
                    if (n.Kind == TTreeKind::Element) {
                        for (uint32_t k = cur + 1; k < n.End && IsAttr(T.Node(k)); ++k) {
                            if (T.Node(k).Kind != TTreeKind::Attribute || T.Node(k).Name != xmlLang) continue;
                            std::string v;
                            T.AppendValue(k, v);
                            // ASCII letter case, whatever the process's locale.
                            const size_t i = lang.size();
                            // This is a case-insensitive prefix match, followed by the end of the
                            // value or a '-'. For example, lang('en') holds for "EN-us" but not
                            // for "english".
                            if (i > v.size() || !TextIsSame(std::string_view(v).substr(0, i), lang))
                                return MakeBoolean(false);
                            return MakeBoolean(i == v.size() || v[i] == '-');
                        }
                    }
                    if (cur == 0) break;
                }
                return MakeBoolean(false);
            }
            case TFn::Number:
                if (e.Args.empty()) return MakeNumber(XPathStringToNumber(StringOf(c.Node)));
                return MakeNumber(Num(Arg(e, 0, c)));
            case TFn::Sum: {
                double sum = 0;
                for (TNodeRef n : NodeArg(e, 0, c)) sum += XPathStringToNumber(StringOf(n));
                return MakeNumber(sum);
            }
            case TFn::Floor: return MakeNumber(std::floor(Num(Arg(e, 0, c))));
            case TFn::Ceiling: return MakeNumber(std::ceil(Num(Arg(e, 0, c))));
            case TFn::Round: {
                const double f = Num(Arg(e, 0, c));
                // f * 0.0 keeps the sign of zero, so round(-0.2) is -0. Halves round up:
                // round(2.5) is 3 and round(-2.5) is -2.
                if (f >= -0.5 && f < 0.5) return MakeNumber(f * 0.0);
                double rounded = std::floor(f);
                if (f - rounded >= 0.5) rounded += 1.0;
                return MakeNumber(rounded);
            }
        }
        return MakeBoolean(false);
    }
};

// Gives the result type from the operator alone, without evaluating. A call's type comes from the
// function table, and a path that is only a filter takes its filter's type.
TXPathType StaticTypeOf(const TXPathExpression::TProgram& p, int ei) {
    const TExpr& e = p.Exprs[static_cast<size_t>(ei)];
    switch (e.Op) {
        case TOp::Or: case TOp::And: case TOp::Eq: case TOp::Ne: case TOp::Lt: case TOp::Le: case TOp::Gt:
        case TOp::Ge:
            return TXPathType::Boolean;
        case TOp::Add: case TOp::Sub: case TOp::Mul: case TOp::Div: case TOp::Mod: case TOp::Neg: case TOp::Number:
            return TXPathType::Number;
        case TOp::Literal: return TXPathType::String;
        case TOp::Union: return TXPathType::NodeSet;
        case TOp::Call:
            for (const TFnInfo& f : kFunctions)
                if (f.Fn == e.Fn) return f.Type;
            return TXPathType::String;
        case TOp::Path:
            if (e.Filter >= 0 && e.Steps.empty() && e.FilterPreds.empty()) return StaticTypeOf(p, e.Filter);
            return TXPathType::NodeSet;
    }
    return TXPathType::NodeSet;
}

}  // namespace

// Parsing runs at construction, so malformed text throws EXPathError here.
TXPathExpression::TXPathExpression(const std::string& utf8) : F(std::make_unique<TProgram>()) {
    TParser(utf8, *F).Run();
}

TXPathExpression::~TXPathExpression() = default;

TXPathType TXPathExpression::StaticType() const { return StaticTypeOf(*F, F->Root); }

// A tree that is not well-formed, or has no nodes, is refused. Evaluation starts at the document
// node, as position 1 of 1.
TXPathValue TXPathExpression::Evaluate(const TReplyTree& tree) const {
    if (!tree.Verdict().WellFormed || tree.Size() == 0) throw EXPathError(kXPathNotWellFormed, 0);
    TEvaluator ev(tree, *F);
    return ev.Eval(F->Root, TCtx{NodeRef(0), 1, 1});
}
