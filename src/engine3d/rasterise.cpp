// Face visibility, painter's order, the edge walker and the texture-mapped span filler.
#include "engine3d/rasterise.h"
#include "platform/machine/video.h"

#include "engine3d/wrap.h"
#include "screen/screen.h"

#include <utility>

EdgeSet edge_set_a;
EdgeSet edge_set_b;
Face* draw_list[MAX_FACES];
int32_t draw_count = 0;

namespace {

// Stands in for mesh 0's texture before one is loaded.
const uint8_t NO_TEXTURE[65536] = {};

// Sum of the corners' depths (32-bit); larger keys are farther and drawn first.
int32_t depth_key(const Face* face) {
    return wrap_add(wrap_add(face->vertices[0]->z, face->vertices[1]->z), face->vertices[2]->z);
}

// The depth keys of draw_list, kept beside it while sorting.
int32_t draw_keys[MAX_FACES];

void compute_keys(int32_t lo, int32_t hi) {
    for (int32_t i = lo; i <= hi; ++i) draw_keys[i] = depth_key(draw_list[i]);
}

int32_t partition_keyed(int32_t lo, int32_t hi) {
    const int32_t pivot = draw_keys[lo];
    int32_t i = lo - 1, j = hi + 1;
    for (;;) {
        do --j;
        while (draw_keys[j] < pivot);
        do ++i;
        while (draw_keys[i] > pivot);
        if (i >= j) return j;
        std::swap(draw_list[i], draw_list[j]);
        std::swap(draw_keys[i], draw_keys[j]);
    }
}

void sort_keyed(int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t split = partition_keyed(lo, hi);
        sort_keyed(lo, split);
        lo = split + 1;
    }
}

bool visible(const Vertex* a, const Vertex* b, const Vertex* c) {
    if (a->z <= -200 || b->z <= -200 || c->z <= -200) return false;
    if (a->x < 0 && b->x < 0 && c->x < 0) return false;
    if (a->x >= 320 && b->x >= 320 && c->x >= 320) return false;
    if (a->y >= 200 && b->y >= 200 && c->y >= 200) return false;
    if (a->y < 0 && b->y < 0 && c->y < 0) return false;
    const int32_t cross = wrap_sub(wrap_mul(wrap_sub(a->x, b->x), wrap_sub(a->y, c->y)),
                                   wrap_mul(wrap_sub(a->y, b->y), wrap_sub(a->x, c->x)));
    return cross < 0;
}

// ceil(2^32 / n) for n = 2..65536: a x it >> 32 is exactly a / n for every a below 65536,
// since a x n < 2^32 keeps the error under 1/n. Entries 0 and 1 are unused.
struct SpanReciprocals {
    uint32_t of[65537];
    SpanReciprocals() {
        for (uint64_t n = 2; n <= 65536; ++n)
            of[n] = static_cast<uint32_t>(((uint64_t{1} << 32) + n - 1) / n);
    }
};
const SpanReciprocals SPAN_RECIPROCALS;

// a / n for a below 65536 and n in 2..65536, without a division.
uint32_t span_divide(uint32_t a, int32_t n) {
    return static_cast<uint32_t>((uint64_t{a} * SPAN_RECIPROCALS.of[n]) >> 32);
}

// ceil(2^48 / h) for edge heights h = 1..1024: |a| x it >> 48 is exactly |a| / h for every
// 32-bit a, since |a| <= 2^31 keeps the error under 2^-17 < 1/h.
constexpr int32_t EDGE_RECIPROCAL_LIMIT = 1024;
struct EdgeReciprocals {
    uint64_t of[EDGE_RECIPROCAL_LIMIT + 1];
    EdgeReciprocals() {
        for (uint64_t h = 1; h <= EDGE_RECIPROCAL_LIMIT; ++h)
            of[h] = ((uint64_t{1} << 48) + h - 1) / h;
    }
};
const EdgeReciprocals EDGE_RECIPROCALS;

