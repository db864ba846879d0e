// Precalculated tables: sines, angles, depths, distances and the four displacement maps.
#include "effects/tables.h"

#include <cmath>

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

// Every value is computed in double precision, each product left to right as written, and
// truncated toward zero only at the end (a C++ conversion to an integer truncates).
namespace {

constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.570796326794896;
constexpr double INV_PI = 0.3183098861837907;
constexpr double DEGREE = 0.005555555555555555; // 1/180
constexpr double STEP256 = 0.0078125;           // 1/128: 256 steps per turn

// Radians of a whole degree; the degree passes through single precision first.
double degree_radians(int d) {
    return static_cast<double>(static_cast<float>(d)) * PI * DEGREE;
}

double step_radians(int i) {
    return static_cast<double>(i) * PI * STEP256;
}

// Non-negative remainder.
int32_t mod(int32_t value, int32_t m) {
    int32_t r = value % m;
    return r < 0 ? r + m : r;
}

// Square root of the distance from the screen centre.
double root_distance(int32_t dx, int32_t dy) {
    return std::sqrt(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

} // namespace

void build_tables() {
    for (int d = 0; d < 360; ++d) {
        double r = degree_radians(d);
        sine512[d] = static_cast<int32_t>(std::sin(r) * 512.0);
        cosine512[d] = static_cast<int32_t>(std::cos(r) * 512.0);
        sine_float[d] = static_cast<float>(std::sin(r));
        cosine_float[d] = static_cast<float>(std::cos(r));
        wave_sine[d] = static_cast<int32_t>(std::sin(step_radians(d)) * 256.0);
    }

    // Column 319 is never computed.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 319; ++x) {
            double q = static_cast<double>(y) / static_cast<double>(x + 1);
            double a = std::atan(q);
            double a_single = static_cast<double>(static_cast<float>(a));
            angle_map[y * 320 + x] =
                static_cast<uint8_t>(static_cast<int32_t>(a_single * 31.83098861837906) & 255);
            // 3825 / distance: past 255 only the low 8 bits are kept.
            double depth = std::cos(a) * 15.0 * 255.0 / static_cast<double>(x + 1);
            depth_map[y * 320 + x] = static_cast<uint8_t>(static_cast<int32_t>(depth) & 255);
        }
    }

    // Rows 100 and 101 extend the table with the same formula for the ripple's far reads.
    for (int y = 0; y < DISTANCE_TABLE_ROWS; ++y)
        for (int x = 0; x < 160; ++x)
            distance_table[y * 160 + x] =
                static_cast<uint8_t>(std::sqrt(static_cast<double>(x * x + y * y)));

    for (int i = 0; i < 256; ++i) {
        sine256[i] = static_cast<int32_t>(std::sin(step_radians(i)) * 256.0);
        cosine256[i] = static_cast<int32_t>(std::cos(step_radians(i)) * 256.0);
    }

    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 160; ++x) {
            double q = static_cast<double>(100 - y) / static_cast<double>(x + 1);
            degree_angle_table[y * 160 + x] =
                static_cast<int8_t>(static_cast<int32_t>(std::atan(q) * 180.0 * INV_PI));
        }
    }
}

void build_tunnel_map(uint16_t* map) {
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            int32_t dx = x - 160, dy = y - 100;
            int32_t col = 0; // the centre column has no angle
            if (dx != 0) {
                double theta =
                    std::atan(static_cast<double>(dy) / static_cast<double>(dx)) + HALF_PI;
                col = mod(static_cast<int32_t>(theta * INV_PI * 319.0 * 3.0), 320);
            }
            int32_t row = mod(static_cast<int32_t>(root_distance(dx, dy) * 20.0), 200);
            *map++ = static_cast<uint16_t>(row * 320 + col);
        }
    }
}

void build_swirl_map(uint16_t* map) {
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            int32_t dx = x - 160, dy = y - 100;
            if (dx == 0) dx = 1; // column 160 repeats column 161
            double theta = std::atan(static_cast<double>(dy) / static_cast<double>(dx)) + HALF_PI;
            double s = root_distance(dx, dy);
            int32_t v = static_cast<int32_t>(std::sin(theta * 4.0 + s) * 0.5 * s * 20.0);
            int32_t rowv = v % 200; // keeps the sign: -199..199
            int32_t col = mod(static_cast<int32_t>(theta * INV_PI * 319.0 * 3.0), 320);
            // A negative row wraps within 16 bits.
            *map++ = static_cast<uint16_t>(static_cast<uint32_t>(rowv * 320 + col) & 0xFFFF);
        }
    }
}

void build_ripple_map(uint16_t* map) {
    constexpr int32_t CENTRES[2][2] = {{200, 110}, {50, 80}};
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            uint32_t entry = static_cast<uint32_t>(y * 320 + x);
            for (const auto& c : CENTRES) {
                int32_t ex = x - c[0], ey = y - c[1];
                double distance = std::sqrt(static_cast<double>(ex * ex + ey * ey));
                int32_t w = static_cast<int32_t>(std::sin(distance * 0.5) * 4.0); // -4..4
                // 321 per unit: one row down and one column right; wraps within 16 bits.
                entry = (entry + static_cast<uint32_t>(321 * w)) & 0xFFFF;
            }
            *map++ = static_cast<uint16_t>(entry);
        }
    }
}

void build_identity_map(uint16_t* map) {
    for (int32_t i = 0; i < DISPLACEMENT_MAP_ENTRIES; ++i) map[i] = static_cast<uint16_t>(i);
}
