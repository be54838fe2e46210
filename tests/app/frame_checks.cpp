#include "frame_checks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "glimmerpane.h"

namespace glimmerpane::test {
namespace {

struct Rgb {
    double r, g, b;
};

Rgb Diffuse(const QuadVertex& v) {
    return Rgb{double((v.diffuse >> 16) & 255), double((v.diffuse >> 8) & 255), double(v.diffuse & 255)};
}

// The Gouraud colour at (x, y) from the vertex table: the fan's triangles are (0, 1, 2) and
// (0, 2, 3), split by the diagonal from vertex 0 to vertex 2; every rhw is 1.
Rgb GouraudAt(double x, double y) {
    const QuadVertex* q = QUAD_VERTICES;
    auto side = [&](const QuadVertex& a, const QuadVertex& b) {
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    };
    const QuadVertex& a = q[0];
    const QuadVertex& b = side(q[0], q[2]) < 0 ? q[1] : q[2];
    const QuadVertex& c = side(q[0], q[2]) < 0 ? q[2] : q[3];
    const double det = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const double l1 = ((x - a.x) * (c.y - a.y) - (y - a.y) * (c.x - a.x)) / det;
    const double l2 = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / det;
    const double l0 = 1 - l1 - l2;
    const Rgb ca = Diffuse(a), cb = Diffuse(b), cc = Diffuse(c);
    return Rgb{l0 * ca.r + l1 * cb.r + l2 * cc.r, l0 * ca.g + l1 * cb.g + l2 * cc.g,
               l0 * ca.b + l1 * cb.b + l2 * cc.b};
}

void ExpectNear(uint32_t got, const Rgb& want, double tolerance, int x, int y) {
    EXPECT_NEAR(double((got >> 16) & 255), want.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(double((got >> 8) & 255), want.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(double(got & 255), want.b, tolerance) << "blue at " << x << "," << y;
}

}  // namespace

void CheckFrame(const std::function<uint32_t(int, int)>& pixel) {
    const uint32_t blue = CLEAR_COLOR & 0xFFFFFF;
    // Outside the parallelogram: the clear colour.
    for (auto [x, y] : {std::pair{5, 5}, {380, 260}, {60, 60}, {340, 240}, {200, 30}, {200, 260}})
        EXPECT_EQ(pixel(x, y), blue) << x << "," << y;

    // Edges by the fill rule, pixel centres at integer coordinates: the top edge (y = 50) and
    // the left edge are in, the bottom edge (y = 250) and the right edge are out. Along the
    // left edge x = 150 - (y - 50) / 2, along the right edge x = 350 - (y - 50) / 2.
    struct Edge {
        int x, y;
        bool inside;
    };
    const Edge edges[] = {
        {150, 50, true},  {150, 49, false}, {349, 50, true},  {350, 50, false},
        {125, 100, true}, {124, 100, false}, {100, 150, true}, {99, 150, false},
        {324, 100, true}, {325, 100, false}, {299, 150, true}, {300, 150, false},
        {200, 249, true}, {200, 250, false},
    };
    for (const Edge& e : edges) {
        if (e.inside) {
            EXPECT_NE(pixel(e.x, e.y), blue) << "edge pixel " << e.x << "," << e.y << " missing";
        } else {
            EXPECT_EQ(pixel(e.x, e.y), blue) << "pixel " << e.x << "," << e.y << " drawn";
        }
    }

    // The texture's white frame is 4 texels wide: rows 52 to 54 of the screen (v from 0.01 to
    // 0.02) and the columns just inside the left edge read white at both mip levels that the
    // trilinear filter blends, so there the pixels are the interpolated vertex colours.
    for (int x = 160; x <= 340; x += 30) ExpectNear(pixel(x, 53), GouraudAt(x, 53), 2.5, x, 53);
    for (int y = 60; y <= 240; y += 30) {
        const int x = int(std::ceil(150 - (y - 50) / 2.0)) + 1;  // u just above 0
        ExpectNear(pixel(x, y), GouraudAt(x, y), 2.5, x, y);
    }
    // The corners carry the colours of their vertices.
    ExpectNear(pixel(150, 50), Rgb{255, 0, 0}, 3, 150, 50);
    ExpectNear(pixel(349, 50), Rgb{0, 255, 0}, 3, 349, 50);
    ExpectNear(pixel(250, 249), Rgb{255, 255, 255}, 6, 250, 249);

    // Between the two lines of text (texture row 64, u = 0.5) the texture is transparent
    // black, and black modulates every colour to black.
    EXPECT_EQ(pixel(200, 150), 0u);
    EXPECT_EQ(pixel(230, 150), 0u);
}

}  // namespace glimmerpane::test
