// The server loop: one connection at a time on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/demo-service/DemoService.h"
#include "tools/demo-service/DemoTls.h"
#include "tools/demo-service/Socket.h"

namespace {

constexpr int kSendLimitMs = 30000;

// Only sets the stop flag; the accept loop, the handshake and the relay check it, and the 250 ms
// poll bounds how long the loop takes to notice.
void OnSignal(int) { gStop = true; }

// Half-closes, lets the client read to the end, then closes.
void Finish(int fd) {
    shutdown(fd, SHUT_WR);
    char sink[4096];
    // Discards whatever the client still sends, for at most 64 reads with a 500 ms wait each, so
    // closing with unread input does not reset the connection before the reply has been read.
    for (int i = 0; i < 64 && WaitFd(fd, POLLIN, 500); ++i) {
        ssize_t got = recv(fd, sink, sizeof sink, 0);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
    }
    close(fd);
}

}  // namespace

int RunServer(const Options& opt) {
    // With SIGPIPE ignored, a send to a closed peer fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    TDemoTls tls;
    const bool https = !opt.tlsCert.empty() || !opt.tlsDir.empty();
    std::string tlsError;
    // --tls-generate wins over --tls: when tlsDir is set, Generate runs and the certificate and
    // key options are not used.
    if (!opt.tlsDir.empty() ? !tls.Generate(opt.tlsDir, tlsError)
                            : https && !tls.Load(opt.tlsCert, opt.tlsKey, tlsError)) {
        std::fprintf(stderr, "tessavo-demo-service: %s\n", tlsError.c_str());
        return 1;
    }
    if (!opt.tlsDir.empty())
        std::fprintf(stderr, "tessavo-demo-service: https; clients trust %s/ca.pem (TESSAVO_CA_FILE)\n",
                     opt.tlsDir.c_str());

    Service service(opt);  // builds (and compresses) the user list once

    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        std::perror("tessavo-demo-service: socket");
        return 1;
    }
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 64) != 0) {
        std::fprintf(stderr, "tessavo-demo-service: cannot listen on 127.0.0.1:%d: %s\n", opt.port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    // Reads back the bound port, which differs from opt.port when that is 0 and the system picks
    // the port.
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("tessavo-demo-service listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    while (!gStop) {
        pollfd p{lfd, POLLIN, 0};
        int rc = poll(&p, 1, 250);
        // Timeouts and interrupted polls return here, so gStop is checked at least every 250 ms.
        if (rc <= 0) continue;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval sendLimit{kSendLimitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        std::string from = std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
        if (https) {
            // From here on fd is the service's end of the socket pair; the accepted socket belongs
            // to the relay.
            fd = tls.Wrap(fd, &gStop);  // the plain end of the relay
            if (fd < 0) {
                std::fprintf(stderr, "%s TLS handshake failed\n", from.c_str());
                continue;
            }
            from += " " + tls.Negotiated();
        }
        service.Serve(fd, from);
        // Finish closes the plain end, which lets the relay end, and only after that does Done
        // join it.
        Finish(fd);
        tls.Done();
    }
    close(lfd);
    std::fprintf(stderr, "tessavo-demo-service: stopped\n");
    return 0;
}
