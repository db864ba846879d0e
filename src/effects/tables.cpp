// Precalculated tables placeholder: storage only, filled by the real builders when they land.
#include "effects/tables.h"

int32_t sine512[360];
int32_t cosine512[360];
float sine_float[360];
float cosine_float[360];
int32_t sine256[256];
int32_t cosine256[256];
int32_t wave_sine[360];
uint8_t* angle_map = nullptr;
uint8_t* depth_map = nullptr;
uint8_t distance_table[DISTANCE_TABLE_ROWS * 160];
int8_t degree_angle_table[200 * 160];
uint16_t* tunnel_map = nullptr;
uint16_t* swirl_map = nullptr;
uint16_t* ripple_map = nullptr;
uint16_t* identity_map = nullptr;
uint16_t* work_map_a = nullptr;
uint16_t* work_map_b = nullptr;

void build_tables() {}
void build_tunnel_map(uint16_t*) {}
void build_swirl_map(uint16_t*) {}
void build_ripple_map(uint16_t*) {}
void build_identity_map(uint16_t*) {}
