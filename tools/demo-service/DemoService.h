#pragma once
// tessavo-demo-service: a stand-in for the Tessavo XML service on loopback.
//
// Answers POST /XML/xml.php with a form-data field "XML". The operation
// "KullaniciListe" gets a user list in ISO-8859-9, gzip-compressed and
// declared "application/x-gzip" unless told otherwise; anything else gets an
// error document. One connection at a time, HTTP/1.0, closed after the reply.

#include <cstddef>
#include <string>

// ---- command line (CommandLine.cpp)

enum class Form { Gzip, Zlib, Raw, Plain };

struct Options {
    int port = 8080;
    Form form = Form::Gzip;
    long long size = -1;  // generated list of about that many bytes
    int delayMs = 0;
    std::string tlsCert, tlsKey;  // --tls
    std::string tlsDir;           // --tls-generate
};

// Fills opt from the arguments; returns -1 to go on, else the exit code
// (after --help, or after a message for a bad argument).
int ParseCommandLine(int argc, char** argv, Options& opt);

// ---- reply documents (Documents.cpp)

// The user list: twenty users, or as many as fill sizeHint bytes exactly
// (padded with a comment) when sizeHint is given.
std::string UserList(long long sizeHint);

// <Tessavo><Hata>text</Hata></Tessavo>, text escaped.
std::string ErrorDocument(const std::string& text);

// The source is written in UTF-8; the service speaks ISO-8859-9.
std::string Latin5(const char* utf8);

// ---- compression (Compression.cpp)

// data as the form sends it: gzip, zlib or raw deflate, or unchanged.
std::string Compress(const std::string& data, Form form);
const char* ContentTypeOf(Form form);

// ---- the request (Request.cpp)

struct Request {
    std::string method, target, path, contentType;
    std::string body;
    long long contentLength = -1;
};

// Reads one request from fd; returns an HTTP status (0 = fine, -1 = closed
// before a request).
int ReadRequest(int fd, Request& req);

// The boundary of a multipart/form-data content type, or "".
std::string Boundary(const std::string& contentType);

// The value of the form field name, or false when there is none.
bool FormField(const std::string& body, const std::string& boundary, const std::string& name,
               std::string& value);

struct RequestDoc {
    bool wellFormed = false;
    std::string islem;      // text of Tessavo/Islem
    std::string kullanici;  // text of Tessavo/Oturum/Kullanici
};

// A small well-formedness check: one root element Tessavo, balanced tags,
// no text outside it. Picks out the operation and the user name on the way.
RequestDoc ReadRequestDoc(const std::string& s);

bool IsBlank(char c);
std::string Trim(const std::string& s);

// ---- answering (Service.cpp)

class Service {
public:
    explicit Service(const Options& o);
    // Reads one request from fd, answers it and logs it.
    void Serve(int fd, const std::string& peer);

private:
    Options opt_;
    std::string list_;  // the user list, compressed once
};

// ---- the server loop (Server.cpp)

// Listens on 127.0.0.1 and serves one connection at a time until stopped;
// returns the exit code.
int RunServer(const Options& opt);
