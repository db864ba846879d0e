// The tree scene: the ground fades in, a tree grows with the music, sways, and the camera leaves.
#include "scenes/scenes.h"

#include "assets/data_file.h"
#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "engine3d/tree.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "screen/screen.h"

#include <cstring>

namespace {

constexpr int GROUND = 3;
constexpr int TREE = 4;

// The camera of frame count g (the growth frames use the same); angles in whole degrees.
struct Camera {
    int32_t rx, ry, tz;
};

void turn_camera(Camera& camera, int32_t g) {
    camera.rx = (cosine256[g & 255] >> 3) + 315;
    camera.ry = (sine256[g & 255] >> 1) + 180;
}

int32_t camera_depth(int32_t g) {
    return (sine256[(3 * g) & 255] >> 1) + 128;
}

// Every component below its target rises by one.
void raise_towards(Palette& working, const Palette& target) {
    for (int i = 0; i < 768; ++i)
        if (working.rgb[i] < target.rgb[i]) working.rgb[i] += 1;
}

// Every component falls by two; a component of one becomes zero.
void lower_by_two(Palette& palette) {
    for (uint8_t& c : palette.rgb) c = c > 1 ? static_cast<uint8_t>(c - 2) : 0;
}

void draw_and_show(const Camera& camera, bool with_tree) {
    set_transform(camera.rx, camera.ry, 0, 0, 0, camera.tz);
    transform_mesh(GROUND);
    if (with_tree) transform_mesh(TREE);
    draw_faces();
    copy_to_display(back_buffer);
    if (key_waiting()) check_abort_key();
    poll_music();
}

} // namespace

void run_tree_scene() {
    static Palette working, target; // kept, as everything the show allocates
    std::memset(working.rgb, 0, sizeof working.rgb);

    Picture* texture = load_picture_row(TREE_TEXTURE);
    if (!texture) program_exit(1); // the loader has said why
    meshes[0]->texture = texture;
    effect_picture = load_picture_row(TREE_PIC);
    if (!effect_picture) program_exit(1);
    // The scene's palette is the texture's: without one there is nothing to fade in to.
    if (!picture_has_palette(texture, TREE_TEXTURE)) program_exit(1);

    clear_display();
    clear_frame(back_buffer);
    set_palette(&working);
    target = *texture->palette;
    std::memset(edge_set_a.x, 248, sizeof edge_set_a.x); // every x entry EDGE_EMPTY
    std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
    poll_music();
    const uint32_t start_position = music_position;

    // The ground fades in, one step every third frame.
    int32_t g = 0;
    Camera camera{};
    begin_music_wait("order position %u", start_position + 4);
    do {
        g += 1;
        poll_music();
        draw_count = 0;
        copy_frame(back_buffer, effect_picture->pixels);
        turn_camera(camera, g);
        camera.tz = camera_depth(g);
        if (g % 3 == 0) raise_towards(working, target);
        set_palette(&working);
        draw_and_show(camera, false);
    } while (music_position != start_position + 4);

    // A flash, the full palette, and the tree grows on the ground with the music.
    flash_palette(&working, 1);
    set_palette(texture->palette);
    growth_phase = g % 256;
    create_tree();
    begin_music_wait("order position 13");
    poll_music();

    // The tree stands, sways from position 8 on; at 12 the camera leaves as colours fall.
    bool flash_done = false;
    while (true) {
        build_tree(music_position >= 8 ? 2 * g : 0, false);
        if (music_position == 8 && music_row < 3 && !flash_done) {
            flash_palette(texture->palette, 3);
            flash_done = true;
        }
        g += 1;
        draw_count = 0;
        copy_frame(back_buffer, effect_picture->pixels);
        turn_camera(camera, g);
        camera.tz = music_position < 12 ? camera_depth(g) : camera.tz + 40;
        if (music_position == 12) {
            lower_by_two(target);
            set_palette(&target);
        }
        draw_and_show(camera, true);
        if (music_position == 13) return;
    }
}
