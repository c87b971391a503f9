// The test programs' host lookup: loopback names and addresses only, and
// any other name fails at once with the unknown-host message.
#include "tests/support/OfflineResolver.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdException.h"
#include "platform/http/IdSocket.h"
#include "tests/support/RefusingPort.h"

namespace {

// TIdTCPConnection::Resolver must hold OfflineResolve, so the connections the tests make use this
// lookup.
TEST(OfflineResolver, IsTheInstalledLookup) {
    EXPECT_EQ(TIdTCPConnection::Resolver, &OfflineResolve);
}

// A resolving case must also return a non-null list, which is freed here with freeaddrinfo, and
// every failing case must give EAI_NONAME. The table pins a narrow set: all of 127/8, ::1 and the
// exact name "localhost" resolve, while a trailing dot, upper case, an IPv4-mapped loopback, the
// unspecified addresses and the empty string all fail.
TEST(OfflineResolver, ResolvesLoopbackOnly) {
    const struct {
        const char* host;
        bool resolves;
    } cases[] = {
        {"localhost", true},      {"127.0.0.1", true},     {"127.255.0.9", true},  {"::1", true},
        {"example.com", false},   {"tessavo.example", false}, {"LOCALHOST.", false}, {"localhost.localdomain", false},
        {"10.0.0.1", false},      {"128.0.0.1", false},    {"0.0.0.0", false},     {"::", false},
        {"::ffff:127.0.0.1", false}, {"2001:db8::1", false}, {"", false},
    };
    for (const auto& c : cases) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = OfflineResolve(c.host, "80", &hints, &found);
        EXPECT_EQ(rc == 0, c.resolves) << c.host;
        if (rc == 0) {
            EXPECT_NE(found, nullptr) << c.host;
            freeaddrinfo(found);
        } else {
            EXPECT_EQ(rc, EAI_NONAME) << c.host;
        }
    }
}

// Through the client's own connect: an other name is "host not found" at
// once; a loopback name reaches the loopback port (refused here).
TEST(OfflineResolver, ConnectSeesHostNotFoundForOtherNames) {
    // Loopback names must reach this port and be refused, which shows that they resolved.
    const int port = RefusingPort();
    const struct {
        const char* host;
        const char* message;
    } cases[] = {
        {"example.com", "Socket Error # 11001\r\nHost not found."},
        {"192.0.2.1", "Socket Error # 11001\r\nHost not found."},
        {"localhost", "Socket Error # 10061\r\nConnection refused."},
        {"::1", "Socket Error # 10061\r\nConnection refused."},
    };
    // Each case gets a fresh connection and hook; Connect must throw, and its message is compared
    // exactly, CR LF included.
    for (const auto& c : cases) {
        TIdTCPConnection connection;
        TIdAntiFreeze hook;
        const auto start = std::chrono::steady_clock::now();
        try {
            connection.Connect(c.host, port, 5000, hook);
            ADD_FAILURE() << c.host << " connected";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.host;
        }
        // The 5 s bound means other names must fail at lookup, never by waiting on a network
        // connect.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.host;
    }
}

}  // namespace
