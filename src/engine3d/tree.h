// The growing tree: a fifth mesh generated into the mesh tables, grown in step with the music.
#pragma once
#include "engine3d/mesh.h"

#include <cstdint>

constexpr int32_t TREE_VERTICES = 484; // 4 root corners and 4 tip corners per branch
constexpr int32_t TREE_FACES = 960;    // 8 per branch, 120 branches

// Angles in 1/256 of a turn, added to the parent's for child branch 0, 1, 2. The growing build
// uses the initial turns (35, -2, -35); every rebuild derives them from its sway.
extern int32_t branch_turn[3];
extern int32_t branch_tilt[3]; // 33, -33, 33; never changed
// The eight triangles of a branch as corner slots: 0..3 the base square, 4..7 the tip square.
extern const uint8_t BRANCH_FACES[8][3];
extern int32_t tree_face_count; // faces emitted by the current build
// Camera phase of the growth frames; the scene stores its frame count (0..255) here first.
extern int32_t growth_phase;
// Faces that used each global vertex in the current rebuild. As long as the vertex tables, so
// that no data file's objects can push the tree's vertices past its end.
extern int32_t vertex_face_uses[MAX_VERTICES];

// Creates the tree mesh in slot mesh_count and grows it, drawing the growth frames (ground
// mesh 3 and the tree so far over effect_picture) until the music reaches a row that is a
// multiple of 16 after each branch of the two upper levels.
void create_tree();
// building: the one growing build (allocates, draws, running halvings of the normals).
// Otherwise a rebuild into the same records with turns from `sway` and averaged normals.
void build_tree(int32_t sway, bool building);
// One node: its three child branches, each with its whole subtree, depth first.
void grow_branch(int32_t x, int32_t y, int32_t z, int32_t depth, int32_t turn, int32_t tilt,
                 int32_t length, const int32_t base[4], bool building);
