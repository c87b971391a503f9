// Linked into every test program that opens sockets: host names other than
// loopback ones never reach the machine's name server, so a test of an
// unknown host sends nothing off this machine.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "IdSocket.h"

namespace {

bool IsLoopbackName(const char* host) {
    unsigned char buf[sizeof(in6_addr)];
    return std::strcmp(host, "localhost") == 0 || inet_pton(AF_INET, host, buf) == 1 ||
           inet_pton(AF_INET6, host, buf) == 1;
}

int OfflineResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!host || !IsLoopbackName(host)) return EAI_NONAME;
    return ::getaddrinfo(host, service, hints, result);
}

const bool kInstalled = (TIdTCPConnection::Resolver = OfflineResolve, true);

}  // namespace
