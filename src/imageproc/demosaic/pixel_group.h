#pragma once
// Building blocks of the pixel-grouping demosaic, open to the tests.

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "imageproc/demosaic/bayer.h"

namespace lmvx::demosaic {

// Wide enough for the hue-transit product of two sample differences.
template <typename T>
using PixelGroupWide = std::conditional_t<sizeof(T) == 1, std::int32_t, std::int64_t>;

// The wanted colour at the middle of three pixels on a line (L: greens, V: the colour's
// samples at the ends). Divisions truncate, so the line's orientation matters.
template <typename T>
std::uint32_t HueTransit(std::int32_t l1, std::int32_t l2, std::int32_t l3, std::int32_t v1, std::int32_t v3) {
    using W = PixelGroupWide<T>;
    W v;
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3))
        v = W(v1) + W(v3 - v1) * W(l2 - l1) / W(l3 - l1);
    else
        v = W((v1 + v3) >> 1) + W(2 * l2 - l1 - l3) / 4;
    return ClampSample<T>(v);
}

// Green at a red or blue site from the direction of least gradient; ties go to the
// first of north, east, west, south.
template <typename T>
std::uint32_t PixelGroupGreen(std::int32_t n1, std::int32_t e1, std::int32_t s1, std::int32_t w1, std::int32_t s,
                              std::int32_t n2, std::int32_t e2, std::int32_t s2, std::int32_t w2) {
    const std::int32_t vertical = std::abs(n1 - s1), horizontal = std::abs(e1 - w1);
    const std::int32_t north = vertical + 2 * std::abs(n2 - s);
    const std::int32_t east = horizontal + 2 * std::abs(e2 - s);
    const std::int32_t west = horizontal + 2 * std::abs(w2 - s);
    const std::int32_t south = vertical + 2 * std::abs(s2 - s);
    std::int32_t best = north;
    std::int32_t g = (3 * n1 + s1 + s - n2) / 4;
    if (east < best) { best = east; g = (3 * e1 + w1 + s - e2) / 4; }
    if (west < best) { best = west; g = (3 * w1 + e1 + s - w2) / 4; }
    if (south < best) { g = (3 * s1 + n1 + s - s2) / 4; }
    return ClampSample<T>(g);
}

// Neighbourhood of a red or blue site for the missing colour: greens g* and samples v*
// of the diagonal neighbours (UR upper right, UL, LL, LR) and samples far* two steps away
// on the same diagonals.
struct DiagonalHood {
    std::int32_t g, s;
    std::int32_t gUR, gUL, gLL, gLR;
    std::int32_t vUR, vUL, vLL, vLR;
    std::int32_t farUR, farUL, farLL, farLR;
};

// The missing colour along the smoother diagonal; a tie takes upper right to lower left.
template <typename T>
std::uint32_t PixelGroupDiagonal(const DiagonalHood& n) {
    using std::abs;
    const std::int32_t first = abs(n.vUR - n.vLL) + abs(n.farUR - n.s) + abs(n.farLL - n.s) + abs(n.gUR - n.g) +
                               abs(n.gLL - n.g);
    const std::int32_t second = abs(n.vUL - n.vLR) + abs(n.farUL - n.s) + abs(n.farLR - n.s) + abs(n.gUL - n.g) +
                                abs(n.gLR - n.g);
    if (first > second) return HueTransit<T>(n.gUL, n.g, n.gLR, n.vUL, n.vLR);
    return HueTransit<T>(n.gUR, n.g, n.gLL, n.vUR, n.vLL);
}

}  // namespace lmvx::demosaic
