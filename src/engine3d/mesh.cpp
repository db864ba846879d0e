// The object loader: packed vertex and face records from the data file, and vertex normals.
#include "engine3d/mesh.h"

#include "engine3d/wrap.h"
#include "platform/machine/data_files.h"
#include "platform/machine/system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

Mesh* meshes[MAX_MESHES] = {};
int32_t mesh_count = 0;
Vertex model_vertices[MAX_VERTICES] = {};
Vertex view_vertices[MAX_VERTICES] = {};
int32_t total_vertices = 0;
int32_t total_faces = 0;

namespace {

constexpr int VERTEX_RECORD_BYTES = 10; // the larger of the two records

// How many faces touch each global vertex, for the averaging after a load.
int32_t face_uses[MAX_VERTICES];

// Reads `count` little-endian signed 16-bit fields; false when the file ends inside the record.
bool read_fields(std::FILE* file, int16_t* fields, int count) {
    uint8_t bytes[VERTEX_RECORD_BYTES];
    if (std::fread(bytes, 1, count * 2, file) != static_cast<size_t>(count * 2)) return false;
    for (int i = 0; i < count; ++i)
        fields[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

bool any_equals(const int16_t* fields, int count, int16_t value) {
    for (int i = 0; i < count; ++i)
        if (fields[i] == value) return true;
    return false;
}

// The object cannot be taken: one line naming it, and the plain exit (graphics mode stays on).
[[noreturn]] void refuse(const char* label, const char* why) {
    std::printf("\nERROR! %s: %s\n", label, why);
    program_exit(1);
}

// a * b - c * d, wrapping modulo 2^32.
int32_t wrap_cross(int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b) -
                                static_cast<uint32_t>(c) * static_cast<uint32_t>(d));
}

// Reads vertex records into the global tables from total_vertices on, up to the terminator.
void read_vertices(std::FILE* file, const char* label) {
    int16_t f[5];
    while (read_fields(file, f, 5) && !any_equals(f, 5, OBJECT_VERTEX_END)) {
        if (total_vertices >= MAX_VERTICES)
            refuse(label, "too many vertices (all objects together hold at most 10000)");
        Vertex vertex{}; // the normal starts at (0, 0, 0); u and v keep their low bytes
        vertex.x = f[0], vertex.y = f[1], vertex.z = f[2];
        vertex.u = static_cast<uint8_t>(f[3] & 0xFF), vertex.v = static_cast<uint8_t>(f[4] & 0xFF);
        model_vertices[total_vertices] = vertex;
        view_vertices[total_vertices] = vertex;
        face_uses[total_vertices] = 0;
        ++total_vertices;
    }
}

// Reads face records up to the terminator, adding each face's normal to its three vertices.
void read_faces(std::FILE* file, const char* label, Mesh* mesh, Face* records) {
    const int32_t base = mesh->first_vertex;
    const int32_t vertex_count = mesh->end_vertex - base;
    int16_t f[3];
    while (read_fields(file, f, 3) && !any_equals(f, 3, OBJECT_FACE_END)) {
        if (mesh->face_count >= MAX_FACES) refuse(label, "more than 4000 faces");
        int32_t g[3];
        for (int k = 0; k < 3; ++k) {
            if (f[k] < 0 || f[k] >= vertex_count) {
                char why[96];
                std::snprintf(why, sizeof why,
                              "face %d names vertex %d, but the object has %d vertices",
                              mesh->face_count, f[k], vertex_count);
                refuse(label, why);
            }
            g[k] = base + f[k];
        }
        double normal[3];
        face_normal(&model_vertices[g[0]], &model_vertices[g[1]], &model_vertices[g[2]], normal);
        Face* face = &records[mesh->face_count];
        for (int k = 0; k < 3; ++k) {
            add_face_normal(&model_vertices[g[k]], normal);
            ++face_uses[g[k]];
            face->vertices[k] = &view_vertices[g[k]];
        }
        face->kind = mesh->kind;
        mesh->faces[mesh->face_count++] = face;
    }
}

} // namespace

void face_normal(const Vertex* p0, const Vertex* p1, const Vertex* p2, double normal[3]) {
    const int32_t e1x = wrap_sub(p0->x, p1->x), e1y = wrap_sub(p0->y, p1->y),
                  e1z = wrap_sub(p0->z, p1->z);
    const int32_t e2x = wrap_sub(p0->x, p2->x), e2y = wrap_sub(p0->y, p2->y),
                  e2z = wrap_sub(p0->z, p2->z);
    normal[0] = wrap_cross(e1y, e2z, e1z, e2y);
    normal[1] = wrap_cross(e1z, e2x, e1x, e2z);
    normal[2] = wrap_cross(e1x, e2y, e1y, e2x);
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int k = 0; k < 3; ++k)
        if (normal[k] != 0.0) normal[k] = normal[k] / length * 128.0;
}

void add_face_normal(Vertex* vertex, const double normal[3]) {
    vertex->nx = static_cast<int32_t>(vertex->nx + normal[0]);
    vertex->ny = static_cast<int32_t>(vertex->ny + normal[1]);
    vertex->nz = static_cast<int32_t>(vertex->nz + normal[2]);
}

void load_mesh(const char* label, uint8_t kind, int32_t offset) {
    if (mesh_count >= MAX_MESHES) refuse(label, "no room for another object (at most 5)");
    std::FILE* file = platform::open_show_file(DATA_FILE_NAME, "rb");
    if (!file || std::fseek(file, offset, SEEK_SET) != 0) program_exit(1);
    auto* mesh = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
    auto* records = static_cast<Face*>(std::calloc(MAX_FACES, sizeof(Face)));
    if (!mesh || !records) program_exit(1);
    mesh->kind = kind;
    mesh->first_vertex = total_vertices;

    uint8_t header[2];
    if (std::fread(header, 1, 2, file) == 2) read_vertices(file, label);
    mesh->end_vertex = total_vertices;
    read_faces(file, label, mesh, records);
    std::fclose(file);

    meshes[mesh_count++] = mesh;
    total_faces += mesh->face_count;
    // Earlier meshes' vertices have no uses here and keep their normals.
    for (int32_t i = mesh->first_vertex; i < mesh->end_vertex; ++i) {
        if (face_uses[i] == 0) continue;
        model_vertices[i].nx /= face_uses[i];
        model_vertices[i].ny /= face_uses[i];
        model_vertices[i].nz /= face_uses[i];
    }
    if (mesh->face_count == 0) {
        std::printf("\nERROR! %s is not a 3DStudio .ASC file!\n", label);
        program_exit(1);
    }
}
