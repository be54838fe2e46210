// The cell search of PaletteSearch::Nearest against the plain P8 rule (NearestColorIndex) over
// many palettes of different shapes: the index must be the same for every colour.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <random>
#include <vector>

#include "pixel/palette_search.h"

namespace texload {
namespace {

// Checks a stateful palette search against an exhaustive rule that serves as the oracle. A seeded
// generator first builds a 256-entry palette of one shape, then draws query colours partly from
// that palette, so the palette has to be complete before the first query. The same colours go to
// the search and to the rule, and the indices must be equal, ties included. Further tests repeat
// the comparison under other rounding modes and after a second load into a used search object.
enum class Shape { Uniform, UniformAlpha, FewLevels, Duplicates, Cluster, Grey, Single };

const char* Name(Shape s) {
    switch (s) {
        case Shape::Uniform: return "uniform, opaque";
        case Shape::UniformAlpha: return "uniform, any alpha";
        case Shape::FewLevels: return "few levels (ties)";
        case Shape::Duplicates: return "duplicated entries";
        case Shape::Cluster: return "one tight cluster";
        case Shape::Grey: return "grey ramp";
        default: return "one colour";
    }
}

float Byte(std::mt19937& rng) { return float(rng() % 256) * (1.0f / 255); }

void MakePalette(Shape shape, std::mt19937& rng, FloatColor* palette) {
    const FloatColor centre(Byte(rng), Byte(rng), Byte(rng), Byte(rng));
    for (int i = 0; i < 256; ++i) {
        FloatColor& e = palette[i];
        switch (shape) {
            case Shape::Uniform: e = FloatColor(Byte(rng), Byte(rng), Byte(rng), 1.0f); break;
            case Shape::UniformAlpha: e = FloatColor(Byte(rng), Byte(rng), Byte(rng), Byte(rng)); break;
            case Shape::FewLevels:
                // Only 3 x 4 x 2 x 2 = 48 colours are possible, so at least 208 of the 256 entries
                // repeat an earlier one and equal distances are common.
                e = FloatColor(float(rng() % 3) / 2, float(rng() % 4) / 3, float(rng() % 2), float(rng() % 2));
                break;
            case Shape::Duplicates:
                // The first 16 entries are always drawn fresh, so the copies made later, for about
                // half of the remaining 240, read only entries that are already filled.
                e = i < 16 || rng() % 2 ? FloatColor(Byte(rng), Byte(rng), Byte(rng), Byte(rng)) : palette[rng() % 16];
                break;
            case Shape::Cluster: {
                // The cast to int comes before the subtraction because the generator's result is
                // unsigned: a draw of 0 has to give -3, not a huge number. Channels move by at
                // most 3/255 and are clamped to 0..1.
                auto near = [&](float v) { return std::fmin(1.0f, std::fmax(0.0f, v + float(int(rng() % 7) - 3) / 255)); };
                e = FloatColor(near(centre.r), near(centre.g), near(centre.b), centre.a);
                break;
            }
            case Shape::Grey: e = FloatColor(float(i) / 255, float(i) / 255, float(i) / 255, 1.0f); break;
            default: e = centre; break;
        }
    }
}

// Colours of every kind that decides a search: arbitrary floats, palette entries (distance 0,
// repeated entries), midpoints of two entries (exact ties), cell edges and their neighbours,
// the corners of the range, and colours outside it.
FloatColor Query(int i, std::mt19937& rng, const FloatColor* palette) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const FloatColor& p = palette[rng() % 256];
    const FloatColor& q = palette[rng() % 256];
    // The kinds take turns by index, so 9000 queries hold 1125 of each.
    switch (i % 8) {
        case 0: return FloatColor(unit(rng), unit(rng), unit(rng), unit(rng));
        case 1: return p;
        case 2: return FloatColor((p.r + q.r) / 2, (p.g + q.g) / 2, (p.b + q.b) / 2, (p.a + q.a) / 2);
        case 3: {
            auto edge = [&] {
                // Starts on a multiple of 1/16 and moves up to two representable floats, each step
                // in a random direction, so two steps may cancel. Steps beyond 0 or 1 are clamped
                // back.
                float v = float(rng() % 17) / 16;
                for (unsigned n = rng() % 3; n > 0; --n) v = std::nextafter(v, rng() % 2 ? 2.0f : -1.0f);
                return std::fmin(1.0f, std::fmax(0.0f, v));
            };
            return FloatColor(edge(), edge(), edge(), rng() % 2 ? edge() : 1.0f);
        }
        case 4: return FloatColor(float(rng() % 2), float(rng() % 2), float(rng() % 2), float(rng() % 2));
        case 5: return FloatColor(Byte(rng), Byte(rng), Byte(rng), 1.0f);
        case 6: return FloatColor(p.r, q.g, p.b, unit(rng));
        // Red spans -1 to 2 and blue 0 to 1.5, while green and alpha stay in range.
        default: return FloatColor(unit(rng) * 3 - 1, unit(rng), unit(rng) * 1.5f, unit(rng));
    }
}

TEST(PaletteSearch, NearestIsThePlainRuleForEveryPaletteShape) {
    const Shape shapes[] = {Shape::Uniform, Shape::UniformAlpha, Shape::FewLevels, Shape::Duplicates,
                            Shape::Cluster, Shape::Grey, Shape::Single};
    // The seed differs on each run, so a failure can be replayed only from the reported seed. The
    // shape follows n and not the seed, so it has to be restored as well.
    const uint32_t firstSeed = std::random_device()();
    for (uint32_t n = 0; n < 70; ++n) {
        const uint32_t seed = firstSeed + n;
        const Shape shape = shapes[n % std::size(shapes)];
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", palette " << Name(shape));
        std::mt19937 rng(seed);
        FloatColor palette[256];
        MakePalette(shape, rng, palette);
        std::vector<FloatColor> queries(9000);
        for (size_t i = 0; i < queries.size(); ++i) queries[i] = Query(int(i), rng, palette);
        // The first searches are exhaustive; the cells answer the rest. One search answers
        // colour by colour, the other row by row, in rows of uneven lengths.
        PaletteSearch single, rows;
        single.Load(palette);
        rows.Load(palette);
        std::vector<uint8_t> byRow(queries.size());
        // Lengths run 1, 4, 13, 40, 121, 364, 92 and so on, within 1 to 1001. The position
        // advances by the old length before the next is computed, and the last row is cut to what
        // remains.
        for (size_t at = 0, length = 1; at < queries.size(); at += length, length = length * 3 % 1001 + 1) {
            const size_t n = std::min(length, queries.size() - at);
            rows.NearestRow(&queries[at], &byRow[at], uint32_t(n));
        }
        for (size_t i = 0; i < queries.size(); ++i) {
            const FloatColor& c = queries[i];
            const unsigned expected = NearestColorIndex(palette, c);
            const unsigned got = single.Nearest(c);
            if (got != expected || byRow[i] != expected) {
                std::printf("palette search mismatch: seed %u, query %zu\n", seed, i);
                ASSERT_EQ(got, expected) << "query " << i << ": " << c.r << " " << c.g << " " << c.b << " " << c.a;
                ASSERT_EQ(unsigned(byRow[i]), expected) << "row search, query " << i;
            }
        }
    }
}

