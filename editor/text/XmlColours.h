#pragma once
// The colours of the panes' XML kinds, without Qt: a set of hues for light
// backgrounds and one for dark ones, each made dark (or light) enough for
// text on the pane's background, by the contrast ratio of WCAG 2.

#include <array>
#include <cstdint>

#include "editor/text/XmlLexer.h"

struct TXmlRgb {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TXmlRgb& o) const noexcept { return R == o.R && G == o.G && B == o.B; }
    bool operator!=(const TXmlRgb& o) const noexcept { return !(*this == o); }
};

// WCAG 2's relative luminance (0 black to 1 white) and contrast ratio (1 to 21).
double XmlLuminance(TXmlRgb c) noexcept;
double XmlContrast(TXmlRgb a, TXmlRgb b) noexcept;

// The text contrast WCAG 2 asks for (level AA).
constexpr double kXmlTextContrast = 4.5;

// wanted with its lightness moved (its hue kept) until it stands out from
// background by minContrast; black or white when no shade of it does.
TXmlRgb XmlReadableOn(TXmlRgb background, TXmlRgb wanted, double minContrast = kXmlTextContrast) noexcept;

// The colour of each kind on background; Text keeps text (the palette's),
// made readable as the others.
std::array<TXmlRgb, kXmlKinds> XmlKindColours(TXmlRgb background, TXmlRgb text,
                                              double minContrast = kXmlTextContrast) noexcept;
