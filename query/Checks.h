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
// A '#' at the start of a line starts a comment; blank lines are skipped.
// The checks only read what the exchange recorded. No Qt here.

#include <memory>
#include <string>
#include <vector>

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
    std::string Message;
};

struct TCheckList {
    std::vector<TCheck> Checks;
    std::vector<TCheckError> Errors;  // every line that could not be read
};

// The file's text, UTF-8 (a byte-order mark is skipped; text that is not
// UTF-8 is read as ISO-8859-9).
TCheckList ParseChecks(const std::string& text);

// "line N: message".
std::string CheckErrorText(const TCheckError& error);

// What one exchange came to, as the checks see it.
struct TCheckReply {
    int Status = -1;
    std::string Head;  // the final reply's status line and header block
    double TimeMs = 0;  // from the start of the connection to the body's last byte
    std::string Body;   // as received and inflated, line breaks as they came
};

struct TCheckOutcome {
    bool Passed = false;
    std::string Got;       // what the subject came to, UTF-8, shortened: "\"Hata\"", "404"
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

// A regular expression's syntax error (PCRE2's message and position), or
// empty when it compiles.
std::string PatternError(const std::string& utf8Pattern);

// Searches bytes for a pattern (UTF-8, or ISO-8859-9 when latin5) under
// PCRE2's match and depth limits. 1 found, 0 not found, -1 a limit reached
// or the pattern failed (message in *error).
int SearchPattern(const std::string& pattern, const std::string& subject, bool latin5, std::string* error);

struct TIdExchangeRecord;

// The checks' view of an exchange from the client's record and the reply
// text (the body a status failure brought, when it failed).
TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, const std::string& reply);
// The same, the reply moved in rather than copied.
TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, std::string&& reply);

// True when a failed exchange still brought a reply: a status failure,
// whose message is the reply's status line.
bool FailureBroughtReply(const TIdExchangeRecord& record, const std::string& failure);
