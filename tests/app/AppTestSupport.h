/*
 * Gives each window test a fresh, shown TForm1 after emptying the record of shown boxes, unsetting
 * the four TESSAVO_ login variables and pointing TESSAVO_ENDPOINT at the port RefusingPort
 * returns. TearDown destroys the form before unsetting the endpoint and clearing the record again.
 */
#pragma once
// Shared pieces of the window's tests.

#include <QMessageBox>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "RefusingPort.h"

struct TShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};
extern std::vector<TShownBox> gBoxes;  // every box shown, in order

inline void SetEndpointPort(int port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/XML/xml.php";
    ::setenv("TESSAVO_ENDPOINT", url.c_str(), 1);
}

// A shown main window; boxes and the endpoint reset around each test.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gBoxes.clear();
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
        gBoxes.clear();
    }

    std::unique_ptr<TForm1> form;
};
