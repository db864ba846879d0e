// zelkmirl-mkicon: the desktop icon at every hicolor size: the logo object's first letter in
// its chrome, as the objects scene lights it, on a plate of the title card's night blue.
// Usage: zelkmirl-mkicon DIR (writes DIR/hicolor/<N>x<N>/apps/zelkmirl.png).
#include "datafile/image.h"
#include "datafile/meshes.h"
#include "datafile/triangle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <png.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using content::fill_triangle;
using content::Image;
using content::ObjectMesh;

// Cuts one connected solid out of the logo mesh and renders it at each of these sizes into a PNG
// of its own. draw_icon works on a grid finer than the icon: it paints the plate first, draws the
// turned letter over it with a depth buffer, then averages the samples down. The letter's colour
// comes from its normals, which serve as coordinates into the environment map. write_png turns the
// result into 8-bit RGBA, and a failure in any step ends the run through the exception handler in
// main.
constexpr int SIZES[] = {16, 24, 32, 48, 64, 128, 192, 256, 512};
// Memory grows with the square of this: at size 512 the fine grid is 2048 x 2048 samples, or 128
// MiB of Rgba with 8-byte doubles, plus the depth buffer.
constexpr int SUPERSAMPLE = 4; // samples per pixel along each axis

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0; // premultiplied, 0..1
};

// The faces of the leftmost solid of the logo: the letter z.
ObjectMesh first_letter(const ObjectMesh& logo) {
    std::vector<int> parent(logo.vertices.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find over the vertices: the three corners of each face are merged, so two vertices
    // share a root exactly when a chain of faces connects them. The loop shortens the parent
    // chains as it walks them.
    auto root = [&](int v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    for (const auto& f : logo.faces)
        for (int k = 1; k < 3; ++k) parent[root(f[k])] = root(f[0]);
    int leftmost = 0;
    for (size_t i = 0; i < logo.vertices.size(); ++i)
        if (logo.vertices[i].x < logo.vertices[leftmost].x) leftmost = static_cast<int>(i);
    const int letter = root(leftmost);
    ObjectMesh out;
    // All vertices are kept, so the face indexes stay valid. Those of the other letters are in no
    // face, and draw_icon leaves them out of its bounds.
    out.vertices = logo.vertices;
    for (const auto& f : logo.faces)
        if (root(f[0]) == letter) out.faces.push_back(f);
    return out;
}

// Vertex normals as the show's loader makes them (each face's normal scaled to 128, summed,
// divided by the faces at the vertex), then turned with the object.
std::vector<std::array<double, 3>> vertex_normals(const ObjectMesh& m) {
    std::vector<std::array<double, 3>> n(m.vertices.size(), {0, 0, 0});
    std::vector<int> count(m.vertices.size(), 0);
    for (const auto& f : m.faces) {
        const auto &a = m.vertices[f[0]], &b = m.vertices[f[1]], &c = m.vertices[f[2]];
        double e1[3] = {double(a.x - b.x), double(a.y - b.y), double(a.z - b.z)};
        double e2[3] = {double(a.x - c.x), double(a.y - c.y), double(a.z - c.z)};
        double fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
        double l = std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]);
        // A face without area has no direction; it is left out of both the sum and the count,
        // which also avoids dividing by zero.
        if (l == 0) continue;
        for (int i : f) {
            for (int k = 0; k < 3; ++k) n[i][k] += fn[k] / l * 128.0;
            ++count[i];
        }
    }
    for (size_t i = 0; i < n.size(); ++i)
        if (count[i])
            for (double& c : n[i]) c /= count[i];
    return n;
}

// A slight turn, so the letter's bevel and depth catch the light.
std::array<double, 3> turn(const std::array<double, 3>& p) {
    const double ax = 18 * std::numbers::pi / 180, ay = -28 * std::numbers::pi / 180;
    double x = std::cos(ay) * p[0] + std::sin(ay) * p[2];
    double z = -std::sin(ay) * p[0] + std::cos(ay) * p[2];
    // Needs z as turned about the y axis, so y is computed before the next line overwrites z.
    double y = std::cos(ax) * p[1] - std::sin(ax) * z;
    z = std::sin(ax) * p[1] + std::cos(ax) * z;
    return {x, y, z};
}

Rgba texel(const Image& texture, double u, double v) {
    // Bilinear: the environment map is a smooth picture, seen here far larger than in the show.
    u = std::clamp(u, 0.0, 255.0), v = std::clamp(v, 0.0, 255.0);
    // Stopping at 254 keeps the right and lower neighbours inside the 256-wide map. At u = 255, u0
    // is 254 and fu is 1, so the last column gets the full weight.
    int u0 = std::min(static_cast<int>(u), 254), v0 = std::min(static_cast<int>(v), 254);
    double fu = u - u0, fv = v - v0;
    Rgba out;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            double w = (dx ? fu : 1 - fu) * (dy ? fv : 1 - fv);
            const uint8_t* c = &texture.palette[texture.at(u0 + dx, v0 + dy) * 3u];
            out.r += w * c[0] / 255.0, out.g += w * c[1] / 255.0, out.b += w * c[2] / 255.0;
        }
    out.a = 1;
    return out;
}

