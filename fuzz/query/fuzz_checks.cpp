// Arbitrary check files: every line reads or is an error with its number,
// and whatever reads runs over a fixed reply without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reply/query/Checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TCheckList list = ParseChecks(text);
    int last = 0;
    for (const TCheck& c : list.Checks) {
        if (c.Line <= last) std::abort();
        last = c.Line;
    }
    TCheckReply reply;
    reply.Status = 200;
    reply.Head = ParseHttpHeads("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n");
    reply.TimeMs = 3;
    reply.Body =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo><Sonuc>Tamam</Sonuc>"
        "<Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad></Kullanici></Tessavo>\n";
    for (const TCheckOutcome& o : RunChecks(list.Checks, reply))
        if (o.Got.English().size() > 4096) std::abort();
    return 0;
}