// a / height truncating toward zero, as wrap_div; short edges without a division.
int32_t edge_divide(int32_t a, int32_t height) {
    if (height <= 0 || height > EDGE_RECIPROCAL_LIMIT) return wrap_div(a, height);
    // The sign without a branch: it changes from edge to edge.
    const uint32_t sign = static_cast<uint32_t>(a >> 31);
    const uint32_t magnitude = (static_cast<uint32_t>(a) ^ sign) - sign;
    // (m x r) >> 48 in two 64-bit products, r split at bit 16: floor((A x 2^16 + B) / 2^48)
    // is floor((A + floor(B / 2^16)) / 2^32), and A = m x (r >> 16) is at most 2^63.
    const uint64_t reciprocal = EDGE_RECIPROCALS.of[height];
    const uint64_t high = uint64_t{magnitude} * (reciprocal >> 16);
    const uint64_t low = uint64_t{magnitude} * (reciprocal & 0xFFFF);
    const auto quotient = static_cast<uint32_t>((high + (low >> 16)) >> 32);
    return static_cast<int32_t>((quotient ^ sign) - sign);
}

constexpr int32_t SPAN_GROUP = 4; // columns the span filler writes per step of its loop

// 16-bit step of an 8.8 value over n pixels: rounded toward zero going up, away from zero
// going down (minus the ceiling of the distance over n).
uint16_t span_step(uint16_t start, uint16_t end, int32_t n) {
    const bool up = end >= start;
    const uint32_t quotient = span_divide(up ? end - start : start - end - 1u, n);
    return static_cast<uint16_t>(up ? quotient : 0u - (quotient + 1u));
}

[[gnu::always_inline]] inline void fill_span(int32_t left_x, int32_t left_u, int32_t left_v,
                                             int32_t right_x, int32_t right_u, int32_t right_v,
                                             int32_t row, const uint8_t* texture, uint8_t* target) {
    if (frame_unseen) return;
    int32_t x1 = static_cast<int16_t>(left_x), x2 = static_cast<int16_t>(right_x);
    if (x2 < x1) return; // nothing would survive the clip
    uint16_t u = static_cast<uint16_t>(left_u), v = static_cast<uint16_t>(left_v);
    // A fifth of all spans are one pixel wide: its texel is the start's, the steps never count.
    if (x1 == x2) {
        if (x1 >= 0 && x1 < SCREEN_WIDTH)
            target[row * SCREEN_WIDTH + x1] = texture[(v & 0xFF00) | ((u >> 8) & 0xFF)];
        return;
    }
    const int32_t n = x2 - x1 + 1;
    const uint16_t u_step = span_step(u, static_cast<uint16_t>(right_u), n);
    const uint16_t v_step = span_step(v, static_cast<uint16_t>(right_v), n);
    if (x2 >= SCREEN_WIDTH) x2 = SCREEN_WIDTH - 1;
    if (x1 < 0) {
        u = static_cast<uint16_t>(u + static_cast<uint32_t>(-x1) * u_step);
        v = static_cast<uint16_t>(v + static_cast<uint32_t>(-x1) * v_step);
        x1 = 0;
    }
    // 32-bit sums: bits above the low 16 never reach the texel index.
    uint32_t su = u, sv = v;
    // Four columns at a time, those past the span's end rewritten with what they hold: short
    // spans then end their loop where the branch predictor expects. A last group may reach up to
    // three bytes past the row, which the frame's spare bytes after row 199 take.
    uint8_t* out = target + row * SCREEN_WIDTH + x1;
    for (int32_t left = x2 - x1 + 1; left > 0; left -= SPAN_GROUP, out += SPAN_GROUP) {
        for (int32_t k = 0; k < SPAN_GROUP; ++k) {
            const uint8_t texel = texture[(sv & 0xFF00) | ((su >> 8) & 0xFF)];
            out[k] = k < left ? texel : out[k];
            su += u_step;
            sv += v_step;
        }
    }
}

