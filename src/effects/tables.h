// Precalculated tables: sines, angles, depths, distances, displacement maps.
#pragma once
#include <cstdint>

constexpr int DEPTH_MAP_BYTES = 65535;
constexpr int ANGLE_MAP_BYTES = 65536;
constexpr int DISPLACEMENT_MAP_ENTRIES = 64000; // 128,000 bytes each
// distance_table is 160 columns wide; rows 100 and 101 extend it with the same formula so that
// the ripple's reads of |y - 100| x 160 + |x - 160| (up to 16,160) stay inside it.
constexpr int DISTANCE_TABLE_ROWS = 102;

extern int32_t sine512[360];   // trunc(sin(deg) x 512)
extern int32_t cosine512[360]; // trunc(cos(deg) x 512)
extern float sine_float[360];
extern float cosine_float[360];
extern int32_t sine256[256]; // 256 steps per turn, trunc(x 256)
extern int32_t cosine256[256];
extern int32_t wave_sine[360]; // sine256's formula; 256..359 repeat 0..103

extern uint8_t* angle_map; // 320x200, 0..49; column 319 not computed
extern uint8_t* depth_map; // 320x200, low 8 bits of 3825 / distance; column 319 not computed
extern uint8_t distance_table[DISTANCE_TABLE_ROWS * 160]; // trunc(sqrt(x^2 + y^2))
extern int8_t degree_angle_table[200 * 160];              // degrees, -89..89

extern uint16_t* tunnel_map;
extern uint16_t* swirl_map;
extern uint16_t* ripple_map;
extern uint16_t* identity_map;
extern uint16_t* work_map_a;
extern uint16_t* work_map_b;

// Fills the trigonometric and screen-geometry tables; angle_map and depth_map must be allocated.
void build_tables();
// Each fills 64,000 entries, row-major.
void build_tunnel_map(uint16_t* map);
void build_swirl_map(uint16_t* map);
void build_ripple_map(uint16_t* map);
void build_identity_map(uint16_t* map);
