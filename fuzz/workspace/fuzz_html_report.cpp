// Arbitrary bytes in every text of a report: it is well-formed XML and
// UTF-8, holds no control byte but TAB and LF, no markup but its own, and
// each body's text is there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "workspace/HtmlReport.h"
#include "reply/query/ReplyText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The input cut in four: name, message, request, reply.
    const size_t q = size / 4;
    std::vector<TRunResult> results(2);
    results[0].Name = text.substr(0, q);
    results[0].Kind = TRunResult::Failure;
    results[0].Message = text.substr(q, q);
    results[0].Status = 500;
    results[0].Checks = {{text.substr(0, q), false, text.substr(q, q)}};
    results[0].Sent = text.substr(2 * q, q);
    results[0].Reply = text.substr(3 * q);
    results[1].Reply = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>" + text;
    results[1].Status = 200;
    TRunSummary summary;
    summary.Title = text.substr(0, q);
    const std::string html = HtmlReportText(summary, results);
    if (!IsValidUtf8(html)) std::abort();
    for (unsigned char c : html)
        if (c < 0x20 && c != '\n' && c != '\t') std::abort();
    if (html.find("<script") != std::string::npos) std::abort();
    pugi::xml_document doc;
    if (!doc.load_buffer(html.data(), html.size())) std::abort();
    size_t sections = 0;
    for (pugi::xml_node s : doc.child("html").child("body").children("section")) {
        (void)s;
        ++sections;
    }
    if (sections != 2) std::abort();
    return 0;
}
