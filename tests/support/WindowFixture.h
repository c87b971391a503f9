#pragma once
// A shown main window for a test: no login values from the environment, an
// endpoint nothing listens on until the test sets one, no boxes recorded.

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/ShownBoxes.h"
#include "app/Unit1.h"

// Waits (bounded) until done() holds, handling events.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(5);
    return done();
}

inline void SetEndpoint(const std::string& url) { ::setenv("TESSAVO_ENDPOINT", url.c_str(), 1); }
inline void SetEndpointPort(int port) { SetEndpoint("http://127.0.0.1:" + std::to_string(port) + "/XML/xml.php"); }

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gShownBoxes.clear();
        for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
            ::unsetenv(name);
        SetEndpointPort(RefusingPort());
        form = std::make_unique<TForm1>();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form.reset();
        ::unsetenv("TESSAVO_ENDPOINT");
        gShownBoxes.clear();
    }

    std::unique_ptr<TForm1> form;
};

// The same, pointed at a loopback server that plays the test's scripts.
class ServedWindowFixture : public WindowFixture {
protected:
    void Serve(std::vector<LoopbackServer::Script> scripts) {
        server = std::make_unique<LoopbackServer>(std::move(scripts));
        ASSERT_TRUE(server->Ok());
        SetEndpoint(server->Url());
    }
    // Plays the script, or points at a port that refuses when it has no steps.
    void ServeOrRefuse(const LoopbackServer::Script& script) {
        server.reset();
        if (script.steps.empty())
            SetEndpointPort(RefusingPort());
        else
            Serve({script});
    }
    void TearDown() override {
        WindowFixture::TearDown();
        server.reset();
    }

    std::unique_ptr<LoopbackServer> server;
};
