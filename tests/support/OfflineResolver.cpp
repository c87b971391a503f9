/*
 * Restricts host lookups to loopback. OfflineResolve answers "localhost" and numeric loopback
 * literals through getaddrinfo with AI_NUMERICHOST, and refuses everything else with EAI_NONAME,
 * so no name server is asked. A namespace-scope initializer puts it in TIdTCPConnection::Resolver
 * before main. RequireOfflineResolver checks that, connects to a public name, and ends the process
 * with exit code 3 unless that fails quickly with the expected message.
 */
#include "tests/support/OfflineResolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdException.h"
#include "platform/http/IdSocket.h"

namespace {

bool IsLoopbackAddress(const char* host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "offline resolver missing: %s\n", why.c_str());
    std::fflush(stderr);
    // _Exit skips static destructors and need not flush stdio, hence the fflush before it.
    std::_Exit(3);
}

}  // namespace

int OfflineResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!host) return EAI_NONAME;
    addrinfo numeric{};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;  // never a query, even for a literal
    // Cleared so that ::1 still resolves on a machine with no non-loopback IPv6 address
    // configured.
    numeric.ai_flags &= ~AI_ADDRCONFIG;
    // Only an explicit AF_INET6 hint gets ::1; AF_UNSPEC or no hints get 127.0.0.1.
    if (std::strcmp(host, "localhost") == 0)
        return ::getaddrinfo(numeric.ai_family == AF_INET6 ? "::1" : "127.0.0.1", service, &numeric, result);
    if (!IsLoopbackAddress(host)) return EAI_NONAME;
    return ::getaddrinfo(host, service, &numeric, result);
}

namespace {
// Installed before main, so a lookup in a static initializer is covered too.
const bool kInstalled = (TIdTCPConnection::Resolver = OfflineResolve, true);
}  // namespace

void RequireOfflineResolver() {
    // The lookup is tried only once it is known to be this one.
    if (!kInstalled || TIdTCPConnection::Resolver != OfflineResolve) Fail("another host lookup is installed");
    TIdTCPConnection connection;
    TIdAntiFreeze hook;
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.Connect("example.com", 80, 5000, hook);
        Fail("example.com was resolved");
    } catch (const Exception& e) {
        if (e.Message() != "Socket Error # 11001\r\nHost not found.") Fail("example.com gave: " + e.Message());
    }
    // Matches the 5000 ms connect timeout: a refusal that took this long went through a real
    // lookup.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
        Fail("example.com took a lookup");
}