[[gnu::always_inline]] inline void walk_edge(int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                                             int32_t ua, int32_t ub, int32_t va, int32_t vb) {
    if (ya == yb) return;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const int32_t height = wrap_sub(yb, ya);
    const int32_t dx = edge_divide(wrap_mul(wrap_sub(xb, xa), 256), height);
    const int32_t du = edge_divide(wrap_mul(wrap_sub(ub, ua), 256), height);
    const int32_t dv = edge_divide(wrap_mul(wrap_sub(vb, va), 256), height);
    // Rows above the screen are stepped over at once: the same values, modulo 2^32, as walking.
    const int64_t first = static_cast<int64_t>(ya) + 1 < 0 ? 0 : static_cast<int64_t>(ya) + 1;
    const int64_t last = yb < EDGE_ROWS - 1 ? yb : EDGE_ROWS - 1;
    const int32_t skipped = static_cast<int32_t>(static_cast<uint32_t>(first - ya - 1));
    int32_t x = wrap_add(wrap_mul(xa, 256), wrap_mul(skipped, dx));
    int32_t u = wrap_add(wrap_mul(ua, 256), wrap_mul(skipped, du));
    int32_t v = wrap_add(wrap_mul(va, 256), wrap_mul(skipped, dv));
    for (int64_t row = first; row <= last; ++row) {
        EdgeSet& set = edge_set_a.x[row] == EDGE_EMPTY ? edge_set_a : edge_set_b;
        set.x[row] = static_cast<int16_t>(x >> 8);
        set.u[row] = u;
        set.v[row] = v;
        x = wrap_add(x, dx);
        u = wrap_add(u, du);
        v = wrap_add(v, dv);
    }
}

// Fills one row from the edge sets and empties it; a row whose set a is empty is left alone.
[[gnu::always_inline]] inline void fill_row(int32_t row, const uint8_t* texture) {
    if (edge_set_a.x[row] == EDGE_EMPTY) return;
    if (edge_set_b.x[row] < edge_set_a.x[row]) {
        std::swap(edge_set_a.x[row], edge_set_b.x[row]);
        std::swap(edge_set_a.u[row], edge_set_b.u[row]);
        std::swap(edge_set_a.v[row], edge_set_b.v[row]);
    }
    fill_span(edge_set_a.x[row], edge_set_a.u[row], edge_set_a.v[row], edge_set_b.x[row],
              edge_set_b.u[row], edge_set_b.v[row], row, texture, back_buffer);
    edge_set_a.x[row] = EDGE_EMPTY;
    edge_set_b.x[row] = EDGE_EMPTY;
}

// A face's screen corners and texture coordinates: u, v of the object, or the normal's x, y
// (offset into the middle of the environment map).
[[gnu::always_inline]] inline void face_corners(const Face* face, int32_t x[3], int32_t y[3],
                                                int32_t u[3], int32_t v[3]) {
    for (int k = 0; k < 3; ++k) {
        const Vertex* corner = face->vertices[k];
        x[k] = corner->x;
        y[k] = corner->y;
        u[k] = face->kind == MESH_TEXTURED ? corner->u : corner->nx + 128;
        v[k] = face->kind == MESH_TEXTURED ? corner->v : corner->ny + 128;
    }
}

void draw_face(const Face* face, const uint8_t* texture) {
    int32_t x[3], y[3], u[3], v[3];
    face_corners(face, x, y, u, v);
    walk_edge(x[0], y[0], x[1], y[1], u[0], u[1], v[0], v[1]);
    walk_edge(x[1], y[1], x[2], y[2], u[1], u[2], v[1], v[2]);
    walk_edge(x[2], y[2], x[0], y[0], u[2], u[0], v[2], v[0]);

    int32_t top = y[0] < y[1] ? y[0] : y[1], bottom = y[0] > y[1] ? y[0] : y[1];
    if (y[2] < top) top = y[2];
    if (y[2] > bottom) bottom = y[2];
    if (top < 0) top = 0;
    if (bottom > EDGE_ROWS - 1) bottom = EDGE_ROWS - 1;
    for (int32_t row = top; row <= bottom; ++row) fill_row(row, texture);
}

