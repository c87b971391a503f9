// The values a request in a workspace gets: a data row's, a capture's, the
// chosen environment's values and secrets, the process environment's; and
// the request shown and stored without its secrets.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "workspace/DataRows.h"
#include "workspace/Environment.h"
#include "reply/query/RunValues.h"
#include "workspace/Secrets.h"

namespace {

const std::string kLatin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";

// The process map serves as the process environment for both values and secrets, with OZEL allowed
// besides the TESSAVO_ names; the environment staging holds three values and four secrets, and the
// run has two captures.
class Variables : public ::testing::Test {
protected:
    void SetUp() override {
        // HOME and ANAHTAR are set but outside the allowed names, and TESSAVO_GIZLI is declared a
        // secret yet absent here, so each gives its own refusal below.
        process = {{"TESSAVO_AD", "\xC5\x9Eule"}, {"OZEL", "izin"}, {"HOME", "/root"},
                   {"TESSAVO_PAROLA", "p&ss<w>rd"}, {"ANAHTAR", "k"}, {"TESSAVO_KISA", "ab1"}};
        // Returns a pointer into the map's own string, so it stays valid while process is not
        // changed.
        auto getenv = [this](const char* name) -> const char* {
            const auto it = process.find(name);
            return it == process.end() ? nullptr : it->second.c_str();
        };
        values.GetEnv = getenv;
        values.AllowedEnv = {"OZEL"};
        values.Captured = {{"KULID", "1001"}, {"ORTAK", "yakalanan"}};
        secrets.GetEnv = getenv;
        secrets.AllowedEnv = {"OZEL"};
        environment.Name = "staging";
        ASSERT_TRUE(ParseEnvironment("KULLANICI=deneme<1>\nORTAK=ortam\nEURO=\xE2\x82\xAC 5\n"
                                     "secret TESSAVO_PAROLA\nsecret TESSAVO_GIZLI\nsecret ANAHTAR\nsecret TESSAVO_KISA\n",
                                     environment)
                        .empty());
        UseEnvironment(values, environment, secrets);
    }
    std::map<std::string, std::string> process;
    TProcessSecrets secrets;
    TEnvironment environment;
    TRunValues values;
};

TEST_F(Variables, EachKindOfValueGoesInEscapedOrTheMissingOneIsNamed) {
    struct Case {
        std::string request;
        bool row;
        std::string result = "";  // empty: fails
        std::string error = "";
    };
    // ORTAK is set three ways, "ortam" in the environment, "yakalanan" as a capture and the row's
    // value; the row wins when present, else the capture. With the ISO-8859-9 declaration values
    // are converted to it, and the euro sign, which that encoding lacks, goes as &#x20AC;.
    const std::vector<Case> cases = {
        // A capture of this run.
        {"<K>{{KULID}}</K>", false, "<K>1001</K>"},
        // The environment's value.
        {"<K>{{KULLANICI}}</K>", false, "<K>deneme&lt;1&gt;</K>"},
        // The environment's secret, from the process environment.
        {"<P>{{TESSAVO_PAROLA}}</P>", false, "<P>p&amp;ss&lt;w&gt;rd</P>"},
        // The process environment, as before.
        {"<A>{{env:TESSAVO_AD}}</A>", false, "<A>\xC5\x9Eule</A>"},
        {"<O>{{env:OZEL}}</O>", false, "<O>izin</O>"},
        // The data row's.
        {"<A>{{AD}}</A>", true, "<A>Ay\xC5\x9F" "e &amp; O\xC4\x9Flu</A>"},
        // A row before a capture, a capture before the environment.
        {"<O>{{ORTAK}}</O>", true, "<O>sat\xC4\xB1r</O>"},
        {"<O>{{ORTAK}}</O>", false, "<O>yakalanan</O>"},
        // In the request's declared encoding; what it lacks as a reference.
        {kLatin5 + "<A>{{env:TESSAVO_AD}}</A><E>{{EURO}}</E>", false, kLatin5 + "<A>\xDEule</A><E>&#x20AC; 5</E>"},
        // Missing, not allowed, not set.
        {"<X>{{YOK}}</X>", false, "",
         "{{YOK}}: no earlier request of the run captured YOK, and the environment staging does not set it"},
        {"<X>{{YOK}}</X>", true, "",
         "{{YOK}}: no earlier request of the run captured YOK, the data rows have no column YOK and the environment "
         "staging does not set it"},
        {"<X>{{env:HOME}}</X>", false, "",
         "{{env:HOME}}: only environment variables named TESSAVO_... or allowed with --env HOME go into a request"},
        {"<X>{{env:TESSAVO_YOK}}</X>", false, "", "{{env:TESSAVO_YOK}}: the environment variable TESSAVO_YOK is not set"},
        {"<X>{{TESSAVO_GIZLI}}</X>", false, "",
         "{{TESSAVO_GIZLI}}: secret TESSAVO_GIZLI of the environment staging: the environment variable TESSAVO_GIZLI "
         "is not set"},
        {"<X>{{ANAHTAR}}</X>", false, "",
         "{{ANAHTAR}}: secret ANAHTAR of the environment staging comes from the environment variable ANAHTAR, and only "
         "those named TESSAVO_... or allowed with --env ANAHTAR are read"},
        // {{env:NAME}} is the process environment even where the environment has NAME.
        {"<X>{{env:KULLANICI}}</X>", false, "",
         "{{env:KULLANICI}}: only environment variables named TESSAVO_... or allowed with --env KULLANICI go into a "
         "request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + (c.row ? " (row)" : ""));
        // A copy per case, so a row set for one case does not reach the next.
        TRunValues v = values;
        if (c.row) {
            v.HasRow = true;
            v.Row = {{"AD", "Ay\xC5\x9F" "e & O\xC4\x9Flu"}, {"ORTAK", "sat\xC4\xB1r"}};
        }
        std::string out, error;
        const bool ok = SubstituteValues(c.request, v, out, &error);
        // Success is expected exactly when the case names a result.
        EXPECT_EQ(ok, !c.result.empty()) << error;
        if (ok) EXPECT_EQ(out, c.result);
        else EXPECT_EQ(error, c.error);
    }
}

// With no environment chosen the message ends after the capture clause, with no mention of rows or
// an environment.
TEST_F(Variables, WithoutAnEnvironmentTheMessageIsAsBefore) {
    TRunValues v;
    v.Captured = {{"A", "1"}};
    std::string out, error;
    EXPECT_FALSE(SubstituteValues("{{YOK}}", v, out, &error));
    EXPECT_EQ(error, "{{YOK}}: no earlier request of the run captured YOK");
}

TEST_F(Variables, PlacesTellWhereEachValueWent) {
    std::vector<TValuePlace> places;
    std::string out, error;
    ASSERT_TRUE(SubstituteValues("<a>{{KULID}}</a><p>{{TESSAVO_PAROLA}}</p>{{env:OZEL}}{{KULLANICI}}", values, out,
                                 &error, &places));
    // Places are recorded in order of appearance, and Offset and Length measure the escaped bytes
    // in out: places[1] starts at 14, after "<a>1001</a><p>", and spans 19 bytes, not the 9 of the
    // raw value.
    EXPECT_EQ(out, "<a>1001</a><p>p&amp;ss&lt;w&gt;rd</p>izindeneme&lt;1&gt;");
    ASSERT_EQ(places.size(), 4u);
    auto text = [&](const TValuePlace& p) { return out.substr(p.Offset, p.Length); };
    EXPECT_EQ(text(places[0]), "1001");
    EXPECT_EQ(places[0].Kind, TValueKind::Capture);
    EXPECT_EQ(text(places[1]), "p&amp;ss&lt;w&gt;rd");
    EXPECT_EQ(places[1].Kind, TValueKind::Secret);
    EXPECT_EQ(places[1].Name, "TESSAVO_PAROLA");
    EXPECT_EQ(text(places[2]), "izin");
    EXPECT_EQ(places[2].Kind, TValueKind::ProcessEnvironment);
    EXPECT_EQ(text(places[3]), "deneme&lt;1&gt;");
    EXPECT_EQ(places[3].Kind, TValueKind::Environment);
}

// Each secret is read from its source once, however many requests use it.
TEST_F(Variables, ASecretIsReadOnceAndAFailureIsNotKept) {
    // Counts every Read and fails only for TESSAVO_GIZLI.
    struct TCounting : TSecretSource {
        int reads = 0;
        bool Read(const std::string& env, const std::string& name, std::string& value, std::string* error) override {
            ++reads;
            if (name == "TESSAVO_GIZLI") {
                *error = "secret " + name + " of the environment " + env + ": no keyring";
                return false;
            }
            value = "v";
            return true;
        }
    } source;
    TRunValues v;
    UseEnvironment(v, environment, source);
    std::string out, error;
    // Three substitutions with two uses each make six uses of TESSAVO_PAROLA but one read, so the
    // value is kept in v after the first.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SubstituteValues("{{TESSAVO_PAROLA}}{{TESSAVO_PAROLA}}", v, out, &error));
    EXPECT_EQ(out, "vv");
    EXPECT_EQ(source.reads, 1);
    EXPECT_FALSE(SubstituteValues("{{TESSAVO_GIZLI}}", v, out, &error));
    EXPECT_FALSE(SubstituteValues("{{TESSAVO_GIZLI}}", v, out, &error));
    // Each failing substitution reads again: 1 + 2 = 3, so a failure is not kept.
    EXPECT_EQ(source.reads, 3);
    EXPECT_EQ(error, "{{TESSAVO_GIZLI}}: secret TESSAVO_GIZLI of the environment staging: no keyring");
}

TEST_F(Variables, ARequestIsShownWithItsSecretsHiddenAndStoredWithTheirNames) {
    const std::string request =
        "<P>{{TESSAVO_PAROLA}}</P><K>{{TESSAVO_KISA}}</K><U>{{KULLANICI}}</U>"
        "<Typed>p&amp;ss&lt;w&gt;rd</Typed><Short>ab1</Short>";
    std::vector<TValuePlace> places;
    std::string sent, error;
    // Sent holds the escaped password in P and Typed and ab1 in K and Short, but only P and K are
    // places; each hidden value becomes eight asterisks whatever its length.
    ASSERT_TRUE(SubstituteValues(request, values, sent, &error, &places)) << error;

    // Shown: every place, and the value typed in by hand; a value under 4
    // bytes only where it was put in.
    EXPECT_EQ(HideSecrets(sent, places),
              "<P>********</P><K>********</K><U>deneme&lt;1&gt;</U><Typed>********</Typed><Short>ab1</Short>");
    // Stored: each as its name again, so a restore sends the same bytes.
    const std::string stored = SecretsToPlaceholders(sent, places);
    // Typed goes back to the placeholder too, because its bytes equal the secret's sent bytes,
    // while Short's three bytes stay; substituting stored yields sent again.
    EXPECT_EQ(stored,
              "<P>{{TESSAVO_PAROLA}}</P><K>{{TESSAVO_KISA}}</K><U>deneme&lt;1&gt;</U>"
              "<Typed>{{TESSAVO_PAROLA}}</Typed><Short>ab1</Short>");
    std::string again;
    ASSERT_TRUE(SubstituteValues(stored, values, again, &error));
    EXPECT_EQ(again, sent);

    // Other texts, such as a reply that echoes what it got.
    const std::vector<TSecretValue> known = SecretValuesOf(sent, places);
    // Two distinct secrets, TESSAVO_PAROLA and TESSAVO_KISA, are known from the places.
    ASSERT_EQ(known.size(), 2u);
    // In free text the short ab1 stays, as in Short above, and the third argument replaces the
    // default mask.
    EXPECT_EQ(HideSecretValues("<Hata>p&amp;ss&lt;w&gt;rd ab1</Hata>", known), "<Hata>******** ab1</Hata>");
    EXPECT_EQ(HideSecretValues("p&amp;ss&lt;w&gt;rd", known, "{{x}}"), "{{x}}");
    // Without secrets nothing changes.
    std::vector<TValuePlace> none;
    ASSERT_TRUE(SubstituteValues("<U>{{KULLANICI}}</U>", values, sent, &error, &none));
    // With no secret places both functions return the text as it came.
    EXPECT_EQ(HideSecrets(sent, none), sent);
    EXPECT_EQ(SecretsToPlaceholders(sent, none), sent);
}

TEST_F(Variables, ADataRowPutsItsColumnsIn) {
    // Column name labels a row; the second row leaves it empty.
    const std::string csv = "name,AD\nilk,Ali\n,Veli\n";
    size_t at = 0;
    TDataRows rows;
    std::string error;
    ASSERT_TRUE(rows.Open(
        [&](char* buf, size_t n, std::string*) -> long {
            const size_t k = std::min(n, csv.size() - at);
            csv.copy(buf, k, at);
            at += k;
            return static_cast<long>(k);
        },
        "v.csv", &error))
        << error;
    TDataRow row;
    std::vector<std::string> sent;
    while (rows.Next(row, &error)) {
        // UseRow puts the row's columns into values, while KULID still comes from the capture.
        rows.UseRow(row, values);
        std::string out;
        ASSERT_TRUE(SubstituteValues("{{name}}:{{AD}}:{{KULID}}", values, out, &error)) << error;
        // A row with a value in name is labeled by it, else by its number: "[ilk]" and "[2]".
        sent.push_back(rows.RowName("01-giris", row) + "=" + out);
    }
    // Next returning false with no error means the rows ran out rather than failed.
    EXPECT_EQ(error, "");
    EXPECT_EQ(sent, (std::vector<std::string>{"01-giris [ilk]=ilk:Ali:1001", "01-giris [2]=:Veli:1001"}));
    // The next request has no rows: the last one's values are gone.
    TDataRows::ClearRow(values);
    std::string out;
    EXPECT_FALSE(SubstituteValues("{{AD}}", values, out, &error));
    EXPECT_EQ(error, "{{AD}}: no earlier request of the run captured AD, and the environment staging does not set it");
}

}  // namespace
