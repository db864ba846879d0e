// Rotation, translation and perspective projection of mesh vertices.
#pragma once
#include <cstdint>

// Rotation coefficients times 256, row-major M0..M8, and the translation added after it.
extern int32_t rotation_matrix[9];
extern int32_t translation[3];

// degrees x pi x (1/180), multiplied in that order in double precision.
double deg_to_rad(float degrees);

// Rx(-ax) . Ry(-ay) . Rz(-az) from the single-precision tables (angles 0..359), each entry
// truncated toward zero after scaling by 256; then the translation.
void set_transform(int32_t ax, int32_t ay, int32_t az, int32_t tx, int32_t ty, int32_t tz);

// centre + value x 256 / (depth + 255), truncating; the eye sits 255 units before depth 0
// (depth -255 is taken as -254).
int32_t project_axis(int32_t value, int32_t depth, int32_t centre);

// Rotates, translates and projects the mesh's vertices into their view vertices (normals
// rotated only), then appends the mesh's visible faces to the draw list.
void transform_mesh(int32_t mesh_index);
