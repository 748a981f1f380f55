/*
 * Computes the expected demosaic result one pixel at a time in 64-bit integers, as plain
 * arithmetic to compare kernels against. Reference decides for each pixel whether it lies in the
 * method's frame and then picks black, the raw sample, the edge-aware bilinear rule or the
 * method's own formula. The interior formulas read fixed neighbourhoods without testing bounds, so
 * the frame decision has to come first. PixelGroup also depends on a green plane that must be
 * complete before its first pixel is computed. ColourOf is the one source of the Bayer phase for
 * all of them.
 */
#include "reference.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace lmvx::demosaic::test {
namespace {

// Halves round up for the non-negative samples used here: Avg2(1, 2) is 2.
std::int64_t Avg2(std::int64_t a, std::int64_t b) { return (a + b + 1) / 2; }

// Rounds toward zero like C division, spelled out so that it does not depend on it.
std::int64_t DivTrunc(std::int64_t a, std::int64_t d) {
    // The sign of a is put back afterwards and the sign of d stays in q, so a negative divisor
    // works too, as Hue needs. DivTrunc(-7, 4) is -1, where a shift would give -2. Zero is not a
    // valid d.
    const std::int64_t q = std::llabs(a) / d;
    return a < 0 ? -q : q;
}

// Any depth other than 8 is clamped to the 16-bit range.
std::int64_t Clamp(std::int64_t v, unsigned bits) {
    const std::int64_t max = bits == 8 ? 255 : 65535;
    return std::min(std::max<std::int64_t>(v, 0), max);
}

// Coordinates are signed so that x - 1 at the left edge is -1 and yields no value instead of
// wrapping.
std::optional<std::int64_t> Sample(const Mosaic& m, std::int64_t x, std::int64_t y) {
    if (!m.Inside(x, y)) return std::nullopt;
    return m.At(x, y);
}

// Keeps the order of the list, which Bilinear relies on when it indexes the result.
std::vector<std::int64_t> Existing(std::initializer_list<std::optional<std::int64_t>> list) {
    std::vector<std::int64_t> v;
    for (const auto& o : list)
        if (o) v.push_back(*o);
    return v;
}

// For red and blue sites: the sample stays in its own channel and the diagonal estimate goes to
// the other.
Rgb Put(char site, std::int64_t s, std::int64_t green, std::int64_t opposite) {
    return site == 'R' ? Rgb{s, green, opposite} : Rgb{opposite, green, s};
}

// Two adjacent sites hold one green and one red or blue, so testing columns 0 and 1 settles the
// whole row.
bool RedRow(const Mosaic& m, std::int64_t y) {
    return ColourOf(m.order, 0, y) == 'R' || ColourOf(m.order, 1, y) == 'R';
}

// In a red row the left and right neighbours of a green site are red and those above and below are
// blue; in a blue row it is the reverse.
Rgb PutGreen(const Mosaic& m, std::int64_t y, std::int64_t s, std::int64_t horiz, std::int64_t vert) {
    return RedRow(m, y) ? Rgb{horiz, s, vert} : Rgb{vert, s, horiz};
}

// Bilinear pixel with the edge rules: neighbours outside the image are left out.
Rgb Bilinear(const Mosaic& m, std::int64_t x, std::int64_t y) {
    const std::int64_t s = m.At(x, y);
    const auto w = Sample(m, x - 1, y), e = Sample(m, x + 1, y), n = Sample(m, x, y - 1), so = Sample(m, x, y + 1);
    const auto nw = Sample(m, x - 1, y - 1), ne = Sample(m, x + 1, y - 1), sw = Sample(m, x - 1, y + 1),
               se = Sample(m, x + 1, y + 1);
    // With one neighbour missing the other is used alone. With none, as in an image one pixel
    // wide, at(0) throws.
    auto pair = [](const std::vector<std::int64_t>& v) { return v.size() == 2 ? Avg2(v[0], v[1]) : v.at(0); };
    const char site = ColourOf(m.order, x, y);
    if (site == 'G') return PutGreen(m, y, s, pair(Existing({w, e})), pair(Existing({n, so})));

    std::int64_t cross;
    // Averaging in pairs rounds twice, so the grouping matters: W, E, N, S = 0, 0, 0, 1 gives
    // Avg2(0, 1) = 1, while the plain sum over 4 would give 0. Three neighbours on an edge are
    // truncated instead: (10 + 20 + 31) / 3 = 20.
    const auto all = Existing({w, e, n, so});
    if (all.size() == 4)
        cross = Avg2(Avg2(*w, *e), Avg2(*n, *so));
    else if (all.size() == 3)
        cross = (all[0] + all[1] + all[2]) / 3;
    else
        cross = Avg2(all.at(0), all.at(1));
    std::int64_t diag;
    // Corners pair by column, left then right. An edge leaves two of them and an image corner
    // leaves one.
    const auto corners = Existing({nw, sw, ne, se});
    if (corners.size() == 4)
        diag = Avg2(Avg2(*nw, *sw), Avg2(*ne, *se));
    else if (corners.size() == 2)
        diag = Avg2(corners[0], corners[1]);
    else
        diag = corners.at(0);
    return Put(site, s, cross, diag);
}

Rgb HQLinear(const Mosaic& m, std::int64_t x, std::int64_t y, unsigned bits) {
    // Half terms round up just for 8-bit GR and RG. With s = 2, a far sum of 3 and zero diagonals,
    // h3 gives 5 or 4, so the opposite colour is (12 - 5) / 8 = 0 or (12 - 4) / 8 = 1.
    const bool round = bits == 8 && (m.order == BayerOrder::GR || m.order == BayerOrder::RG);
    auto h = [&](std::int64_t a) { return round ? (a + 1) >> 1 : a >> 1; };
    auto h3 = [&](std::int64_t a) { return round ? (3 * a + 1) >> 1 : (3 * a) >> 1; };
    auto v = [&](int dx, int dy) { return m.At(x + dx, y + dy); };
    const std::int64_t s = v(0, 0), n1 = v(0, -1), s1 = v(0, 1), w1 = v(-1, 0), e1 = v(1, 0);
    const std::int64_t n2 = v(0, -2), s2 = v(0, 2), w2 = v(-2, 0), e2 = v(2, 0);
    const std::int64_t d = v(-1, -1) + v(1, -1) + v(-1, 1) + v(1, 1);
    // The weights of each formula sum to 8, so flat areas keep their value. Overshoot on either
    // side is clamped after the division.
    auto out = [&](std::int64_t a) { return Clamp(DivTrunc(a, 8), bits); };
    const char site = ColourOf(m.order, x, y);
    // The half-weight term comes from the axis across the one being interpolated: the horizontal
    // estimate takes N2 and S2, the vertical one W2 and E2.
    if (site == 'G')
        return PutGreen(m, y, s, out(5 * s + 4 * (w1 + e1) - (w2 + e2) - d + h(n2 + s2)),
                        out(5 * s + 4 * (n1 + s1) - (n2 + s2) - d + h(w2 + e2)));
    return Put(site, s, out(4 * s + 2 * (n1 + s1 + w1 + e1) - (n2 + s2 + w2 + e2)),
               out(6 * s + 2 * d - h3(n2 + s2 + w2 + e2)));
}

// Where green rises or falls strictly, the colour follows it in proportion: 10, 20, 30 with 100
// and 200 gives 100 + 100 * 10 / 20 = 150. Strictness also keeps l3 - l1 from being zero.
// Otherwise the mean is corrected by green's curvature: 30, 20, 30 with 100 and 201 gives 150 - 5
// = 145.
std::int64_t Hue(std::int64_t l1, std::int64_t l2, std::int64_t l3, std::int64_t v1, std::int64_t v3, unsigned bits) {
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return Clamp(v1 + DivTrunc((v3 - v1) * (l2 - l1), l3 - l1), bits);
    return Clamp(((v1 + v3) >> 1) + DivTrunc(2 * l2 - l1 - l3, 4), bits);
}

// The outer two rows and columns stay at -1 because the estimate reaches two samples out.
// PixelGroup works three in and looks one further, so it does not meet them.
std::vector<std::int64_t> GreenPlane(const Mosaic& m, unsigned bits) {
    std::vector<std::int64_t> g(std::size_t(m.width) * m.height, -1);
    for (std::int64_t y = 2; y + 2 < m.height; ++y)
        for (std::int64_t x = 2; x + 2 < m.width; ++x) {
            auto v = [&](int dx, int dy) { return m.At(x + dx, y + dy); };
            std::int64_t& out = g[std::size_t(y) * m.width + std::size_t(x)];
            if (ColourOf(m.order, x, y) == 'G') {
                out = v(0, 0);
                continue;
            }
            const std::int64_t s = v(0, 0);
            struct Dir {
                std::int64_t gradient, green;
            };
            // Each candidate weighs the near green by 3, the opposite green by 1, and adds s minus
            // the far sample of the site's own colour. With N1, E1, S1, W1 = 0, 20, 100, 24, s =
            // 40 and E2 = 45, east has gradient 4 + 2 * 5 = 14 and green (60 + 24 + 40 - 45) / 4 =
            // 19.
            const Dir dirs[4] = {
                {std::llabs(v(0, -1) - v(0, 1)) + 2 * std::llabs(v(0, -2) - s), DivTrunc(3 * v(0, -1) + v(0, 1) + s - v(0, -2), 4)},
                {std::llabs(v(1, 0) - v(-1, 0)) + 2 * std::llabs(v(2, 0) - s), DivTrunc(3 * v(1, 0) + v(-1, 0) + s - v(2, 0), 4)},
                {std::llabs(v(1, 0) - v(-1, 0)) + 2 * std::llabs(v(-2, 0) - s), DivTrunc(3 * v(-1, 0) + v(1, 0) + s - v(-2, 0), 4)},
                {std::llabs(v(0, -1) - v(0, 1)) + 2 * std::llabs(v(0, 2) - s), DivTrunc(3 * v(0, 1) + v(0, -1) + s - v(0, 2), 4)},
            };  // north, east, west, south: the first minimum wins
            std::size_t best = 0;
            // The strict comparison lets the earlier direction win a tie; with <= an east-west tie
            // would go to west and change the result.
            for (std::size_t i = 1; i < 4; ++i)
                if (dirs[i].gradient < dirs[best].gradient) best = i;
            // The subtracted far sample can push a candidate below zero, and a bright near green
            // can push it past the maximum.
            out = Clamp(dirs[best].green, bits);
        }
    return g;
}

// Needs the finished plane from GreenPlane and a pixel at least three from every edge.
Rgb PixelGroup(const Mosaic& m, const std::vector<std::int64_t>& g, std::int64_t x, std::int64_t y, unsigned bits) {
    auto v = [&](std::int64_t dx, std::int64_t dy) { return m.At(x + dx, y + dy); };
    auto G = [&](std::int64_t dx, std::int64_t dy) { return g[std::size_t(y + dy) * m.width + std::size_t(x + dx)]; };
    const std::int64_t s = v(0, 0), gc = G(0, 0);
    const char site = ColourOf(m.order, x, y);
    if (site == 'G')
        return PutGreen(m, y, s, Hue(G(-1, 0), gc, G(1, 0), v(-1, 0), v(1, 0), bits),
                        Hue(G(0, -1), gc, G(0, 1), v(0, -1), v(0, 1), bits));
    // Roughness along the diagonal from upper right to lower left, from both the raw samples and
    // the green estimates.
    const std::int64_t first = std::llabs(v(1, -1) - v(-1, 1)) + std::llabs(v(2, -2) - s) + std::llabs(v(-2, 2) - s) +
                               std::llabs(G(1, -1) - gc) + std::llabs(G(-1, 1) - gc);
    const std::int64_t second = std::llabs(v(-1, -1) - v(1, 1)) + std::llabs(v(-2, -2) - s) +
                                std::llabs(v(2, 2) - s) + std::llabs(G(-1, -1) - gc) + std::llabs(G(1, 1) - gc);
    // A tie goes to the upper-right to lower-left diagonal, so > must not become >=.
    const std::int64_t opposite = first > second ? Hue(G(-1, -1), gc, G(1, 1), v(-1, -1), v(1, 1), bits)
                                                 : Hue(G(1, -1), gc, G(-1, 1), v(1, -1), v(-1, 1), bits);
    return Put(site, s, gc, opposite);
}

// One truncating division per colour: greens 0, 0, 1, 2 give 3 / 4 = 0, where Bilinear's paired
// rounding gives 1.
Rgb QrtBilinear(const Mosaic& m, std::int64_t x, std::int64_t y) {
    auto v = [&](int dx, int dy) { return m.At(x + dx, y + dy); };
    const std::int64_t s = v(0, 0);
    const char site = ColourOf(m.order, x, y);
    if (site == 'G') return PutGreen(m, y, s, (v(-1, 0) + v(1, 0)) / 2, (v(0, -1) + v(0, 1)) / 2);
    return Put(site, s, (v(-1, 0) + v(1, 0) + v(0, -1) + v(0, 1)) / 4, (v(-1, -1) + v(1, -1) + v(-1, 1) + v(1, 1)) / 4);
}

// Rounds down for negative values too, like an arithmetic shift by 4: -1 gives -1, not 0.
std::int64_t FloorDiv16(std::int64_t a) { return a >= 0 ? a / 16 : -((-a + 15) / 16); }

// The weights of HQLinear doubled, so the halves stay exact until the single division by 16. With
// s = 2 and a far sum of 3 the opposite colour is (24 - 9) / 16 = 0.
Rgb QrtHQLinear(const Mosaic& m, std::int64_t x, std::int64_t y) {
    auto v = [&](int dx, int dy) { return m.At(x + dx, y + dy); };
    const std::int64_t s = v(0, 0), n1 = v(0, -1), s1 = v(0, 1), w1 = v(-1, 0), e1 = v(1, 0);
    const std::int64_t n2 = v(0, -2), s2 = v(0, 2), w2 = v(-2, 0), e2 = v(2, 0);
    const std::int64_t d = v(-1, -1) + v(1, -1) + v(-1, 1) + v(1, 1);
    auto out = [](std::int64_t a) { return Clamp(FloorDiv16(a), 8); };
    const char site = ColourOf(m.order, x, y);
    if (site == 'G')
        return PutGreen(m, y, s, out(10 * s + 8 * (w1 + e1) - 2 * (w2 + e2) - 2 * d + n2 + s2),
                        out(10 * s + 8 * (n1 + s1) - 2 * (n2 + s2) - 2 * d + w2 + e2));
    return Put(site, s, out(8 * s + 4 * (n1 + s1 + w1 + e1) - 2 * (n2 + s2 + w2 + e2)),
               out(12 * s + 4 * d - 3 * (n2 + s2 + w2 + e2)));
}

Rgb RawColour(const Mosaic& m, std::int64_t x, std::int64_t y) {
    const std::int64_t s = m.At(x, y);
    switch (ColourOf(m.order, x, y)) {
    case 'R': return {s, 0, 0};
    case 'B': return {0, 0, s};
    default: return {0, s, 0};
    }
}

// The casts keep width - b signed, so an image narrower than the border is all frame. With b = 0
// no pixel is.
bool InFrame(const Mosaic& m, std::int64_t x, std::int64_t y, std::int64_t b) {
    return x < b || y < b || x >= std::int64_t(m.width) - b || y >= std::int64_t(m.height) - b;
}

}  // namespace