// The rule's own arithmetic follows the caller's rounding mode; so must the cells' answers.
TEST(PaletteSearch, NearestFollowsTheRuleInEveryRoundingMode) {
    std::mt19937 rng(2024);
    FloatColor palette[256];
    MakePalette(Shape::FewLevels, rng, palette);
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        PaletteSearch search;
        search.Load(palette);
        const int saved = std::fegetround();
        std::fesetround(mode);
        // Mismatches are counted rather than asserted, since a fatal assertion would return from
        // the test with the changed rounding mode still set.
        int mismatches = 0;
        for (int i = 0; i < 6000; ++i) {
            const FloatColor c = Query(i, rng, palette);
            mismatches += search.Nearest(c) != NearestColorIndex(palette, c);
        }
        std::fesetround(saved);
        EXPECT_EQ(mismatches, 0) << "rounding mode " << mode;
    }
}

// Reloading replaces the cells of the previous palette.
TEST(PaletteSearch, LoadForgetsThePreviousPalette) {
    std::mt19937 rng(5);
    FloatColor first[256], second[256];
    MakePalette(Shape::Uniform, rng, first);
    MakePalette(Shape::UniformAlpha, rng, second);
    PaletteSearch search;
    search.Load(first);
    // These results are not checked; the searches only give the object state from the first
    // palette, which the second Load must discard.
    for (int i = 0; i < 4000; ++i) search.Nearest(Query(i, rng, first));
    search.Load(second);
    for (int i = 0; i < 4000; ++i) {
        const FloatColor c = Query(i, rng, second);
        ASSERT_EQ(search.Nearest(c), NearestColorIndex(second, c)) << i;
    }
}

}  // namespace
}  // namespace texload
