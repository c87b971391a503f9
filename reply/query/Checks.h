#pragma once
// Checks over an exchange, one a line in a plain text file:
//
//   status == 200
//   header Content-Type == "application/x-gzip"
//   time < 2000
//   bytes <= 1048576
//   body contains "Tamam"
//   xpath "count(//Kullanici)" >= 3
//   xpath "//Hata" not exists
//   xpath "string(//Sonuc)" matches "^(Tamam|OK)$"
//   capture KULID xpath "string(//Kullanici[1]/KulID)"
//
// A '#' outside a quoted string starts a comment that runs to the end of
// the line; blank lines are skipped. Operators need no blanks around them
// (status==200). The checks only read what the exchange recorded. No Qt here.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/IdHeads.h"
#include "platform/streams/Message.h"

// What the checks say: a line that cannot be read, and what a subject came to.
#define CHECK_FORMATS(F)                                                                                        \
    F(kCheckQuotedExpected, "a quoted string is expected")                                                      \
    F(kCheckBadEscape, "only \\\" and \\\\ are escapes in a quoted string")                                    \
    F(kCheckQuoteNotClosed, "the quoted string is not closed")                                                  \
    F(kCheckHeaderName, "header needs a name before its operator (header NAME == \"VALUE\")")                   \
    F(kCheckXPath, "xpath: %1")                                                                                 \
    F(kCheckMatches, "matches: %1")                                                                             \
    F(kCheckAtCharacter, "%1 at character %2")                                                                  \
    F(kCheckCaptureName, "capture needs a name of letters, digits, '_', '.' or '-'")                           \
    F(kCheckCaptureXPath, "capture NAME is followed by xpath \"EXPR\"")                                         \
    F(kCheckUnknownSubject,                                                                                     \
      "unknown subject \"%1\" (status, header NAME, time, bytes, body, xpath \"EXPR\" or capture NAME xpath \"EXPR\")") \
    F(kCheckEmptyExpression, "the expression is empty")                                                         \
    F(kCheckAfterCapture, "unexpected text after the capture's expression")                                     \
    F(kCheckOperatorExpected,                                                                                   \
      "an operator is expected (==, !=, <, <=, >, >=, contains, matches, exists, not exists)")                  \
    F(kCheckNotWithoutExists, "\"not\" is followed by exists")                                                  \
    F(kCheckUnknownOperator, "unknown operator \"%1\"")                                                         \
    F(kCheckTakesNo, "%1 takes no %2 (only header and xpath do)")                                               \
    F(kCheckAfterExists, "unexpected text after exists")                                                        \
    F(kCheckAfterNotExists, "unexpected text after not exists")                                                 \
    F(kCheckComparesWith, "%1 compares with ==, !=, <, <=, > or >=")                                           \
    F(kCheckBodyTakes, "body takes ==, !=, contains or matches")                                                \
    F(kCheckValueExpected, "a value is expected after %1")                                                      \
    F(kCheckNotAValue, "the value \"%1\" is neither a number nor a quoted string")                              \
    F(kCheckAfterValue, "unexpected text after the value")                                                      \
    F(kCheckWantsNumber, "%1 compares with a number")                                                           \
    F(kCheckWantsString, "%1 takes a quoted string")                                                            \
    F(kCheckSearchStopped, "%1, the search stopped: %2")                                                        \
    F(kCheckNoHeader, "no such header")                                                                         \
    F(kCheckNotWellFormed, "a reply that is not well-formed: %1")                                               \
    F(kCheckNoNode, "no node")                                                                                  \
    F(kCheckOneNode, "%1 node")                                                                                 \
    F(kCheckNodes, "%1 nodes")                                                                                  \
    F(kCheckEmptyCapture, "\"\", so {{%1}} would be empty")
TESSAVO_FORMAT_LIST(kCheckFormats, CHECK_FORMATS)

enum class TCheckSubject { Status, Header, Time, Bytes, Body, XPath, Capture };
enum class TCheckOp { None, Eq, Ne, Lt, Le, Gt, Ge, Contains, Matches, Exists, NotExists };

