// The loopback server itself: what it records and what it plays.
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

// Opens a TCP socket to the port on the IPv4 loopback address; on a failed connect it closes the
// socket and returns -1.
int ConnectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes (or 5 s pass); returns the bytes and the errno
// of a failed recv (0 on a clean close).
std::string ReadAll(int fd, int* error) {
    std::string got;
    char buf[4096];
    *error = 0;
    // 500 polls of 10 ms each bound the wait; an empty poll just tries again.
    for (int i = 0; i < 500; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A recv of 0, the peer's orderly close, leaves *error at 0; a negative return stores
        // errno, which is how the reset test sees ECONNRESET.
        if (n > 0) { got.append(buf, static_cast<size_t>(n)); continue; }
        if (n < 0) *error = errno;
        break;
    }
    return got;
}

// With two scripts listed, connections one and two play them in order and the rest play the
// fallback; the 30 ms pause splits "sec" and "ond" into separate sends that ReadAll must still
// join.
TEST(LoopbackServer, RecordsTheRequestAndPlaysEachScriptInOrder) {
    using S = LoopbackServer::Script;
    LoopbackServer server({S().Send("first").Close(), S().Send("sec").Pause(30).Send("ond").Close()},
                          S().Send("default"));
    ASSERT_TRUE(server.Ok());
    const std::string request = "POST / HTTP/1.0\r\nContent-length: 3\r\n\r\nabc";
    const char* expected[] = {"first", "second", "default", "default"};
    for (const char* want : expected) {
        int fd = ConnectTo(server.Port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        int error;
        EXPECT_EQ(ReadAll(fd, &error), want);
        EXPECT_EQ(error, 0);
        ::close(fd);
    }
    ASSERT_TRUE(server.WaitFinished(4));
    EXPECT_EQ(server.ConnectionCount(), 4);
    ASSERT_EQ(server.Requests().size(), 4u);
    for (const std::string& r : server.Requests()) EXPECT_EQ(r, request);
}

// The first script sends "x" and then resets; the second reads at most 4 of the 18 request bytes,
// so only "GET " is recorded for that connection.
TEST(LoopbackServer, ResetsAndStopsReadingWhereTold) {
    using S = LoopbackServer::Script;
    LoopbackServer server({S().Send("x").Reset(), S().ReadAtMost(4).Close()});
    ASSERT_TRUE(server.Ok());
    int fd = ConnectTo(server.Port());
    ASSERT_EQ(::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, 0), 18);
    int error;
    ReadAll(fd, &error);
    EXPECT_EQ(error, ECONNRESET);
    ::close(fd);

    fd = ConnectTo(server.Port());
    ASSERT_EQ(::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, 0), 18);
    ReadAll(fd, &error);
    ::close(fd);
    ASSERT_TRUE(server.WaitFinished(2));
    EXPECT_EQ(server.Requests()[1], "GET ");
}

// The script would hold the connection for 60000 ms, so WaitFinished succeeds only if the server
// ends the hold when the client closes.
TEST(LoopbackServer, HoldOpenEndsWhenTheClientCloses) {
    LoopbackServer server({LoopbackServer::Script().ReadNothing().HoldOpen(60000)});
    ASSERT_TRUE(server.Ok());
    int fd = ConnectTo(server.Port());
    ::close(fd);
    EXPECT_TRUE(server.WaitFinished(1));
}

// A play function: it streams, and the server reports what it sent and
// that the client went away before the end.
TEST(LoopbackServer, PlaysAFunctionAndReportsWhatItSent) {
    // After the 3-byte request it sends 1000 bytes and, only if that succeeds, tries 64u << 20 =
    // 67,108,864 bytes of "x", which the client's close cuts short.
    LoopbackServer server([](LoopbackPeer& peer) {
        peer.ReadAtMost(3);
        if (peer.SendRepeated("0123456789", 100)) peer.SendRepeated("x", 64u << 20);
    });
    ASSERT_TRUE(server.Ok());
    int fd = ConnectTo(server.Port());
    ASSERT_EQ(::send(fd, "abc", 3, 0), 3);
    std::string got;
    char buf[100];
    // Each recv asks for at most what is still missing of 100 bytes, so the client takes exactly
    // the first 100 and closes with the rest unread.
    for (int i = 0; i < 500 && got.size() < 100; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        ssize_t n = ::recv(fd, buf, std::min<size_t>(sizeof buf, 100 - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(got.substr(0, 20), "01234567890123456789");
    ASSERT_TRUE(server.WaitFinished(1));
    EXPECT_TRUE(server.ClientWentAway());
    EXPECT_GE(server.BytesSent(), 100u);
    EXPECT_LT(server.BytesSent(), 64u << 20);
    EXPECT_EQ(server.Requests().at(0), "abc");
}

}  // namespace
