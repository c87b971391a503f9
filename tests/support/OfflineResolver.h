#pragma once
// The host lookup of every test program: loopback only, so no test sends a
// name query or a packet off this machine.

#include <netdb.h>

// "localhost", 127.0.0.0/8 and ::1 resolve (without asking a name server);
// any other name or address fails with EAI_NONAME.
int OfflineResolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result);

// OfflineResolve is installed as the client's lookup before main runs. This
// proves it: the installed lookup must be OfflineResolve, and a non-loopback
// name must then fail at once with the unknown-host message; otherwise the
// program ends with a message. The shared test mains call it first.
void RequireOfflineResolver();