// The title card's night blue, darker at the top, inside a rounded square with a light rim.
Rgba plate(double x, double y, double size) {
    const double margin = size / 32, radius = size * 0.2;
    const double half = size / 2 - margin;
    // qx and qy measure how far the point lies beyond an inner square that is smaller by the
    // radius; their hypotenuse minus the radius is the distance to the rounded edge. For size 64
    // the half side is 30 and the radius 12.8, so the point (32, 2.5) gives qy = 12.3 and outside
    // = -0.5, which falls in the one-sample rim.
    double qx = std::max(std::abs(x - size / 2) - (half - radius), 0.0);
    double qy = std::max(std::abs(y - size / 2) - (half - radius), 0.0);
    double outside = std::hypot(qx, qy) - radius; // < 0 inside
    if (outside > 0) return {};
    double t = std::clamp((y - margin) / (2 * half), 0.0, 1.0);
    Rgba c{(0 + 6 * t) / 255.0, (2 + 22 * t) / 255.0, (16 + 64 * t) / 255.0, 1};
    if (outside > -std::max(size / 64, 1.0)) c = {120 / 255.0, 170 / 255.0, 230 / 255.0, 1};
    return c;
}

// x and y hold turned mesh units until draw_icon rescales them to samples. z keeps its mesh units,
// since depths are only compared with each other.
struct Projected {
    double x, y, z, u, v;
};

// One icon: premultiplied RGBA, size x size.
std::vector<Rgba> draw_icon(const ObjectMesh& letter, const Image& texture, int size) {
    const int n = size * SUPERSAMPLE;
    auto normals = vertex_normals(letter);
    std::vector<Projected> p(letter.vertices.size());
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto& f : letter.faces)
        for (int i : f) {
            const auto& v = letter.vertices[i];
            auto q = turn({double(v.x), double(v.y), double(v.z)});
            auto m = turn(normals[i]);
            p[i] = {q[0], q[1], q[2], m[0] + 128, m[1] + 128};
            x0 = std::min(x0, q[0]), x1 = std::max(x1, q[0]);
            y0 = std::min(y0, q[1]), y1 = std::max(y1, q[1]);
        }
    // The letter fills 70 % of the plate, centred.
    const double scale = 0.7 * n / std::max(x1 - x0, y1 - y0);
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The longer side sets one scale for both axes, so the letter keeps its proportions. There is
    // no perspective divide.
    for (auto& q : p) q.x = n / 2.0 + (q.x - cx) * scale, q.y = n / 2.0 + (q.y - cy) * scale;

    std::vector<Rgba> fine(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) fine[size_t(y) * n + x] = plate(x + 0.5, y + 0.5, n);
    std::vector<double> depth(fine.size(), std::numeric_limits<double>::infinity());
    for (const auto& f : letter.faces) {
        const Projected &a = p[f[0]], &b = p[f[1]], &c = p[f[2]];
        double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Also drops triangles seen edge-on, whose zero area fill_triangle would divide by.
        if (area >= 0) continue; // facing away
        fill_triangle(a, b, c, area, n, n, depth,
                      [&](size_t at, double u, double v) { fine[at] = texel(texture, u, v); });
    }
    std::vector<Rgba> icon(static_cast<size_t>(size) * size);
    for (size_t i = 0; i < fine.size(); ++i) {
        // Maps a sample to its icon pixel. With size 16 and n = 64, sample 1000 is row 15, column
        // 40, and goes to row 3, column 10, index 58.
        Rgba& o = icon[(i / n / SUPERSAMPLE) * size + (i % n) / SUPERSAMPLE];
        const Rgba& s = fine[i];
        o.r += s.r * s.a, o.g += s.g * s.a, o.b += s.b * s.a, o.a += s.a;
    }
    for (Rgba& o : icon) {
        // Divides by the summed alpha before that is scaled down. If 4 of 16 samples are opaque,
        // the colour is the mean of those 4 and alpha becomes 0.25, so the plate's edge does not
        // darken. PNG stores colour in this unmultiplied form.
        if (o.a > 0) o.r /= o.a, o.g /= o.a, o.b /= o.a; // back to straight colour
        o.a /= SUPERSAMPLE * SUPERSAMPLE;
    }
    return icon;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng reports errors by longjmp; kept out of the function that owns C++ objects.
bool write_rows(png_structp png, png_infop info, std::FILE* file, int size, png_bytepp rows) {
    // A libpng error in the calls below comes back here with a nonzero value, so this has to be
    // set before the first of them.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

void write_png(const std::vector<Rgba>& icon, int size, const std::string& path) {
    std::vector<uint8_t> bytes(icon.size() * 4);
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (size_t i = 0; i < icon.size(); ++i) {
        bytes[i * 4] = byte(icon[i].r), bytes[i * 4 + 1] = byte(icon[i].g);
        bytes[i * 4 + 2] = byte(icon[i].b), bytes[i * 4 + 3] = byte(icon[i].a);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(size));
    // The row pointers refer into bytes, which must stay alive and unresized until the image is
    // written.
    for (int y = 0; y < size; ++y) rows[size_t(y)] = &bytes[size_t(y) * size * 4];
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && write_rows(png, info, file.get(), size, rows.data());
    // Runs on success and failure alike, before the throw, and accepts null pointers if creation
    // failed.
    png_destroy_write_struct(&png, &info);
    // Flushing here reports a failed buffered write, such as on a full disk; FileCloser ignores
    // the result of fclose.
    if (!ok || std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkmirl-mkicon DIR\n");
        return 2;
    }
    try {
        // The letter and texture are made once and shared by all sizes. Icons written before a
        // failure stay on disk.
        const ObjectMesh letter = first_letter(content::logo_object());
        const Image texture = content::mesh_texture();
        for (int size : SIZES) {
            std::string s = std::to_string(size);
            std::filesystem::path dir =
                std::filesystem::path(argv[1]) / "hicolor" / (s + "x" + s) / "apps";
            std::filesystem::create_directories(dir);
            write_png(draw_icon(letter, texture, size), size, (dir / "zelkmirl.png").string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelkmirl-mkicon: %s\n", e.what());
        return 1;
    }
    return 0;
}
