// The show's four objects, built from rings, extruded outlines and a height grid.
#include "datafile/meshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace content {

namespace {

constexpr double PI = std::numbers::pi;

struct Vec3 {
    double x, y, z;
};

int16_t to16(double v) {
    return static_cast<int16_t>(std::lround(v));
}

// Builds a mesh one closed component at a time; each component is turned outward at its end.
class MeshBuilder {
  public:
    int add(Vec3 p, int u = 0, int v = 0) {
        mesh_.vertices.push_back(
            {to16(p.x), to16(p.y), to16(p.z), static_cast<int16_t>(u), static_cast<int16_t>(v)});
        return static_cast<int>(mesh_.vertices.size()) - 1;
    }
    void face(int a, int b, int c) {
        mesh_.faces.push_back(
            {static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)});
    }
    void quad(int a, int b, int c, int d) {
        face(a, b, c);
        face(a, c, d);
    }
    void begin_component() { first_face_ = mesh_.faces.size(); }
    // Six times the enclosed volume is negative when the faces wind inward: reverse them.
    void end_component() {
        double volume = 0;
        for (size_t f = first_face_; f < mesh_.faces.size(); ++f) {
            const auto& p = mesh_.faces[f];
            const ObjectVertex &a = mesh_.vertices[p[0]], &b = mesh_.vertices[p[1]],
                               &c = mesh_.vertices[p[2]];
            volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                      double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                      double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
        }
        if (volume < 0)
            for (size_t f = first_face_; f < mesh_.faces.size(); ++f)
                std::swap(mesh_.faces[f][1], mesh_.faces[f][2]);
    }
    ObjectMesh take() { return std::move(mesh_); }

  private:
    ObjectMesh mesh_;
    size_t first_face_ = 0;
};

// A tube through rings of equal size, closed by a point at each end.
void add_loft(MeshBuilder& b, const std::vector<std::vector<Vec3>>& rings, Vec3 first_tip,
              Vec3 last_tip) {
    b.begin_component();
    const int segments = static_cast<int>(rings.front().size());
    const int start = b.add(first_tip);
    std::vector<int> base;
    for (const auto& ring : rings) {
        base.push_back(b.add(ring[0]));
        for (int s = 1; s < segments; ++s) b.add(ring[static_cast<size_t>(s)]);
    }
    const int end = b.add(last_tip);
    for (int s = 0; s < segments; ++s) {
        int n = (s + 1) % segments;
        b.face(start, base.front() + n, base.front() + s);
        b.face(end, base.back() + s, base.back() + n);
        for (size_t r = 0; r + 1 < rings.size(); ++r)
            b.quad(base[r] + s, base[r] + n, base[r + 1] + n, base[r + 1] + s);
    }
    b.end_component();
}

// One ring of a body along x: centre height yc, half-heights above (up) and below (down),
// half-width across z. Screen y grows downward, so up is -y.
std::vector<Vec3> body_ring(double x, double yc, double up, double down, double half_width,
                            int segments) {
    std::vector<Vec3> ring;
    for (int s = 0; s < segments; ++s) {
        double a = 2 * PI * s / segments;
        double sy = std::sin(a);
        ring.push_back({x, yc - (sy > 0 ? up : down) * sy, half_width * std::cos(a)});
    }
    return ring;
}

struct Point2 {
    double x, y;
    bool operator<(const Point2& o) const { return x < o.x || (x == o.x && y < o.y); }
    bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
};

