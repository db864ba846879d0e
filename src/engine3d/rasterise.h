// Face visibility, painter's order and the texture-mapped triangle filler.
#pragma once
#include "engine3d/mesh.h"

#include <cstdint>

constexpr int16_t EDGE_EMPTY = -1800; // 0xF8F8: every byte of an empty x column is 248
constexpr int EDGE_ROWS = 200;

// Where edges cross each screen row: x a column, u and v texture coordinates in 8.8 fixed
// point. Only x tells whether a row is used; u and v keep stale values.
struct EdgeSet {
    int16_t x[EDGE_ROWS];
    int32_t u[EDGE_ROWS];
    int32_t v[EDGE_ROWS];
};

extern EdgeSet edge_set_a;
extern EdgeSet edge_set_b;

// The faces to draw this frame, gathered from every mesh transformed since draw_count = 0.
extern Face* draw_list[MAX_FACES];
extern int32_t draw_count;

// The visibility pass over a transformed mesh, in its face order: drops faces with a corner at
// depth -200 or nearer the eye, faces wholly off one side of the screen and faces whose corners
// do not run counter-clockwise on the screen; appends the others while the list has room.
void append_visible_faces(const Mesh* mesh);

// Sorts draw_list far to near and fills every face into back_buffer; before any face the pixel
// at column 1, row 1 is set to colour 1. draw_count is left as it is.
void draw_faces();
// Painter's order of draw_list[lo..hi] by the sum of corner depths, largest first.
void sort_faces(int32_t lo, int32_t hi);
// One partition step of that order (pivot: the key of entry lo); returns the split index.
int32_t partition_faces(int32_t lo, int32_t hi);

// Records an edge into the edge sets, one entry per row below its top row, the values trailing
// the row by one step (32-bit 8.8 fixed point); rows outside 0..199 are skipped.
void walk_edge_uv(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t ua, int32_t ub,
                  int32_t va, int32_t vb);
// Fills one row from left_x to right_x (left_x <= right_x), clipped to columns 0..319, sampling
// the 256x256 texture at (u >> 8, v >> 8). u and v are 16-bit 8.8 values: sums wrap modulo
// 65536, and the steps come from the unclipped width. `target` is a whole back buffer
// (BACK_BUFFER_BYTES): up to three bytes past a span are read and written back unchanged.
void fill_textured_span(int32_t left_x, int32_t left_u, int32_t left_v, int32_t right_x,
                        int32_t right_u, int32_t right_v, int32_t row, const uint8_t* texture,
                        uint8_t* target);
