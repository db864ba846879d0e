// The 3D objects scene: duck, donut and logo fly in over the mirrored tunnel, timed by the music.
#include "scenes/scenes.h"

#include "assets/data_file.h"
#include "assets/pcx.h"
#include "control/demo_sequence.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "effects/tunnel.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/transform.h"
#include "platform/machine/keys.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"
#include "screen/screen.h"

#include <cmath>
#include <cstring>

namespace {

// Indexed by object number, as the meshes are, so both must keep the same order.
const char* const OBJECT_LABELS[3] = {"duck01.asc", "donut.asc", "mirl.asc"};

// A departing object whose successor never comes stops here instead of falling out of the
// 32-bit range; its faces vanished at depth -200 long before.
constexpr int32_t DEPARTED_DEPTH = -1000000;

// Every byte one step nearer its target, none past it.
void step_palette_toward(Palette* palette, const Palette* target) {
    // 256 colours of three components; from black, a component of 40 needs 40 calls, and one
    // already above its target stays put.
    for (int i = 0; i < 768; ++i)
        if (palette->rgb[i] < target->rgb[i]) ++palette->rgb[i];
}

// Stops at 63, the top of the VGA's six-bit range. Called once a frame, it drifts the colours to
// white.
void whiten_palette(Palette* palette) {
    for (int i = 0; i < 768; ++i)
        if (palette->rgb[i] < 63) ++palette->rgb[i];
}

// The angle a turned whole degree stands for: a full turn is angle 0.
int32_t whole_turn_as_zero(int32_t degrees) {
    return degrees == 360 ? 0 : degrees;
}

} // namespace

