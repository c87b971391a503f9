// The test server itself: what it records and what it plays.
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

int connectTo(int port) {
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
std::string readAll(int fd, int* error) {
    std::string got;
    char buf[4096];
    *error = 0;
    // Each round polls for 10 ms, so 500 rounds bound the wait; a round with nothing to read only
    // counts, while a recv of 0 or less ends the loop, keeping errno just when it is negative.
    for (int i = 0; i < 500; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) { got.append(buf, static_cast<size_t>(n)); continue; }
        if (n < 0) *error = errno;
        break;
    }
    return got;
}

TEST(ScriptedServer, RecordsTheRequestAndPlaysEachScriptInOrder) {
    using S = ScriptedServer::Script;
    // The two listed scripts serve the first two connections in order and the default serves each
    // later one, so four connections expect "first", "second" (sent in two parts with a pause
    // between), "default", "default".
    ScriptedServer server({S().Send("first").Close(), S().Send("sec").Pause(30).Send("ond").Close()},
                          S().Send("default"));
    ASSERT_TRUE(server.ok());
    const std::string request = "POST / HTTP/1.0\r\nContent-length: 3\r\n\r\nabc";
    const char* expected[] = {"first", "second", "default", "default"};
    for (const char* want : expected) {
        int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        int error;
        EXPECT_EQ(readAll(fd, &error), want);
        EXPECT_EQ(error, 0);
        ::close(fd);
    }
    ASSERT_TRUE(server.waitForFinished(4));
    EXPECT_EQ(server.connectionCount(), 4);
    // Every connection sent the same request, headers and its 3-byte body, and each must be
    // recorded whole.
    ASSERT_EQ(server.requests().size(), 4u);
    for (const std::string& r : server.requests()) EXPECT_EQ(r, request);
}

TEST(ScriptedServer, ResetsAndStopsReadingWhereTold) {
    using S = ScriptedServer::Script;
    // The first connection gets "x" and then a reset, which the client's recv sees as ECONNRESET;
    // the second script reads only 4 bytes, so its recorded request is "GET ".
    ScriptedServer server({S().Send("x").Reset(), S().ReadAtMost(4).Close()});
    ASSERT_TRUE(server.ok());
    int fd = connectTo(server.port());
    ASSERT_EQ(::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, 0), 18);
    int error;
    readAll(fd, &error);
    EXPECT_EQ(error, ECONNRESET);
    ::close(fd);

    fd = connectTo(server.port());
    ASSERT_EQ(::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, 0), 18);
    readAll(fd, &error);
    ::close(fd);
    ASSERT_TRUE(server.waitForFinished(2));
    EXPECT_EQ(server.requests()[1], "GET ");
}

TEST(ScriptedServer, HoldOpenEndsWhenTheClientCloses) {
    // The client closes without sending anything; the long hold must end then, or
    // waitForFinished(1) fails.
    ScriptedServer server({ScriptedServer::Script().ReadNothing().HoldOpen(60000)});
    ASSERT_TRUE(server.ok());
    int fd = connectTo(server.port());
    ::close(fd);
    EXPECT_TRUE(server.waitForFinished(1));
}

}  // namespace
