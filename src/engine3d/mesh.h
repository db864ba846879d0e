// Meshes, vertices and faces shared by the whole 3D engine, and the object loader.
#pragma once
#include "assets/pcx.h"

#include <cstdint>

constexpr int MAX_MESHES = 5;
constexpr int MAX_VERTICES = 10000; // all meshes together
constexpr int MAX_FACES = 4000;     // per mesh, and per frame in the draw list

constexpr uint8_t MESH_ENVMAP = 2;   // texture at (nx + 128, ny + 128) of the rotated normals
constexpr uint8_t MESH_TEXTURED = 3; // texture at the stored (u, v)

constexpr int16_t OBJECT_VERTEX_END = 32766; // in any field of a vertex record
constexpr int16_t OBJECT_FACE_END = 32765;   // in any field of a face record

// Model vertex: position and averaged normal (length about 128) as loaded.
// View vertex: x, y the projected column and row, z the depth; the rotated normal.
struct Vertex {
    int32_t x, y, z;
    int32_t nx, ny, nz;
    uint8_t u, v;
};

// A triangle: its three view vertices in the object's order, and its mesh's kind.
struct Face {
    Vertex* vertices[3];
    uint8_t kind;
};

// A mesh owns the global vertex indices [first_vertex, end_vertex). Only the texture of mesh 0
// is ever sampled; rotation is where a scene keeps the mesh's angles (whole degrees).
struct Mesh {
    Face* faces[MAX_FACES];
    Picture* texture;
    uint8_t kind;
    int32_t rotation[3];
    int32_t first_vertex;
    int32_t end_vertex;
    int32_t face_count;
};

// Meshes in creation order: duck, donut, logo, ground (start-up), then the tree.
extern Mesh* meshes[MAX_MESHES];
extern int32_t mesh_count;
// Every mesh's vertices by global index; a model vertex and its view vertex share the index.
extern Vertex model_vertices[MAX_VERTICES];
extern Vertex view_vertices[MAX_VERTICES];
extern int32_t total_vertices;
extern int32_t total_faces;

// Reads one packed object from "zelkmirl.dat" at `offset` into mesh slot mesh_count, with its
// vertex normals. Ends the program (status 1, after a line naming `label`) on an object with no
// faces, a face index outside the object's own vertices, or one that would pass a table's end.
void load_mesh(const char* label, uint8_t kind, int32_t offset);

// The normal of the triangle p0, p1, p2: (p0 - p1) x (p0 - p2) in 32-bit integers, each nonzero
// component then scaled to length 128 in double precision (a degenerate face gives zero).
void face_normal(const Vertex* p0, const Vertex* p1, const Vertex* p2, double normal[3]);
// Adds a face normal to a vertex's normal, truncating toward zero after each addition.
void add_face_normal(Vertex* vertex, const double normal[3]);