// One edge of a face, as walk_edge records it: rows top + 1 .. bottom, and the 8.8 values it
// writes at row top + 1 with their steps per row.
struct EdgeWalk {
    int32_t top, bottom;
    int32_t x, u, v, dx, du, dv;
};

// False for a level edge, which records nothing.
[[gnu::always_inline]] inline bool set_up_edge(EdgeWalk& e, int32_t xa, int32_t ya, int32_t xb,
                                               int32_t yb, int32_t ua, int32_t ub, int32_t va,
                                               int32_t vb) {
    if (ya == yb) return false;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const int32_t height = wrap_sub(yb, ya);
    e.top = ya;
    e.bottom = yb;
    e.x = wrap_mul(xa, 256);
    e.u = wrap_mul(ua, 256);
    e.v = wrap_mul(va, 256);
    e.dx = edge_divide(wrap_mul(wrap_sub(xb, xa), 256), height);
    e.du = edge_divide(wrap_mul(wrap_sub(ub, ua), 256), height);
    e.dv = edge_divide(wrap_mul(wrap_sub(vb, va), 256), height);
    return true;
}

// The edge's value at a row it covers: the start plus one step per row walked, modulo 2^32.
[[gnu::always_inline]] inline int32_t edge_at(int32_t start, int32_t step, const EdgeWalk& e,
                                              int32_t row) {
    const auto rows = static_cast<int32_t>(static_cast<uint32_t>(int64_t{row} - e.top - 1));
    return wrap_add(start, wrap_mul(rows, step));
}

// draw_face for edge sets that hold no entry, rows walked and filled in one pass. A row is
// covered by exactly two edges; the earlier one in walk order would land in set a and the other
// in set b, so both are kept in registers. Only an x of EDGE_EMPTY makes the sets behave
// otherwise; such a row goes through the sets as draw_face does. Each row leaves in the sets the
// u and v that draw_face leaves there, since later stale reads see them.
void draw_face_fused(const Face* face, const uint8_t* texture) {
    int32_t x[3], y[3], u[3], v[3];
    face_corners(face, x, y, u, v);
    EdgeWalk edges[3];
    bool live[3];
    live[0] = set_up_edge(edges[0], x[0], y[0], x[1], y[1], u[0], u[1], v[0], v[1]);
    live[1] = set_up_edge(edges[1], x[1], y[1], x[2], y[2], u[1], u[2], v[1], v[2]);
    live[2] = set_up_edge(edges[2], x[2], y[2], x[0], y[0], u[2], u[0], v[2], v[0]);

    int32_t low = y[0], mid = y[1], high = y[2];
    if (low > mid) std::swap(low, mid);
    if (mid > high) std::swap(mid, high);
    if (low > mid) std::swap(low, mid);
    // Rows low + 1 .. mid, then mid + 1 .. high; the row `low` itself records nothing.
    const int32_t bounds[3] = {low, mid, high};
    for (int part = 0; part < 2; ++part) {
        const int32_t above = bounds[part], last_row = bounds[part + 1];
        if (above == last_row) continue;
        const int64_t first = int64_t{above} + 1 < 0 ? 0 : int64_t{above} + 1;
        const int64_t last = last_row < EDGE_ROWS - 1 ? last_row : EDGE_ROWS - 1;
        if (first > last) continue;
        int covering[2], found = 0;
        for (int k = 0; k < 3; ++k)
            if (live[k] && edges[k].top <= above && edges[k].bottom >= last_row && found < 2)
                covering[found++] = k;
        const EdgeWalk& p = edges[covering[0]];
        const EdgeWalk& q = edges[covering[1]];
        const auto row0 = static_cast<int32_t>(first);
        int32_t px = edge_at(p.x, p.dx, p, row0), pu = edge_at(p.u, p.du, p, row0),
                pv = edge_at(p.v, p.dv, p, row0);
        int32_t qx = edge_at(q.x, q.dx, q, row0), qu = edge_at(q.u, q.du, q, row0),
                qv = edge_at(q.v, q.dv, q, row0);
        for (int32_t row = row0; row <= last; ++row) {
            const auto p16 = static_cast<int16_t>(px >> 8), q16 = static_cast<int16_t>(qx >> 8);
            if (p16 == EDGE_EMPTY || q16 == EDGE_EMPTY) {
                EdgeSet& first_set = edge_set_a.x[row] == EDGE_EMPTY ? edge_set_a : edge_set_b;
                first_set.x[row] = p16;
                first_set.u[row] = pu;
                first_set.v[row] = pv;
                EdgeSet& second_set = edge_set_a.x[row] == EDGE_EMPTY ? edge_set_a : edge_set_b;
                second_set.x[row] = q16;
                second_set.u[row] = qu;
                second_set.v[row] = qv;
                fill_row(row, texture);
            } else if (q16 < p16) {
                fill_span(q16, qu, qv, p16, pu, pv, row, texture, back_buffer);
                edge_set_a.u[row] = qu;
                edge_set_a.v[row] = qv;
                edge_set_b.u[row] = pu;
                edge_set_b.v[row] = pv;
            } else {
                fill_span(p16, pu, pv, q16, qu, qv, row, texture, back_buffer);
                edge_set_a.u[row] = pu;
                edge_set_a.v[row] = pv;
                edge_set_b.u[row] = qu;
                edge_set_b.v[row] = qv;
            }
            px = wrap_add(px, p.dx);
            pu = wrap_add(pu, p.du);
            pv = wrap_add(pv, p.dv);
            qx = wrap_add(qx, q.dx);
            qu = wrap_add(qu, q.du);
            qv = wrap_add(qv, q.dv);
        }
    }
}

