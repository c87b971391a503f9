// tessavo-post: the exchange from a shell. Posts a request document as the
// form field "XML" and writes the reply text, inflated when declared
// "application/x-gzip", to standard output byte for byte; a failed reply's
// body too.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "Endpoint.h"
#include "ExchangeEntry.h"
#include "ExchangeFacts.h"
#include "IdHTTP.h"
#include "PostHistory.h"
#include "PostXmlRequest.h"
#include "SysUtils.h"

namespace {

// Usage: kHistoryUsage fills the %s in the option list, and BuiltInEndpoint() supplies the default
// URL named in the text.
void Usage(FILE* to) {
    std::fprintf(to,
        "usage: tessavo-post [-i] [-w] [-o OUT] [--history[=FILE]] [--cacert FILE] [-k] [URL] [FILE]\n"
        "\n"
        "Posts the request document in FILE (standard input when FILE is absent\n"
        "or \"-\") to URL as the form field \"XML\" of a multipart/form-data body,\n"
        "over HTTP/1.0, and writes the reply to standard output exactly as\n"
        "received, inflated first when it is declared application/x-gzip.\n"
        "A failed reply's body (as received) is written too.\n"
        "Leading and trailing blanks of the document and the URL are removed.\n"
        "\n"
        "  -i, --include    write the reply's status line and headers, as\n"
        "                   received, before the body (interim replies left out)\n"
        "  -w, --write-out  write what happened (status, time, bytes, timings,\n"
        "                   URL) on one line to standard error\n"
        "  -o, --output OUT write the reply to the file OUT instead\n"
        "%s"
        "\n"
        "URL defaults to the environment variable TESSAVO_ENDPOINT when it is set\n"
        "and not empty, else to the built-in endpoint %s\n"
        "\n"
        "An https:// URL is reached over TLS 1.2 or newer, and the server's\n"
        "certificate must be trusted by the system's store and name the URL's host.\n"
        "  --cacert FILE   also trust the PEM certificates in FILE (instead of\n"
        "                  the environment variable TESSAVO_CA_FILE)\n"
        "  -k, --insecure  do not verify the server's certificate at all\n"
        "\n"
        "Exit status: 0 when the reply was written; 1 when the exchange failed\n"
        "(the message goes to standard error), FILE could not be read or the\n"
        "output could not be written; 2 for a usage error.\n",
        kHistoryUsage, BuiltInEndpoint());
}

// Reads the whole of fd; false with errno set on failure.
bool ReadAll(int fd, std::string& out) {
    // ReadAll starts with a 64 KiB buffer and doubles it whenever it is full, so each read has
    // room. A 100 000-byte input fills 65 536 bytes, grows to 131 072, reads the rest, and is
    // trimmed back to 100 000 when read returns 0.
    size_t used = 0;
    out.resize(1 << 16);
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        ssize_t got = read(fd, &out[used], out.size() - used);
        if (got < 0) {
            // A signal that interrupts read is retried, not reported as a failure.
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    out.resize(used);
    return true;
}

// Writes all of data to fd; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // Each write is capped at 1 GiB (1 << 30). Partial writes move data forward and shrink
        // size until everything is out.
        size_t part = size < (size_t{1} << 30) ? size : (size_t{1} << 30);
        ssize_t put = write(fd, data, part);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Fail writes straight to standard error and ignores failure. It carries errors, the certificate
// warning and the -w line alike.
void Fail(const std::string& message) {
    std::string line = message + "\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
    // args holds at most two positional arguments, the URL first and then FILE.
    std::string args[2];
    int count = 0;
    bool include = false, writeOut = false;
    std::string outPath;
    TIdHTTP http;
    TPostHistory history;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // History options are offered to ParseHistoryOption before any other test, so it claims
        // them first.
        if (ParseHistoryOption(a, history)) continue;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "-i" || a == "--include") {
            include = true;
            continue;
        }
        if (a == "-w" || a == "--write-out") {
            writeOut = true;
            continue;
        }
        if (a == "-o" || a == "--output") {
            // -o takes the next argument even when it starts with '-'. Only a missing or empty
            // name is refused.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                Fail("tessavo-post: " + a + " needs a file name (see tessavo-post --help)");
                return 2;
            }
            outPath = argv[++i];
            continue;
        }
        if (a == "-k" || a == "--insecure") {
            http.SSLOptions.VerifyPeer = false;
            continue;
        }
        if (a == "--cacert" || a.rfind("--cacert=", 0) == 0) {
            // "--cacert=" is 9 characters and bare "--cacert" is 8, so size() > 8 picks the
            // attached form. Bare "--cacert" consumes the next argument. "--cacert=" with nothing
            // after it, or a trailing bare "--cacert", yields an empty name and exit 2.
            std::string file = a.size() > 8 ? a.substr(9) : (i + 1 < argc ? argv[++i] : "");
            if (file.empty()) {
                Fail("tessavo-post: --cacert needs a FILE (see tessavo-post --help)");
                return 2;
            }
            http.SSLOptions.RootCertFile = file;
            continue;
        }
        // A lone "-" gets past this test and counts as a positional argument, meaning standard
        // input.
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            Fail("tessavo-post: unknown option " + a + " (see tessavo-post --help)");
            return 2;
        }
        if (count == 2) {
            Fail("tessavo-post: too many arguments (see tessavo-post --help)");
            return 2;
        }
        args[count++] = a;
    }
    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the
    // process; that case is checked after the reply is written.
    signal(SIGPIPE, SIG_IGN);

    const std::string url = count >= 1 ? args[0] : ServiceEndpoint();
    std::string xml;
    if (count < 2 || args[1] == "-") {
        if (!ReadAll(STDIN_FILENO, xml)) {
            Fail(std::string("tessavo-post: cannot read standard input: ") + std::strerror(errno));
            return 1;
        }
    } else {
        int fd = open(args[1].c_str(), O_RDONLY | O_CLOEXEC);
        // strerror(errno) is built before close runs, so the message shows the open or read error.
        if (fd < 0 || !ReadAll(fd, xml)) {
            Fail("tessavo-post: cannot read " + args[1] + ": " + std::strerror(errno));
            if (fd >= 0) close(fd);
            return 1;
        }
        close(fd);
    }

    if (!http.SSLOptions.VerifyPeer) Fail("warning: the server's certificate is not verified");
    RegisterExchangeClient(http);
    std::string reply, failure, received;
    bool failed = false;
    // whenMs is wall-clock time for the history. The duration comes from steady_clock, so changes
    // to the system clock do not skew totalMs.
    const int64_t whenMs = HistoryNowMs();
    const auto started = std::chrono::steady_clock::now();
    try {
        // The raw received bytes are collected only when history is on, since only the history
        // uses them.
        reply = history.On ? PostXmlRequest(url, xml, &received) : PostXmlRequest(url, xml);
    } catch (const Exception& e) {
        failed = true;
        failure = e.Message();
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    }
    const double totalMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    TIdExchangeRecord& record = http.Exchange;
    RecordPostExchange(history, record, xml, failure, failed, std::move(received), totalMs, whenMs);
    // On failure, the output becomes the failed reply's body kept in the exchange record, so a
    // server's error page still reaches the output.
    if (failed) reply = std::move(record.FailureBody);
    const std::string head = include ? FinalReplyHead(record) : std::string();

    // Once the exchange has failed, the exit status stays 1 even if the body is written
    // successfully.
    int code = failed ? 1 : 0;
    if (failed) Fail(failure.empty() ? "tessavo-post: the exchange failed" : failure);
    // A failure that brought no reply writes nothing, and makes no file.
    if (!failed || !reply.empty() || !head.empty()) {
        int out = STDOUT_FILENO;
        if (!outPath.empty()) {
            // The output file is opened only after the exchange. A failure with nothing to write
            // therefore leaves an existing OUT untouched. The mode 0666 is still reduced by the
            // umask.
            out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (out < 0) {
                Fail("tessavo-post: cannot write " + outPath + ": " + std::strerror(errno));
                code = 1;
            }
        }
        if (out >= 0) {
            // Headers go before the body. If writing the headers fails, && skips the body.
            bool written = WriteAll(out, head.data(), head.size()) && WriteAll(out, reply.data(), reply.size());
            // A failed close of the output file counts as a failed write, since buffered data may
            // not have reached the file. Standard output is never closed here.
            if (out != STDOUT_FILENO && close(out) != 0) written = false;
            // A reader that went away (EPIPE) is not worth a message.
            if (!written) {
                if (errno != EPIPE) Fail(std::string("tessavo-post: cannot write the reply: ") + std::strerror(errno));
                code = 1;
            }
        }
    }
    // The -w line comes last, after the reply is written. It includes the failure message only
    // when the exchange failed.
    if (writeOut) Fail(ExchangeFactsLine(record, totalMs, failed ? failure : std::string()));
    return code;
}
