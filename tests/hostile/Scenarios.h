#pragma once
// What a broken or hostile service does, and what the client must make of
// it. The exchange suite plays every scenario against PostXmlRequest; the
// window suite plays a share of them against the window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

class TIdHTTP;

struct Scenario {
    std::string name;
    // Null for the scenarios that need no server (refused, no such host).
    LoopbackServer::Play play;
    enum Where { Served, Refused, Unresolvable } where = Served;

    bool succeeds = false;
    std::string expected;  // the reply text, or the failure's message
    // A failure after part of the reply text arrived: the whole text, of
    // which a streamed exchange writes a prefix before it fails. A status
    // failure writes its body instead, as received.
    std::string arrived;

    // What the limits let the client keep of this reply plus the test's own
    // data (PeakMemory.h).
    size_t keep = 0;
    // An endless stream offers this much at most; the server must have
    // stopped well before, when the client closed.
    uint64_t offered = 0;

    std::string request = "<Tessavo><Islem>KullaniciListe</Islem></Tessavo>";
    size_t padding = 0;  // that many bytes of text added inside the request
    // Further checks of the client after the exchange.
    std::function<void(TIdHTTP&)> after;
};

// The request text the scenario posts (made when needed: it may be large).
std::string RequestText(const Scenario& s);

inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Every scenario; the names of the slow ones (hundreds of MiB) begin "Large".
const std::vector<Scenario>& HostileScenarios();
const Scenario& ScenarioNamed(const std::string& name);

// A server for the scenario (null when it needs none) and the endpoint URL.
struct Staged {
    std::unique_ptr<LoopbackServer> server;
    std::string url;
};
Staged Stage(const Scenario& s);

// A gzip member of `zeros` zero bytes, made by repeating one run of deflate
// blocks that decodes on its own, so building it is cheap.
std::string GzipOfZeros(uint64_t zeros);

// The first `limit` bytes of a reply or message, readable when an expectation
// fails: bytes outside printable ASCII as \xNN, the length named when cut.
std::string Printable(const std::string& s, size_t limit);
