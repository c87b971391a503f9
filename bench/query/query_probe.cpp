// One reply file parsed and queried once, as a process of its own, so its
// time and peak memory can be set beside `xmllint --xpath` on the same file
// (run-50-query.sh). Usage:
//   query_probe FILE EXPR          prints the value
//   query_probe --make SHAPE MIB FILE   writes a reply: dense (a user list)
//                                  or text (long paragraphs), ISO-8859-9
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tools/demo-service/DemoService.h"
#include "reply/query/ReplyQuery.h"

namespace {

std::string TextHeavy(size_t size) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n  <Sonuc>Tamam</Sonuc>\n";
    const std::string para = Latin5("Kullanıcı sözleşmesinin bu bölümü, hizmetin nasıl kullanılacağını anlatır. ");
    while (doc.size() < size) {
        doc += "  <Metin>";
        for (int i = 0; i < 50; ++i) doc += para;
        doc += "</Metin>\n";
    }
    return doc + "</Tessavo>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
        const size_t size = static_cast<size_t>(std::atoll(argv[3])) << 20;
        const std::string doc = std::strcmp(argv[2], "text") == 0 ? TextHeavy(size) : UserList(static_cast<long long>(size));
        std::ofstream(argv[4], std::ios::binary) << doc;
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: query_probe FILE EXPR | --make dense|text MIB FILE\n");
        return 2;
    }
    // The reply in memory, as an exchange leaves it: one copy of the file
    // (read, not mapped, so the file's pages are not counted beside it).
    auto reply = std::make_shared<std::string>();
    {
        const int fd = open(argv[1], O_RDONLY);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            std::perror(argv[1]);
            return 1;
        }
        reply->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < reply->size()) {
            const ssize_t n = read(fd, &(*reply)[got], reply->size() - got);
            if (n <= 0) {
                std::perror(argv[1]);
                return 1;
            }
            got += static_cast<size_t>(n);
        }
        close(fd);
    }
    const TReplyDocument doc(std::shared_ptr<const std::string>(std::move(reply)));
    const TQueryResult r = doc.Query(argv[2], 0, 0);
    if (!r.Ok) {
        std::fprintf(stderr, "query_probe: %s\n", r.Error.English().c_str());
        return 1;
    }
    std::printf("%s\n", r.Type == TQueryType::NodeSet ? std::to_string(r.NodeCount).c_str() : r.String.c_str());
    return 0;
}