double cross2(Point2 o, Point2 a, Point2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool inside_or_on(Point2 p, Point2 a, Point2 b, Point2 c) {
    return cross2(a, b, p) >= 0 && cross2(b, c, p) >= 0 && cross2(c, a, p) >= 0;
}

// Triangles of a counter-clockwise outline (y up) by ear clipping. The outline may visit a
// point twice (a slit out to a hole); indices are into `outline`.
std::vector<std::array<int, 3>> ear_clip(const std::vector<Point2>& outline) {
    std::vector<int> left(outline.size());
    for (size_t i = 0; i < left.size(); ++i) left[i] = static_cast<int>(i);
    std::vector<std::array<int, 3>> triangles;
    while (left.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < left.size() && !clipped; ++i) {
            int p = left[(i + left.size() - 1) % left.size()], c = left[i],
                n = left[(i + 1) % left.size()];
            Point2 a = outline[p], o = outline[c], z = outline[n];
            if (cross2(a, o, z) <= 0) continue;
            bool empty = true;
            for (int k : left) {
                Point2 q = outline[k];
                if (q == a || q == o || q == z) continue;
                if (inside_or_on(q, a, o, z)) empty = false;
            }
            if (!empty) continue;
            triangles.push_back({p, c, n});
            left.erase(left.begin() + static_cast<long>(i));
            clipped = true;
        }
        if (!clipped) throw std::logic_error("an outline that cannot be cut into triangles");
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

// A loop moved into the solid (to the left of its direction) by `by`, along each corner's mitre.
std::vector<Point2> inset(const std::vector<Point2>& loop, double by) {
    std::vector<Point2> out;
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i) {
        Point2 a = loop[(i + n - 1) % n], p = loop[i], c = loop[(i + 1) % n];
        double l1 = std::hypot(p.x - a.x, p.y - a.y), l2 = std::hypot(c.x - p.x, c.y - p.y);
        Point2 n1{-(p.y - a.y) / l1, (p.x - a.x) / l1}, n2{-(c.y - p.y) / l2, (c.x - p.x) / l2};
        Point2 m{n1.x + n2.x, n1.y + n2.y};
        double lm = std::hypot(m.x, m.y);
        double reach = by / std::max(0.4, (m.x * n1.x + m.y * n1.y) / lm);
        out.push_back({p.x + m.x / lm * reach, p.y + m.y / lm * reach});
    }
    return out;
}

// A letter piece: its outline (y up, counter-clockwise, in letter units) and the outlines of
// its holes (clockwise), pushed out to `depth` either side of z = 0 at `scale` model units per
// letter unit, with every edge bevelled by `bevel` letter units.
void add_letter_piece(MeshBuilder& b, const std::vector<std::vector<Point2>>& loops, double left,
                      double base, double scale, double depth, double bevel) {
    b.begin_component();
    const double chamfer = bevel * scale;
    struct Rings {
        std::vector<int> front, front_edge, back_edge, back; // z = -depth .. depth
    };
    std::vector<Rings> rings;
    std::vector<std::vector<Point2>> caps;
    for (const auto& loop : loops) {
        Rings r;
        std::vector<Point2> cap = inset(loop, bevel);
        for (size_t i = 0; i < loop.size(); ++i) {
            auto at = [&](Point2 p, double z) {
                return b.add({(p.x + left) * scale, -(p.y + base) * scale, z});
            };
            r.front.push_back(at(cap[i], -depth));
            r.front_edge.push_back(at(loop[i], chamfer - depth));
            r.back_edge.push_back(at(loop[i], depth - chamfer));
            r.back.push_back(at(cap[i], depth));
        }
        rings.push_back(r);
        caps.push_back(cap);
    }
    // Both caps: the outline with each hole reached through a slit from its nearest corner.
    std::vector<Point2> outline;
    std::vector<std::pair<size_t, size_t>> id; // (loop, corner) of each outline entry
    for (size_t i = 0; i < caps[0].size(); ++i) {
        outline.push_back(caps[0][i]);
        id.push_back({0, i});
        for (size_t h = 1; h < caps.size(); ++h) {
            size_t nearest = 0;
            double best = 1e9;
            for (size_t k = 0; k < caps[0].size(); ++k)
                for (size_t j = 0; j < caps[h].size(); ++j) {
                    double d = std::hypot(caps[0][k].x - caps[h][j].x, caps[0][k].y - caps[h][j].y);
                    if (d < best) best = d, nearest = k * 1000 + j;
                }
            if (nearest / 1000 != i) continue;
            const size_t start = nearest % 1000, n = caps[h].size();
            for (size_t j = 0; j <= n; ++j) {
                outline.push_back(caps[h][(start + j) % n]);
                id.push_back({h, (start + j) % n});
            }
            outline.push_back(caps[0][i]);
            id.push_back({0, i});
        }
    }
    for (const auto& t : ear_clip(outline)) {
        auto front = [&](int k) { return rings[id[k].first].front[id[k].second]; };
        auto back = [&](int k) { return rings[id[k].first].back[id[k].second]; };
        b.face(front(t[0]), front(t[1]), front(t[2]));
        b.face(back(t[0]), back(t[2]), back(t[1]));
    }
    // Bevel, wall, bevel: strips between neighbouring rings along every loop.
    auto strip = [&](const std::vector<int>& near, const std::vector<int>& far) {
        for (size_t i = 0; i < near.size(); ++i) {
            size_t j = (i + 1) % near.size();
            b.face(near[j], near[i], far[i]);
            b.face(near[j], far[i], far[j]);
        }
    };
    for (const Rings& r : rings) {
        strip(r.front, r.front_edge);
        strip(r.front_edge, r.back_edge);
        strip(r.back_edge, r.back);
    }
    b.end_component();
}

} // namespace

