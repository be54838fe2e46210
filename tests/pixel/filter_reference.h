// Double-precision definitions of the tent and linear resampling weights, written from their
// geometric meaning rather than from the library's incremental walk, to check the tables and
// whole resizes against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace texload::test {

// The tent of source pixel j along one axis of S pixels, in source coordinates: 0 at j - 0.5,
// 1 at the centre j + 0.5, 0 at j + 1.5. With wrap the axis is periodic; without, the outer
// halves of the edge pixels are flat and the tent ends at the axis's ends (a reflection).
inline double TentValue(uint32_t S, bool wrap, uint32_t j, double s) {
    auto tent = [](double t) { return std::max(0.0, 1.0 - std::fabs(t)); };
    const double centre = j + 0.5;
    if (wrap) {
        double sum = 0.0;
        for (int k = -2; k <= 2; ++k) sum += tent(s - centre - double(k) * S);
        return sum;
    }
    if (s < 0.0 || s > double(S)) return 0.0;
    if (j == 0 && s < centre) return 1.0;
    if (j == S - 1 && s > centre) return 1.0;
    return tent(s - centre);
}

// Weight of source pixel j in destination pixel u: the tent integrated over destination pixel
// u, in destination units. The integrand is linear between the breakpoints, so the trapezoid
// rule on those pieces is exact.
inline double TentWeight(uint32_t S, uint32_t D, bool wrap, uint32_t j, uint32_t u) {
    const double scale = double(D) / double(S);
    const double a = u / scale, b = (u + 1) / scale;
    std::vector<double> cuts = {a, b};
    for (int k = -2; k <= 2; ++k) {
        for (double off : {-0.5, 0.5, 1.5}) {
            const double c = j + off + double(k) * S;
            if (c > a && c < b) cuts.push_back(c);
        }
    }
    for (double c : {0.0, double(S)}) {
        if (c > a && c < b) cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end());
    double area = 0.0;
    for (size_t i = 1; i < cuts.size(); ++i) {
        const double lo = cuts[i - 1], hi = cuts[i];
        // Sample just inside each piece so that the flat edge halves are read on their side.
        const double eps = (hi - lo) * 1e-9;
        area += 0.5 * (TentValue(S, wrap, j, lo + eps) + TentValue(S, wrap, j, hi - eps)) * (hi - lo);
    }
    return area * scale;
}

// D x S matrix: row u holds every source pixel's weight in destination pixel u.
inline std::vector<double> TentMatrix(uint32_t S, uint32_t D, bool wrap) {
    std::vector<double> m(size_t(D) * S);
    for (uint32_t u = 0; u < D; ++u) {
        for (uint32_t j = 0; j < S; ++j) m[size_t(u) * S + j] = TentWeight(S, D, wrap, j, u);
    }
    return m;
}

// Linear interpolation at source position u x S / D - 0.5 (source pixel n at position n), the
// neighbours beyond an edge taken from the other end (wrap) or the edge pixel itself.
inline std::vector<double> LinearMatrix(uint32_t S, uint32_t D, bool wrap) {
    std::vector<double> m(size_t(D) * S, 0.0);
    auto fold = [&](int64_t n) {
        if (wrap) return int64_t(((n % int64_t(S)) + S) % S);
        return std::clamp<int64_t>(n, 0, int64_t(S) - 1);
    };
    for (uint32_t u = 0; u < D; ++u) {
        const double x = double(u) * S / D - 0.5;
        const double n = std::floor(x);
        const double frac = x - n;
        m[size_t(u) * S + size_t(fold(int64_t(n)))] += 1.0 - frac;
        m[size_t(u) * S + size_t(fold(int64_t(n) + 1))] += frac;
    }
    return m;
}

}  // namespace texload::test
