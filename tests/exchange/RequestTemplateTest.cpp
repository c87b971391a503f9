// The request template and its login values from the environment.

#include <gtest/gtest.h>

#include <cstdlib>

#include "exchange/RequestTemplate.h"
#include "tests/support/TemplateRequest.h"

TEST(RequestTemplate, IsTheTenLinesWithTheDefaults) {
    const ByteString& expected = kTemplateRequest;
    // An empty TLoginSettings gives the template with its defaults, byte for byte.
    EXPECT_EQ(RequestTemplate(TLoginSettings{}), expected);
    // With all four variables unset, the settings read from the environment equal the defaults.
    for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
        ::unsetenv(name);
    EXPECT_EQ(RequestTemplate(LoginSettingsFromEnvironment()), expected);
}

TEST(RequestTemplate, TakesEscapedValuesFromTheEnvironment) {
    ::setenv("TESSAVO_EPOSTA", "a&b@x.example", 1);
    ::setenv("TESSAVO_KULLANICI", "kullan\xC4\xB1" "c\xC4\xB1", 1);  // UTF-8 dotless i
    ::setenv("TESSAVO_PAROLA", "<p\"a'r>", 1);
    ::setenv("TESSAVO_KULID", "42", 1);
    const ByteString t = RequestTemplate(LoginSettingsFromEnvironment());
    // Unset before the check, so a failing expectation leaves no variable set for later tests.
    for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
        ::unsetenv(name);
    // Each value is XML-escaped (& < > " ' become entities) and turned from UTF-8 into the
    // single-byte ISO-8859-9 the declaration names; lines end in CR LF.
    EXPECT_EQ(t,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
              "<Tessavo>\r\n"
              "  <Oturum>\r\n"
              "    <Eposta>a&amp;b@x.example</Eposta>\r\n"
              "    <Kullanici>kullan\xFD" "c\xFD</Kullanici>\r\n"
              "    <Parola>&lt;p&quot;a&apos;r&gt;</Parola>\r\n"
              "    <KulID>42</KulID>\r\n"
              "  </Oturum>\r\n"
              "  <Islem>KullaniciListe</Islem>\r\n"
              "</Tessavo>\r\n");
}

TEST(RequestTemplate, BytesThatAreNotUtf8AndCharactersLatin5LacksBecomeQuestionMarks) {
    struct Case {
        const char* value;
        ByteString bytes;
    };
    const Case cases[] = {
        {"\xFF\xFE", "??"},
        {"a\xC4", "a?"},             // cut short
        {"\xC0\xAF", "??"},         // overlong
        {"\xED\xA0\x80", "???"},     // a surrogate
        {"\xE2\x82\xAC", "?"},       // the euro sign
        {"\xF0\x9F\x98\x80!", "?!"},  // past the BMP
        {"\xC5\x9F", "\xFE"},        // s cedilla
        {"a\nb", "a\r\nb"},
    };
    for (const Case& c : cases) {
        ::setenv("TESSAVO_KULID", c.value, 1);
        EXPECT_EQ(LoginSettingsFromEnvironment().KulID, c.bytes) << c.value;
    }
    ::unsetenv("TESSAVO_KULID");
}
