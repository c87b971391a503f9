/*
 * Picks colours for each XML kind that stay readable on a given background, using the sRGB
 * relative-luminance and contrast-ratio formulas. XmlKindColours starts from a light or dark
 * palette chosen by the background's luminance and puts the pane's text colour in the Text slot.
 * It then passes every entry through XmlReadableOn. That keeps a colour that already reaches the
 * contrast, and otherwise searches the lightness of the colour's own hue and saturation by
 * converting to HSL and back.
 */
#include "editor/text/XmlColours.h"

#include <algorithm>
#include <cmath>

namespace {

// Removes the sRGB gamma from one channel: below the 0.04045 knee the curve is linear, above it a
// 2.4 power, so 0 maps to 0 and 255 to 1.
double Linear(uint8_t v) noexcept {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct THsl {
    double H, S, L;
};

// H, S and L all lie in [0,1], with H as a fraction of a turn. A grey (hi == lo) keeps H and S at
// zero. Example: 255,0,0 gives L 0.5, S 1 and H 0.
THsl ToHsl(TXmlRgb c) noexcept {
    const double r = c.R / 255.0, g = c.G / 255.0, b = c.B / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    THsl x{0, 0, (hi + lo) / 2};
    const double d = hi - lo;
    if (d <= 0) return x;
    x.S = x.L > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
    if (hi == r) x.H = (g - b) / d + (g < b ? 6 : 0);
    else if (hi == g) x.H = (b - r) / d + 2;
    else x.H = (r - g) / d + 4;
    x.H /= 6;
    return x;
}

TXmlRgb FromHsl(THsl x) noexcept {
    auto channel = [](double p, double q, double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double r = x.L, g = x.L, b = x.L;
    if (x.S > 0) {
        // q and p are the top and bottom of the channel range for this lightness and saturation.
        const double q = x.L < 0.5 ? x.L * (1 + x.S) : x.L + x.S - x.L * x.S;
        const double p = 2 * x.L - q;
        r = channel(p, q, x.H + 1.0 / 3);
        g = channel(p, q, x.H);
        b = channel(p, q, x.H - 1.0 / 3);
    }
    // The clamp keeps rounding outside [0,1] from wrapping when cast to a byte.
    auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(r), byte(g), byte(b)};
}

constexpr TXmlRgb Rgb(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// By kind: Text (unused), Markup, ElementName, AttrName, AttrValue, Comment,
// CData, PI, XmlDecl, Doctype, Reference, Invalid.
constexpr std::array<TXmlRgb, kXmlKinds> kLight = {
    Rgb(0x000000), Rgb(0x800000), Rgb(0x800000), Rgb(0xC80000), Rgb(0x0000E0), Rgb(0x007A00),
    Rgb(0x006B6B), Rgb(0x800080), Rgb(0x800080), Rgb(0x606060), Rgb(0xA04E00), Rgb(0xCC0066)};
constexpr std::array<TXmlRgb, kXmlKinds> kDark = {
    Rgb(0xFFFFFF), Rgb(0x8C8C8C), Rgb(0x569CD6), Rgb(0x9CDCFE), Rgb(0xCE9178), Rgb(0x6A9955),
    Rgb(0xD7BA7D), Rgb(0xC586C0), Rgb(0xC586C0), Rgb(0xA0A0A0), Rgb(0x4EC9B0), Rgb(0xF44747)};

}  // namespace

double XmlLuminance(TXmlRgb c) noexcept { return 0.2126 * Linear(c.R) + 0.7152 * Linear(c.G) + 0.0722 * Linear(c.B); }

double XmlContrast(TXmlRgb a, TXmlRgb b) noexcept {
    const double la = XmlLuminance(a), lb = XmlLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TXmlRgb XmlReadableOn(TXmlRgb background, TXmlRgb wanted, double minContrast) noexcept {
    if (XmlContrast(background, wanted) >= minContrast) return wanted;
    const THsl h = ToHsl(wanted);
    // Away from the background: darker on a light one, lighter on a dark
    // one; the other way when that way cannot reach the contrast.
    const bool light = XmlLuminance(background) > 0.18;
    for (const bool darker : {light, !light}) {
        // The nearest lightness that reaches it, by halving.
        double lo = h.L, hi = darker ? 0.0 : 1.0;
        // Even the extreme lightness fails in this direction, so the other direction is tried.
        if (XmlContrast(background, FromHsl({h.H, h.S, hi})) < minContrast) continue;
        // hi always stays on the passing side; 24 halvings narrow the step to 2^-24 of the
        // starting span.
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            if (XmlContrast(background, FromHsl({h.H, h.S, mid})) >= minContrast) hi = mid;
            else lo = mid;
        }
        return FromHsl({h.H, h.S, hi});
    }
    // Neither direction reaches the contrast, so the one of black and white that contrasts more is
    // used.
    const TXmlRgb black{0, 0, 0}, white{255, 255, 255};
    return XmlContrast(background, black) >= XmlContrast(background, white) ? black : white;
}

std::array<TXmlRgb, kXmlKinds> XmlKindColours(TXmlRgb background, TXmlRgb text, double minContrast) noexcept {
    const bool dark = XmlLuminance(background) < 0.18;
    std::array<TXmlRgb, kXmlKinds> out = dark ? kDark : kLight;
    out[static_cast<int>(TXmlKind::Text)] = text;
    for (TXmlRgb& c : out) c = XmlReadableOn(background, c, minContrast);
    return out;
}
