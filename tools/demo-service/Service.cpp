// Answering one request: the status, the document, the log line.
#include <cstdio>
#include <ctime>
#include <string>

#include "tools/demo-service/DemoService.h"
#include "tools/demo-service/Socket.h"

namespace {

const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// Printable form of a request value for the log.
std::string ForLog(const std::string& s) {
    if (s.empty()) return "-";
    std::string out;
    // Caps the value at 64 bytes and turns spaces and control bytes into '?', so every log line
    // keeps its space-separated fields.
    for (unsigned char c : s.substr(0, 64)) out += (c < 0x21 || c == 0x7F) ? '?' : static_cast<char>(c);
    if (s.size() > 64) out += "...";
    return out;
}

// body points either at the shared compressed list or at ownBody, so the list goes out without a
// copy; a copied Reply would still point into its source, so each Reply is filled in place.
struct Reply {
    int status = 200;
    std::string contentType;
    const std::string* body = nullptr;
    std::string ownBody;
};

void Text(Reply& reply, int status) {
    reply.status = status;
    reply.contentType = "text/plain";
    // Every status answered here gets a short plain-text body, for example '404 Not Found' and a
    // newline.
    reply.ownBody = std::to_string(status) + " " + StatusText(status) + "\n";
    reply.body = &reply.ownBody;
}

void Log(const std::string& peer, const Request& req, const std::string& islem, const std::string& kullanici,
         const Reply& reply, bool sent) {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // body is set on every path that reaches Log, either by Text or by Answer.
    std::fprintf(stderr, "%s %s %s %s islem=%s kullanici=%s status=%d bytes=%zu%s\n", when,
                 peer.c_str(), ForLog(req.method).c_str(), ForLog(req.target).c_str(),
                 ForLog(islem).c_str(), ForLog(kullanici).c_str(), reply.status,
                 reply.body->size(), sent ? "" : " (not sent)");
}

// The answer to a POST of /XML/xml.php.
void Answer(const Options& opt, const std::string& list, const Request& req, Reply& reply, std::string& islem,
            std::string& kullanici) {
    // On this path every answer, errors included, carries the chosen form's type, and error
    // documents are compressed the same way as the list.
    reply.contentType = ContentTypeOf(opt.form);
    std::string xml;
    std::string error;
    if (!FormField(req.body, Boundary(req.contentType), "XML", xml)) {
        error = Latin5("İstekte XML alanı yok.");
    } else {
        // The field is trimmed first, so blank lines around the XML do not count as text outside
        // the root.
        RequestDoc doc = ReadRequestDoc(Trim(xml));
        // The names are copied out even when the document is rejected, so the log shows whatever
        // could be read.
        islem = doc.islem;
        kullanici = doc.kullanici;
        if (!doc.wellFormed)
            error = Latin5("XML çözümlenemedi.");
        else if (doc.islem.empty())
            error = Latin5("İşlem belirtilmemiş.");
        else if (doc.islem != "KullaniciListe")
            error = Latin5("Bilinmeyen işlem: ") + doc.islem;
    }
    if (error.empty()) {
        reply.body = &list;
    } else {
        reply.ownBody = Compress(ErrorDocument(error), opt.form);
        reply.body = &reply.ownBody;
    }
}

}  // namespace

// The list is generated and compressed once here, and every request reuses it.
Service::Service(const Options& o) : opt_(o), list_(Compress(UserList(o.size), o.form)) {}

void Service::Serve(int fd, const std::string& peer) {
    Request req;
    int rc = ReadRequest(fd, req);
    // -1 means the peer closed before a full header arrived, so nothing is sent or logged.
    if (rc < 0) return;  // closed before a request
    Reply reply;
    std::string islem, kullanici;
    if (rc > 0) {
        Text(reply, rc);
    } else if (req.path != "/XML/xml.php") {
        Text(reply, 404);
    } else if (req.method != "POST") {
        Text(reply, 405);
    } else {
        Answer(opt_, list_, req, reply, islem, kullanici);
    }
    // HTTP/1.0 with Connection: close and an exact Content-Length; a 405 reply also gets an Allow
    // header.
    std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                       "\r\nServer: tessavo-demo-service\r\nContent-Type: " + reply.contentType +
                       "\r\nContent-Length: " + std::to_string(reply.body->size()) +
                       (reply.status == 405 ? "\r\nAllow: POST" : "") +
                       "\r\nConnection: close\r\n\r\n";
    // A small reply goes out in one send: header and body apart would
    // meet the peer's delayed acknowledgement.
    bool sent;
    if (reply.body->size() <= 64 * 1024) {
        head += *reply.body;
        sent = SendAll(fd, head.data(), head.size(), opt_.delayMs);
    } else {
        // A larger body goes out in a second send, so it is not copied into head.
        sent = SendAll(fd, head.data(), head.size(), opt_.delayMs) &&
               SendAll(fd, reply.body->data(), reply.body->size(), opt_.delayMs);
    }
    Log(peer, req, islem, kullanici, reply, sent);
}