struct TCheck {
    int Line = 0;
    std::string Text;  // the line as written, blanks trimmed
    TCheckSubject Subject = TCheckSubject::Status;
    std::string Name;        // header's or capture's
    std::string Expression;  // xpath's and capture's, UTF-8
    TCheckOp Op = TCheckOp::None;
    bool HasValue = false;
    bool ValueIsNumber = false;
    double Number = 0;
    std::string String;  // UTF-8
};

struct TCheckError {
    int Line = 0;
    TMessage Message;
};

struct TCheckList {
    std::vector<TCheck> Checks;
    std::vector<TCheckError> Errors;  // every line that could not be read
};

// How a checks file is written, so that saving it keeps that form.
struct TChecksFileForm {
    bool Latin5 = false;           // not UTF-8, so read as ISO-8859-9
    bool Bom = false;              // begins with a UTF-8 byte-order mark
    std::string LineBreak = "\n";  // its first line break: "\r\n", "\n" or "\r"
};

// A checks file's bytes as UTF-8 text with '\n' line breaks: a byte-order
// mark is skipped, bytes that are not UTF-8 are read as ISO-8859-9, and
// CR LF, a CR alone and a LF alone are each one line break. The one reader
// of checks files; form, when given, receives how the file is written.
std::string ChecksFileText(const std::string& bytes, TChecksFileForm* form = nullptr);

// A character a checks file's encoding cannot hold: where it is in the text
// (both from 1, the column in characters) and the character, UTF-8.
struct TUnwritable {
    int Line = 0;
    int Column = 0;
    std::string Character;
};

// UTF-8 text ('\n', U+2028 and U+2029 each one line break) as the bytes of a
// checks file of that form. False, with *bad set and out untouched, when
// the form's encoding lacks one of its characters: nothing is replaced.
bool ChecksFileBytes(const std::string& utf8, const TChecksFileForm& form, std::string& out, TUnwritable* bad);

// A checks file's bytes, or its text already read, as ChecksFileText reads them.
TCheckList ParseChecks(const std::string& text);

// "line N: message".
std::string CheckErrorText(const TCheckError& error);

// What one exchange came to, as the checks see it.
struct TCheckReply {
    int Status = -1;  // the status code the exchange judged the reply by
    THttpHeads Head;  // the final reply's status line and header block
    double TimeMs = 0;  // from the start of the connection to the body's last byte
    std::string Body;   // as received and inflated, line breaks as they came
};

struct TCheckOutcome {
    bool Passed = false;
    TMessage Got;          // what the subject came to, UTF-8, shortened: "\"Hata\"", "404"
    std::string Captured;  // a capture's value, UTF-8
};

// Runs checks over one reply, which it keeps; the reply is parsed once, at
// the first xpath.
class TCheckRunner {
public:
    explicit TCheckRunner(TCheckReply reply);
    ~TCheckRunner();
    TCheckOutcome Run(const TCheck& check);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

std::vector<TCheckOutcome> RunChecks(const std::vector<TCheck>& checks, TCheckReply reply);

// "line N: CHECK (got VALUE)".
std::string CheckFailureText(const TCheck& check, const TCheckOutcome& outcome);

// A regular expression's syntax error (PCRE2's message and the character
// where it stopped, from 1), or empty when it compiles.
TMessage PatternError(const std::string& utf8Pattern);

// Searches UTF-8 text for a pattern (UTF-8) as characters, with Unicode's
// properties (\w, \b, [[:alpha:]], caseless letters), under PCRE2's match
// and depth limits; bytes of the text that are not UTF-8 match nothing.
// 1 found, 0 not found, -1 a limit reached or the pattern failed (message
// in *error).
int SearchPattern(const std::string& utf8Pattern, std::string_view utf8Subject, std::string* error);
// The same, told whether the text is UTF-8 throughout (IsUtf8Text), so that
// a large text is not read for that once more.
int SearchPattern(const std::string& utf8Pattern, std::string_view utf8Subject, bool valid, std::string* error);

struct TIdExchangeRecord;

// The checks' view of an exchange from the client's record and the reply
// text (the body a status failure brought, when it failed).
TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, const std::string& reply);
// The same, the reply moved in rather than copied.
TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, std::string&& reply);

// True when a failed exchange still brought a reply: a status failure,
// whose message is the reply's status line.
bool FailureBroughtReply(const TIdExchangeRecord& record, const std::string& failure);
