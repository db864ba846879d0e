// The content tools' triangle filler: pixel centres inside a triangle, nearest depth wins.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace content {

// Corner: x, y (pixels), z (depth; smaller is nearer), u, v (interpolated). `area` is the
// triangle's doubled signed area, as the caller computed it to decide facing. Calls
// plot(at, u, v) for every pixel of the width x height frame whose centre lies inside and is
// nearer than depth[at] (at = y * width + x), after storing its depth.
template <class Corner, class Plot>
void fill_triangle(const Corner& a, const Corner& b, const Corner& c, double area, int width,
                   int height, std::vector<double>& depth, Plot plot) {
    int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    int x1 = std::min(width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    int y1 = std::min(height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
            double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
            double wc = 1 - wa - wb;
            if (wa < 0 || wb < 0 || wc < 0) continue;
            double z = wa * a.z + wb * b.z + wc * c.z;
            size_t at = size_t(y) * size_t(width) + size_t(x);
            if (z >= depth[at]) continue;
            depth[at] = z;
            plot(at, wa * a.u + wb * b.u + wc * c.u, wa * a.v + wb * b.v + wc * c.v);
        }
}

} // namespace content
