// The colours of the XML kinds: readable on light, dark and middling
// backgrounds (WCAG 2's 4.5:1 for text), each kind its own on the usual
// light and dark ones, and the hue kept where a shade is enough.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "editor/text/XmlColours.h"

namespace {

constexpr TXmlRgb Rgb(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

std::string Hex(TXmlRgb c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%02X%02X%02X", c.R, c.G, c.B);
    return b;
}

double Distance(TXmlRgb a, TXmlRgb b) {
    return std::sqrt(double(a.R - b.R) * (a.R - b.R) + double(a.G - b.G) * (a.G - b.G) + double(a.B - b.B) * (a.B - b.B));
}

struct TTheme {
    const char* Name;
    TXmlRgb Base, Text;
    bool Usual;  // a light or dark theme as desktops ship them
};

const TTheme kThemes[] = {
    {"white", Rgb(0xFFFFFF), Rgb(0x000000), true},
    {"Fusion light", Rgb(0xFFFFFF), Rgb(0x000000), true},
    {"light grey", Rgb(0xEFEFEF), Rgb(0x1A1A1A), true},
    {"Solarized light", Rgb(0xFDF6E3), Rgb(0x657B83), true},
    {"Breeze dark", Rgb(0x232629), Rgb(0xEFF0F1), true},
    {"Adwaita dark", Rgb(0x2D2D2D), Rgb(0xFFFFFF), true},
    {"Darcula", Rgb(0x2B2B2B), Rgb(0xA9B7C6), true},
    {"Solarized dark", Rgb(0x002B36), Rgb(0x839496), true},
    {"black", Rgb(0x000000), Rgb(0xFFFFFF), true},
    {"middle grey", Rgb(0x808080), Rgb(0x000000), false},
    {"dim grey", Rgb(0x6E6E6E), Rgb(0xFFFFFF), false},
    {"saturated blue", Rgb(0x0000C0), Rgb(0xFFFFFF), false},
};

}  // namespace

TEST(XmlColours, EveryKindReadableOnEveryBackground) {
    for (const TTheme& t : kThemes) {
        const auto colours = XmlKindColours(t.Base, t.Text);
        for (int k = 0; k < kXmlKinds; ++k)
            EXPECT_GE(XmlContrast(t.Base, colours[k]), kXmlTextContrast)
                << t.Name << ", kind " << k << ": " << Hex(colours[k]) << " on " << Hex(t.Base);
    }
}

TEST(XmlColours, EachKindItsOwnOnUsualThemes) {
    const TXmlKind listed[] = {TXmlKind::Text,    TXmlKind::ElementName, TXmlKind::AttrName, TXmlKind::AttrValue,
                               TXmlKind::Comment, TXmlKind::CData,       TXmlKind::PI,       TXmlKind::Reference,
                               TXmlKind::Invalid};
    for (const TTheme& t : kThemes) {
        if (!t.Usual) continue;
        const auto colours = XmlKindColours(t.Base, t.Text);
        for (TXmlKind a : listed)
            for (TXmlKind b : listed)
                if (a < b) {
                    const TXmlRgb ca = colours[static_cast<int>(a)], cb = colours[static_cast<int>(b)];
                    EXPECT_GT(Distance(ca, cb), 40) << t.Name << ": kinds " << int(a) << " and " << int(b) << " are "
                                                    << Hex(ca) << " and " << Hex(cb);
                }
        // Light themes get the dark shades and the other way round.
        const bool dark = XmlLuminance(t.Base) < 0.18;
        const double l = XmlLuminance(colours[static_cast<int>(TXmlKind::ElementName)]);
        EXPECT_EQ(l > XmlLuminance(t.Base), dark) << t.Name;
    }
}

TEST(XmlColours, ReadableOnKeepsWhatPassesAndTheHue) {
    EXPECT_EQ(XmlReadableOn(Rgb(0xFFFFFF), Rgb(0x0000E0)), Rgb(0x0000E0));
    // Yellow on white: darkened, still yellow-ish (red and green above blue).
    const TXmlRgb y = XmlReadableOn(Rgb(0xFFFFFF), Rgb(0xFFFF00));
    EXPECT_GE(XmlContrast(Rgb(0xFFFFFF), y), kXmlTextContrast);
    EXPECT_GT(y.R, y.B);
    EXPECT_GT(y.G, y.B);
    // Navy on black: lightened.
    const TXmlRgb n = XmlReadableOn(Rgb(0x000000), Rgb(0x000080));
    EXPECT_GE(XmlContrast(Rgb(0x000000), n), kXmlTextContrast);
    EXPECT_GT(n.B, n.R);
    // The contrast of white on black and of a colour with itself.
    EXPECT_NEAR(XmlContrast(Rgb(0xFFFFFF), Rgb(0x000000)), 21.0, 1e-9);
    EXPECT_NEAR(XmlContrast(Rgb(0x777777), Rgb(0x777777)), 1.0, 1e-9);
    // On a find mark's yellow, for instance.
    EXPECT_GE(XmlContrast(Rgb(0xFFF060), XmlReadableOn(Rgb(0xFFF060), Rgb(0xDCDCAA))), kXmlTextContrast);
}