char ColourOf(BayerOrder order, std::int64_t x, std::int64_t y) {
    static const char* const kPatterns[4] = {"GRBG", "RGGB", "GBRG", "BGGR"};  // GR, RG, GB, BG
    // The parities of row and column pick one of four letters: RG at (1, 1) reads index 3, 'B'.
    // The enumerators must keep the order of the table.
    return kPatterns[static_cast<int>(order)][(y & 1) * 2 + (x & 1)];
}

// Expects a size the method accepts, since cropping less than twice the border would wrap the
// unsigned width or height.
RefImage Reference(Method method, const Mosaic& m, unsigned bits, std::uint32_t mode) {
    const bool qrt = method == Method::QrtBilinear || method == Method::QrtHQLinear;
    const std::uint32_t effective = qrt ? (mode & 0xFF) : mode;
    std::int64_t b = 0;
    if (method == Method::Bilinear || method == Method::QrtBilinear) b = 1;
    if (method == Method::HQLinear || method == Method::QrtHQLinear) b = 2;
    if (method == Method::PixelGroup) b = 3;
    // Methods with b = 0 keep their full size even in mode 2.
    const bool crop = b > 0 && effective == 2;

    std::vector<std::int64_t> green;
    // Built once up front because each pixel needs the green of its neighbours as well as its own.
    if (method == Method::PixelGroup) green = GreenPlane(m, bits);

    RefImage out;
    out.width = crop ? m.width - 2 * std::uint32_t(b) : m.width;
    out.height = crop ? m.height - 2 * std::uint32_t(b) : m.height;
    out.pixels.resize(std::size_t(out.width) * out.height);
    for (std::int64_t y = 0; y < m.height; ++y)
        for (std::int64_t x = 0; x < m.width; ++x) {
            const bool frame = InFrame(m, x, y, b);
            if (crop && frame) continue;
            Rgb p;
            if (method == Method::Colorized || method == Method::QrtRawColor) {
                p = RawColour(m, x, y);
            } else if (frame && effective == 1) {
                p = {};
            } else if (frame && (effective == 3 || qrt)) {
                // QRT frames are raw in every uncropped mode except 1, the others in mode 3.
                p = RawColour(m, x, y);
            } else if (frame || method == Method::Bilinear) {
                // Remaining frame pixels take the bilinear edge rules whichever method fills the
                // interior.
                p = Bilinear(m, x, y);
            } else if (method == Method::HQLinear) {
                p = HQLinear(m, x, y, bits);
            } else if (method == Method::PixelGroup) {
                p = PixelGroup(m, green, x, y, bits);
            } else if (method == Method::QrtBilinear) {
                p = QrtBilinear(m, x, y);
            } else {
                p = QrtHQLinear(m, x, y);
            }
            // Cropped output starts at source (b, b): a 7 x 7 PixelGroup image keeps just source
            // (3, 3), stored at (0, 0).
            const std::int64_t ox = crop ? x - b : x, oy = crop ? y - b : y;
            out.pixels[std::size_t(oy) * out.width + std::size_t(ox)] = p;
        }
    return out;
}

}  // namespace lmvx::demosaic::test