bool edge_sets_empty() {
    for (int32_t row = 0; row < EDGE_ROWS; ++row)
        if (edge_set_a.x[row] != EDGE_EMPTY || edge_set_b.x[row] != EDGE_EMPTY) return false;
    return true;
}

} // namespace

void append_visible_faces(const Mesh* mesh) {
    for (int32_t i = 0; i < mesh->face_count; ++i) {
        Face* face = mesh->faces[i];
        if (!visible(face->vertices[0], face->vertices[1], face->vertices[2])) continue;
        if (draw_count >= MAX_FACES) return; // the list is full: later faces are not drawn
        draw_list[draw_count++] = face;
    }
}

int32_t partition_faces(int32_t lo, int32_t hi) {
    compute_keys(lo, hi);
    return partition_keyed(lo, hi);
}

void sort_faces(int32_t lo, int32_t hi) {
    compute_keys(lo, hi);
    sort_keyed(lo, hi);
}

void draw_faces() {
    sort_faces(0, draw_count - 1);
    back_buffer[1 * SCREEN_WIDTH + 1] = 1;
    const uint8_t* texture =
        meshes[0] && meshes[0]->texture ? meshes[0]->texture->pixels : NO_TEXTURE;
    // Every face leaves the sets empty again, so one look decides for the whole list.
    if (edge_sets_empty())
        for (int32_t i = 0; i < draw_count; ++i) draw_face_fused(draw_list[i], texture);
    else
        for (int32_t i = 0; i < draw_count; ++i) draw_face(draw_list[i], texture);
}

void walk_edge_uv(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t ua, int32_t ub,
                  int32_t va, int32_t vb) {
    walk_edge(xa, ya, xb, yb, ua, ub, va, vb);
}

void fill_textured_span(int32_t left_x, int32_t left_u, int32_t left_v, int32_t right_x,
                        int32_t right_u, int32_t right_v, int32_t row, const uint8_t* texture,
                        uint8_t* target) {
    fill_span(left_x, left_u, left_v, right_x, right_u, right_v, row, texture, target);
}
