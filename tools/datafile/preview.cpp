// Object stills: the show's rotation, projection, normals and texture lookup, with a depth
// buffer in place of the painter's order.
#include "datafile/preview.h"

#include "datafile/meshes.h"
#include "datafile/png_dump.h"
#include "datafile/triangle.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace content {

namespace {

// Renders each object to two 320x200 stills and prints its packed size. write_object_previews
// finds both texture pictures before it writes anything, then hands each mesh to render with two
// views. render turns vertices and normals with one matrix, projects them and passes the
// front-facing triangles to fill_triangle, whose callback copies palette indexes from texture to
// frame. Nothing is blended, so the frame has to carry the texture's own palette.
struct Projected {
    double x, y, z; // screen column, row, depth
    double u, v;    // texture column and row
};

// Vertex normals as the loader makes them: each face's normal scaled to 128, summed with
// truncation, divided by the number of faces at the vertex.
std::vector<std::array<int, 3>> vertex_normals(const ObjectMesh& m) {
    std::vector<std::array<int, 3>> n(m.vertices.size(), {0, 0, 0});
    std::vector<int> count(m.vertices.size(), 0);
    for (const auto& f : m.faces) {
        const ObjectVertex &a = m.vertices[f[0]], &b = m.vertices[f[1]], &c = m.vertices[f[2]];
        int e1[3] = {a.x - b.x, a.y - b.y, a.z - b.z}, e2[3] = {a.x - c.x, a.y - c.y, a.z - c.z};
        double fn[3] = {double(e1[1] * e2[2] - e1[2] * e2[1]),
                        double(e1[2] * e2[0] - e1[0] * e2[2]),
                        double(e1[0] * e2[1] - e1[1] * e2[0])};
        double l = std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]);
        // The sums are ints, so each addition drops its fraction. Two faces with the normal
        // (1,1,1) add 73.9 per axis: the sum goes 73, then 146, and the average is 73. A face
        // without area has a zero normal, and the != 0 test keeps it from dividing by a zero
        // length; it still counts in the average.
        for (int i : f) {
            for (int k = 0; k < 3; ++k)
                if (fn[k] != 0) n[i][k] = static_cast<int>(n[i][k] + fn[k] / l * 128.0);
            ++count[i];
        }
    }
    for (size_t i = 0; i < n.size(); ++i)
        if (count[i])
            for (int& c : n[i]) c /= count[i];
    return n;
}

// The show's matrix for angles in degrees: a point is turned by -az, -ay, then -ax.
std::array<double, 9> rotation(int ax, int ay, int az) {
    auto rad = [](int d) { return d * std::numbers::pi / 180; };
    double ca = std::cos(rad(ax)), sa = std::sin(rad(ax)), cb = std::cos(rad(ay)),
           sb = std::sin(rad(ay)), cc = std::cos(rad(az)), sc = std::sin(rad(az));
    return {cb * cc,
            cb * sc,
            -sb,
            sa * sb * cc - ca * sc,
            sa * sb * sc + ca * cc,
            sa * cb,
            ca * sb * cc + sa * sc,
            ca * sb * sc - sa * cc,
            ca * cb};
}

struct View {
    int ax, ay, az;
    double ty, tz;
};

Image render(const ObjectMesh& mesh, const Image& texture, View view, bool textured) {
    Image frame(320, 200);
    frame.palette = texture.palette;
    std::vector<double> depth(64000, std::numeric_limits<double>::infinity());
    auto m = rotation(view.ax, view.ay, view.az);
    auto normals = vertex_normals(mesh);
    std::vector<Projected> p;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const ObjectVertex& v = mesh.vertices[i];
        double x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
        double y = m[3] * v.x + m[4] * v.y + m[5] * v.z + view.ty;
        double z = m[6] * v.x + m[7] * v.y + m[8] * v.z + view.tz;
        const auto& n = normals[i];
        // Normals are directions, so ty and tz are left out. One pointing straight along the depth
        // axis looks up texel (128, 128).
        double nx = m[0] * n[0] + m[1] * n[1] + m[2] * n[2];
        double ny = m[3] * n[0] + m[4] * n[1] + m[5] * n[2];
        // At z = 0 the divisor is 255 and a unit covers about one pixel; at z = 250 it covers
        // about half.
        p.push_back({160 + 256 * x / (z + 255), 100 + 256 * y / (z + 255), z,
                     textured ? double(v.u & 255) : nx + 128,
                     textured ? double(v.v & 255) : ny + 128});
    }
    for (const auto& f : mesh.faces) {
        const Projected &a = p[f[0]], &b = p[f[1]], &c = p[f[2]];
        double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // A zero area must go too, because fill_triangle divides by it. The depth limit keeps the
        // divisor z + 255 above 55 at each corner.
        if (area >= 0 || a.z <= -200 || b.z <= -200 || c.z <= -200) continue; // facing away
        fill_triangle(a, b, c, area, 320, 200, depth, [&](size_t at, double u, double v) {
            frame.at(int(at % 320), int(at / 320)) =
                texture.at(static_cast<int>(u) & 255, static_cast<int>(v) & 255);
        });
    }
    return frame;
}

// Matches by the row's start; the returned reference points into built and is valid only as long
// as that is.
const Image& picture_of(const std::vector<BuiltPicture>& built, const DataRow& row) {
    for (const auto& b : built)
        if (b.row.start == row.start) return b.image;
    throw std::runtime_error(std::string("no picture for ") + row.label);
}

} // namespace

void write_object_previews(const std::vector<BuiltPicture>& built, const std::string& dir) {
    const Image& env = picture_of(built, MESH_TEXTURE);
    const Image& ground = picture_of(built, TREE_TEXTURE);
    for (const ObjectRow& entry : object_rows()) {
        ObjectMesh mesh = entry.make();
        bool is_ground = entry.row.start == ASC_MAASTO.start;
        const Image& texture = is_ground ? ground : env;
        // 340 degrees is a turn of -20. The ground is also raised by 20 and pushed 250 away, while
        // the other objects stay at depth 0.
        View front = is_ground ? View{340, 20, 0, -20, 250} : View{0, 0, 0, 0, 0};
        View tumbled = is_ground ? View{320, 60, 0, -20, 150} : View{30, 30, 30, 0, 0};
        std::string base = dir + "/" + entry.row.label;
        write_png(render(mesh, texture, front, is_ground), base + "_front.png");
        write_png(render(mesh, texture, tumbled, is_ground), base + "_tumbled.png");
    }
}

// Packs each mesh just to measure it; a size beyond the row's span is printed, not rejected.
void print_object_sizes() {
    for (const ObjectRow& entry : object_rows()) {
        ObjectMesh mesh = entry.make();
        std::printf("%-16s %4zu vertices %4zu faces %7zu of %7d bytes\n", entry.row.label,
                    mesh.vertices.size(), mesh.faces.size(), pack_object(mesh).size(),
                    entry.row.end - entry.row.start);
    }
}

} // namespace content