std::vector<uint8_t> pack_object(const ObjectMesh& mesh) {
    std::vector<uint8_t> out(2, 0);
    auto put = [&](int16_t v) {
        uint16_t u = static_cast<uint16_t>(v);
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (const ObjectVertex& v : mesh.vertices) {
        for (int16_t f : {v.x, v.y, v.z, v.u, v.v})
            if (f == OBJECT_VERTEX_END)
                throw std::logic_error("a vertex field equals the end mark");
        for (int16_t f : {v.x, v.y, v.z, v.u, v.v}) put(f);
    }
    for (int i = 0; i < 5; ++i) put(OBJECT_VERTEX_END);
    for (const auto& f : mesh.faces)
        for (int16_t i : f) put(i);
    for (int i = 0; i < 3; ++i) put(OBJECT_FACE_END);
    return out;
}

// A bath duck seen from the side, beak to +x: a body whose back rises to a pointed tail, and a
// head with a flat beak sitting deep in the body's front.
ObjectMesh duck_object() {
    MeshBuilder b;
    constexpr int SEGMENTS = 12;
    std::vector<std::vector<Vec3>> body;
    constexpr int BODY_RINGS = 12;
    for (int k = 0; k < BODY_RINGS; ++k) {
        double t = (k + 1.0) / (BODY_RINGS + 1); // 0 at the tail tip, 1 at the chest
        double x = -72 + 132 * t;
        double s = std::pow(std::sin(PI * std::pow(t, 0.8)), 0.35);
        double tail = std::pow(1 - t, 6);
        double up = 40 * s * (1 - 0.6 * tail);
        double down = 38 * s * (1 - 0.7 * tail);
        double yc = 22 - 58 * tail;
        body.push_back(body_ring(x, yc, up, down, 44 * s * (1 - 0.55 * tail), SEGMENTS));
    }
    add_loft(b, body, {-80, -40, 0}, {64, 22, 0});

    std::vector<std::vector<Vec3>> head;
    constexpr int HEAD_RINGS = 10;
    const double hx = 32, hy = -34, hr = 29;
    for (int k = 0; k < HEAD_RINGS; ++k) {
        double t = (k + 1.0) / (HEAD_RINGS + 1);
        double x = hx - hr + (hr * 2 + 22) * t;
        double d = (x - hx) / hr;
        double head_r = d < 1 ? hr * std::sqrt(1 - d * d) : 0;
        double beak_t = std::clamp((x - (hx + 8)) / 34.0, 0.0, 1.0); // 0 at the root
        double beak_w = x > hx + 8 ? 19 * (1 - 0.35 * beak_t) : 0;
        double beak_h = x > hx + 8 ? 11 * (1 - 0.45 * beak_t) : 0;
        double yc = hy + 8 * beak_t;
        head.push_back(body_ring(x, yc, std::max(head_r, beak_h), std::max(head_r * 1.35, beak_h),
                                 std::max(head_r * 0.92, beak_w), SEGMENTS));
    }
    add_loft(b, head, {hx - hr - 2, hy, 0}, {hx + hr + 24, hy + 9, 0});
    return b.take();
}

// Major radius 60, tube radius 25, in the x-y plane (the hole faces the viewer at angle 0).
ObjectMesh donut_object() {
    MeshBuilder b;
    constexpr int AROUND = 16, TUBE = 12;
    b.begin_component();
    for (int i = 0; i < AROUND; ++i)
        for (int j = 0; j < TUBE; ++j) {
            double a = 2 * PI * i / AROUND, t = 2 * PI * j / TUBE;
            double r = 60 + 25 * std::cos(t);
            b.add({r * std::cos(a), r * std::sin(a), 25 * std::sin(t)});
        }
    for (int i = 0; i < AROUND; ++i)
        for (int j = 0; j < TUBE; ++j) {
            int i1 = (i + 1) % AROUND, j1 = (j + 1) % TUBE;
            b.quad(i * TUBE + j, i1 * TUBE + j, i1 * TUBE + j1, i * TUBE + j1);
        }
    b.end_component();
    return b.take();
}

namespace {

// Lowercase letters on a grid of stroke width 2: x-height 10, ascenders 14 (y up).
struct LetterPiece {
    std::vector<std::vector<Point2>> loops; // the outline, then any holes
};
struct Letter {
    double width;
    std::vector<LetterPiece> pieces;
};

std::vector<Letter> logo_letters() {
    Letter z{8,
             {{{{{0, 0},
                 {8, 0},
                 {8, 2},
                 {3.2, 2},
                 {8, 8},
                 {8, 10},
                 {0, 10},
                 {0, 8},
                 {4.8, 8},
                 {0, 2}}}}}};
    Letter e{8,
             {{{{{0, 1},
                 {1, 0},
                 {8, 0},
                 {8, 2},
                 {2, 2},
                 {2, 4},
                 {8, 4},
                 {8, 9},
                 {7, 10},
                 {1, 10},
                 {0, 9}},
                {{2, 8}, {6, 8}, {6, 6}, {2, 6}}}}}};
    Letter l{4, {{{{{0, 1}, {1, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 14}, {0, 14}}}}}};
    Letter k{8.5,
             {{{{{0, 0},
                 {2, 0},
                 {2, 3},
                 {3.2, 4.2},
                 {6, 0},
                 {8.5, 0},
                 {4.6, 5.6},
                 {8.5, 10},
                 {5.8, 10},
                 {2, 6},
                 {2, 14},
                 {0, 14}}}}}};
    Letter m{10,
             {{{{{0, 0},
                 {2, 0},
                 {2, 8},
                 {4, 8},
                 {4, 0},
                 {6, 0},
                 {6, 8},
                 {8, 8},
                 {8, 0},
                 {10, 0},
                 {10, 9},
                 {9, 10},
                 {0, 10}}}}}};
    Letter i{2, {{{{{0, 0}, {2, 0}, {2, 10}, {0, 10}}}}, {{{{0, 12}, {2, 12}, {2, 14}, {0, 14}}}}}};
    Letter r{7.5, {{{{{0, 0}, {2, 0}, {2, 7}, {3, 8}, {7.5, 8}, {7.5, 10}, {0, 10}}}}}};
    return {z, e, l, k, m, i, r, l};
}

} // namespace

// 4.2 model units per letter unit (the word is 294 across), 20 deep with bevelled edges,
// centred on the origin.
ObjectMesh logo_object() {
    constexpr double SCALE = 4.2, DEPTH = 10, GAP = 2, BEVEL = 0.4;
    std::vector<Letter> letters = logo_letters();
    double total = -GAP;
    for (const Letter& l : letters) total += l.width + GAP;
    MeshBuilder b;
    double left = -total / 2;
    for (const Letter& l : letters) {
        for (const LetterPiece& p : l.pieces)
            add_letter_piece(b, p.loops, left, -7, SCALE, DEPTH, BEVEL);
        left += l.width + GAP;
    }
    return b.take();
}

// A 25 x 25 grid 288 units across at height 50 (where the tree stands), flat in the middle
// and rolling towards the rim, closed by a point below its centre. The texture's ground corner
// is read at u = the light on the slope (from above, left and behind) and v = the height, both
// 0..GROUND_UV: away from the middle of the texture, which is the tree's bark.
ObjectMesh ground_object() {
    constexpr int N = 25;
    constexpr double STEP = 12, TOP = 50, GROUND_UV = 36;
    auto lift = [](double x, double z) { // upward, 0 in the middle
        double r = std::hypot(x, z) / 144;
        double hills = 14 * std::sin(x / 31 + 1) * std::cos(z / 27) + 8 * std::sin(z / 19);
        double rise = std::clamp((r - 0.25) / 0.5, 0.0, 1.0);
        return rise * rise * (hills + 12);
    };
    auto light = [&](double x, double z) { // the slope's up normal (y down) against the light
        double nx = -(lift(x + 1, z) - lift(x - 1, z)) / 2,
               nz = -(lift(x, z + 1) - lift(x, z - 1)) / 2;
        double n = std::sqrt(nx * nx + 1 + nz * nz);
        const double lx = -0.50, ly = -0.80, lz = 0.35, l = std::sqrt(lx * lx + ly * ly + lz * lz);
        return std::max(0.0, (nx * lx - ly + nz * lz) / (n * l));
    };
    auto uv = [&](double level) {
        return static_cast<int>(std::lround(GROUND_UV * std::clamp(level, 0.0, 1.0)));
    };
    MeshBuilder b;
    b.begin_component();
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            double x = (i - (N - 1) / 2.0) * STEP, z = (j - (N - 1) / 2.0) * STEP;
            b.add({x, TOP - lift(x, z), z}, uv(0.15 + 0.85 * light(x, z)),
                  uv((lift(x, z) + 10) / 44));
        }
    // The underside takes the middle's colour: where the painter's order lets a sliver of it
    // show through near the tree's foot, it reads as ground.
    int below = b.add({0, TOP + 24, 0}, uv(0.15 + 0.85 * light(0, 0)), uv((lift(0, 0) + 10) / 44));
    for (int j = 0; j + 1 < N; ++j)
        for (int i = 0; i + 1 < N; ++i)
            b.quad(j * N + i, j * N + i + 1, (j + 1) * N + i + 1, (j + 1) * N + i);
    // The rim, walked around once, fanned to the point below.
    std::vector<int> rim;
    for (int i = 0; i < N - 1; ++i) rim.push_back(i);
    for (int j = 0; j < N - 1; ++j) rim.push_back(j * N + N - 1);
    for (int i = N - 1; i > 0; --i) rim.push_back((N - 1) * N + i);
    for (int j = N - 1; j > 0; --j) rim.push_back(j * N);
    for (size_t k = 0; k < rim.size(); ++k) b.face(below, rim[(k + 1) % rim.size()], rim[k]);
    b.end_component();
    return b.take();
}

const std::vector<ObjectRow>& object_rows() {
    static const std::vector<ObjectRow> rows = {
        {ASC_MIRL, logo_object},
        {ASC_DUCK01, duck_object},
        {ASC_MAASTO, ground_object},
        {ASC_DONUT, donut_object},
    };
    return rows;
}

void write_objects(std::vector<uint8_t>& file) {
    for (const ObjectRow& entry : object_rows()) {
        std::vector<uint8_t> bytes = pack_object(entry.make());
        size_t range = static_cast<size_t>(entry.row.end - entry.row.start);
        if (bytes.size() > range)
            throw std::runtime_error(std::string(entry.row.label) + ": the object takes " +
                                     std::to_string(bytes.size()) + " bytes, the row holds " +
                                     std::to_string(range) + " bytes");
        std::memcpy(file.data() + entry.row.start, bytes.data(), bytes.size());
    }
}

} // namespace content