// The tunnel runs alone for two order positions, then the duck enters. A successor enters at base
// + 3 and moves base to its own entry, so with each change on time the donut comes at start + 5,
// the logo at start + 8, and the end, base + 6, at start + 14.
void run_objects_scene() {
    Picture* texture = meshes[0] ? meshes[0]->texture : nullptr;
    if (!texture || !picture_has_palette(texture, MESH_TEXTURE)) program_exit(1);
    const Palette* scene_palette = texture->palette;
    Palette fade{};
    // A copy, so the whitening near the end leaves the texture's own palette unchanged.
    Palette bright = *scene_palette;

    effect_picture = load_picture_row(OBJECTS_PIC);
    if (!effect_picture) program_exit(1);
    clear_display();
    clear_frame(back_buffer);
    // draw_faces runs from the first frame, before any mesh is transformed, so the count must
    // already be zero.
    draw_count = 0;

    poll_music();
    const uint32_t start = music_position;
    uint32_t base = music_position + 2;

    int32_t angle = 0, object = 0, depth = 50000, speed = 100, leaving = 0;
    bool approaching = true, fading_in = true, running = true, announced = false;
    float spin = 0.0f, spin_step = 0.0f;
    int32_t wander = 0, frames = 0;
    uint32_t phase = 0;
    do {
        angle = (angle + 3) % 360;
        poll_music();
        if (music_position > start + 1) {
            if (!announced) platform::trace_event("object", OBJECT_LABELS[object]);
            announced = true;
            // The next object comes in once the last one has passed the viewer.
            if (depth < -300 && object < 2 && music_position == base + 3) {
                depth = 50000;
                speed = 50000 / 20;
                approaching = true;
                object += 1;
                leaving = 0;
                poll_music();
                // The new object's cues all count from its own entry.
                base = music_position;
                platform::trace_event("object", OBJECT_LABELS[object]);
            }
            // Fly in, slowing to a hover; duck and donut leave through the viewer on rows 31, 32.
            if (speed != 0 && approaching) {
                // Each frame covers about a twentieth of the remaining depth: 50000 at speed 2500
                // becomes 47500 at speed 2375. Integer division brings the speed to 0 at depth 19,
                // where the object hovers.
                depth -= speed;
                speed = depth / 20;
            } else if (object != 2) {
                approaching = false;
                poll_music();
                if (music_position > base && music_row > 30 && music_row < 33) leaving = 100;
                // Frames on rows 31 and 32 restart the speed at 1; after them, 101 keeps the
                // departure going without a restart.
                if (leaving == 100) speed = 1, leaving = 101;
                if (leaving > 100 && depth > DEPARTED_DEPTH) {
                    depth -= speed;
                    // The object creeps at speed 1 until the quotient turns negative; at depth -20
                    // subtracting -1 makes the speed 2, and it accelerates from there.
                    speed -= depth / 20;
                }
            }
            // The logo's upright turn starts with a flash.
            poll_music();
            if (approaching && object == 2 && speed == 0 && music_position == base + 1) {
                flash_palette(scene_palette, 1);
                spin = static_cast<float>(angle);
                poll_music();
                // From row 0 of base + 1 to base + 3 is two patterns of 64 rows, reckoned at one
                // frame a row. At row 0 and angle 90 the step is 270 / 128, about 2.1 degrees.
                const double frames_left = 128.0 - static_cast<double>(music_row);
                spin_step = static_cast<float>(angle < 300 ? (360 - angle) / frames_left
                                                           : -angle / frames_left);
                approaching = false;
            }
            draw_count = 0;
            int32_t* rotation = meshes[object]->rotation;
            rotation[0] = rotation[1] = rotation[2] = angle;
            if (object == 2 && speed == 0 && music_position < base + 3 && !approaching) {
                spin += spin_step;
                // The two clamps hold the logo upright once the turn is complete, forwards at 360
                // or backwards at 0.
                if (static_cast<int32_t>(spin) > 359) spin = 360.0f;
                if (static_cast<int32_t>(spin) < 1) spin = 0.0f;
                rotation[0] = rotation[1] = rotation[2] =
                    whole_turn_as_zero(static_cast<int32_t>(spin));
            } else if (object == 2 && speed == 0 && music_position > base + 2) {
                int32_t rock = sine512[angle] >> 4; // -32..32 degrees about x
                // Keeps the angle within 0..359: -32 becomes 328.
                if (rock < 0) rock += 360;
                rotation[0] = rock, rotation[1] = 0, rotation[2] = 0;
                if (music_position == base + 5 && music_row > 20) {
                    whiten_palette(&bright);
                    set_palette(&bright);
                }
            }
            if (music_position == base + 3 && (music_row == 1 || music_row == 2) && object == 2)
                flash_palette(scene_palette, 1);
            // This last frame is still drawn and shown before the loop tests the flag.
            if (music_position == base + 6 && object == 2) running = false;
            const int32_t sway = object < 2 ? sine512[angle] / 10 : 0;
            set_transform(rotation[0], rotation[1], rotation[2], sway, 0, depth);
            transform_mesh(object);
        }

        // The tunnel's centre wanders while the logo turns and rocks.
        int16_t cx = 160, cy = 100;
        if (object == 2 && speed == 0 && !approaching) {
            // At wander 0 the cosine of 90 degrees gives 160, so the centre leaves the middle
            // without a jump.
            cx = static_cast<int16_t>(
                std::cos(deg_to_rad(static_cast<float>(wander + 90))) * 100.0 + 160.0);
            wander += 1;
            cy = static_cast<int16_t>(
                std::sin(deg_to_rad(static_cast<float>(wander * 1.3))) * 80.0 + 100.0);
        }
        phase += 960;
        draw_mirrored_tunnel(cx, cy, effect_picture->pixels, back_buffer, phase, depth_map,
                             angle_map);
        // Comes after the tunnel, which would otherwise paint over the object.
        draw_faces();

        frames += 1;
        if (fading_in) {
            step_palette_toward(&fade, scene_palette);
            set_palette(&fade);
            // After 56 steps components above 56 are still short of their target, so the full
            // palette is set outright.
            if (frames > 55) {
                set_palette(&bright);
                fading_in = false;
            }
        }
        copy_to_display(back_buffer);
        if (key_waiting()) check_abort_key();
    } while (running);

    // Starts from the whitened colours, which are the ones on screen by now.
    fade_to_black(&bright, 2);
}
