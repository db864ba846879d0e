// The demo sequence: start-up, the scenes under the two modules, shutdown and the abort path.
#include "control/demo_sequence.h"

#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "control/music_kit.h"
#include "effects/tables.h"
#include "engine3d/mesh.h"
#include "engine3d/rasterise.h"
#include "engine3d/tree.h"
#include "platform/machine/keys.h"
#include "platform/machine/seek.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

Module* first_module = nullptr;
Module* second_module = nullptr;
int32_t active_module = 1;
int32_t kit_status = 0;
int32_t display_sync_value = 0;

namespace {

const char* const CREDIT_LINES[10] = {
    "zelkmirl - a real-time show in 320x200 and 256 colours, 2026",
    "Code: written by the zelkmirl project",
    "Pictures: drawn by the project's own tools, in code",
    "Music: two modules composed in code by the project, synthesised instruments",
    "Font: the project's own",
    "Seven scenes, two modules, every frame timed by the music",
    "Record the show to a video file:  zelkmirl --record show.mkv",
    "Save every frame as a picture:    zelkmirl --frames DIR",
    "Greetings to everyone who still writes code for the fun of it",
    "Thanks for watching.",
};

// Where each scene starts in a full run: its module and order position (for --scene).
struct SceneSlot {
    const char* name;
    void (*run)();
    int module;
    uint32_t position;
};
const SceneSlot SCENE_SLOTS[7] = {
    {"opening", run_opening_scene, 1, 0},
    {"objects", run_objects_scene, 1, 10},
    {"tree", run_tree_scene, 2, 0},
    {"slideshow", run_slideshow_scene, 2, 13},
    {"disc", run_disc_scene, 2, 15},
    {"greetings", run_greetings_scene, 2, 17},
    {"scroller", run_text_scroller_scene, 2, 27},
};

void check(int code) {
    kit_status = code;
    if (code != KIT_OK) kit_fatal_error(code);
}

// Runs the scene slots of one module from `first` on, announcing each for the trace.
void run_scenes(int module, int first) {
    for (int i = first; i < 7; ++i) {
        if (SCENE_SLOTS[i].module != module) continue;
        scene_started(SCENE_SLOTS[i].name);
        SCENE_SLOTS[i].run();
        scene_ended(SCENE_SLOTS[i].name);
    }
}

// The scene the show starts at: 0 for a full run.
int first_scene() {
    const std::string& name = platform::options().scene;
    return name.empty() ? 0 : platform::scene_index(name);
}

// What the scenes share that a scene changes and an earlier one reads, as start-up leaves it: a
// seek enters the show again at a scene, and what later scenes did must not show there.
struct SharedStart {
    Picture* mesh_texture;
    int32_t mesh_count, total_vertices, total_faces;
};
SharedStart shared_start{};
bool second_loaded = false;

void keep_shared_start() {
    shared_start = {meshes[0]->texture, mesh_count, total_vertices, total_faces};
}

void restore_shared_start() {
    meshes[0]->texture = shared_start.mesh_texture;
    mesh_count = shared_start.mesh_count;
    total_vertices = shared_start.total_vertices;
    total_faces = shared_start.total_faces;
    branch_turn[0] = 35, branch_turn[1] = -2, branch_turn[2] = -35;
    draw_count = 0;
    std::memset(&edge_set_a, 0, sizeof edge_set_a);
    std::memset(&edge_set_b, 0, sizeof edge_set_b);
    std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
    std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);
    std::memcpy(work_map_a, tunnel_map, DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t));
    std::memcpy(work_map_b, identity_map, DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t));
}

// The kit as a whole run has it before its first scene: the first module loaded, not playing.
void reenter_kit() {
    if (active_module == 1) {
        check(kit_free_module(first_module));
    } else if (second_loaded) {
        check(kit_free_module(second_module));
        second_loaded = false;
    }
    active_module = 1;
    check(kit_load_module("mirl-kob.s3m", &first_module));
}

// The show from scene `first` to its end. A whole run and --scene start there; a seek's restart
// plays each module from its own start, as a whole run does, and the platform brings the music
// to the scene's moment.
void play_from(int first, bool restart) {
    if (restart) {
        restore_shared_start();
        reenter_kit();
    }
    const SceneSlot& start = SCENE_SLOTS[first];
    const bool from_position = !restart && start.position != 0;
    if (start.module == 1) {
        check(from_position ? kit_play_module_from(first_module, start.position)
                            : kit_play_module(first_module));
        run_scenes(1, first);
        check(kit_stop_module(first_module));
    }
    active_module = 2;
    check(kit_free_module(first_module));
    check(kit_load_module("mirl-vut.s3m", &second_module));
    second_loaded = true;
    check(start.module == 2 && from_position ? kit_play_module_from(second_module, start.position)
                                             : kit_play_module(second_module));
    run_scenes(2, first);
}

uint16_t* allocate_map() {
    return static_cast<uint16_t*>(std::malloc(DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t)));
}

} // namespace

void load_startup_assets() {
    depth_map = static_cast<uint8_t*>(std::malloc(DEPTH_MAP_BYTES));
    angle_map = static_cast<uint8_t*>(std::malloc(ANGLE_MAP_BYTES));
    if (!angle_map || !depth_map) {
        std::printf("\nNot enough memory to allocate precalc tables!\n");
        program_exit(1);
    }
    // Column 319 of both maps is never computed; zero keeps it defined.
    std::memset(depth_map, 0, DEPTH_MAP_BYTES);
    std::memset(angle_map, 0, ANGLE_MAP_BYTES);
    build_tables();

    back_buffer = static_cast<uint8_t*>(std::calloc(BACK_BUFFER_BYTES, 1));
    if (!back_buffer) {
        std::printf("\nNot enough memory to allocate precalc tables!\n");
        program_exit(1);
    }

    load_glyph_table();
    set_display_mode(VIDEO_MODE_GRAPHICS);

    // Every 16-bit x entry reads 0xF8F8 = EDGE_EMPTY.
    std::memset(edge_set_a.x, 248, sizeof edge_set_a.x);
    std::memset(edge_set_b.x, 248, sizeof edge_set_b.x);

    load_mesh("duck01.asc", MESH_ENVMAP, ASC_DUCK01.start);
    load_mesh("donut.asc", MESH_ENVMAP, ASC_DONUT.start);
    load_mesh("mirl.asc", MESH_ENVMAP, ASC_MIRL.start);
    load_mesh("maasto.asc", MESH_TEXTURED, ASC_MAASTO.start);
    meshes[0]->texture = load_picture_row(MESH_TEXTURE);
    if (!meshes[0]->texture) program_exit(1);

    swirl_map = allocate_map();
    ripple_map = allocate_map();
    tunnel_map = allocate_map();
    identity_map = allocate_map();
    work_map_a = allocate_map();
    work_map_b = allocate_map();
    if (!swirl_map || !ripple_map || !tunnel_map || !identity_map || !work_map_a || !work_map_b) {
        set_display_mode(VIDEO_MODE_TEXT);
        for (;;) check_abort_key(); // only Esc leaves: the show cannot go on
    }
    build_tunnel_map(tunnel_map);
    build_identity_map(identity_map);
    build_ripple_map(ripple_map);
    build_swirl_map(swirl_map);
    std::memcpy(work_map_a, tunnel_map, DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t));
    std::memcpy(work_map_b, identity_map, DISPLACEMENT_MAP_ENTRIES * sizeof(uint16_t));
}

void check_abort_key() {
    int scan = 0, character = 0;
    if (!read_keystroke(&scan, &character)) {
        // No key source can ever answer: a wait for Esc would never end, so leave as on Esc.
        scan = SCAN_ESC;
    }
    if (scan != SCAN_ESC) return;
    abort_show();
}

// Closing the window ends the show at once, the way Esc does.
void abort_show() {
    Module* module = active_module == 1 ? first_module : second_module;
    if (module) {
        check(kit_stop_module(module));
        check(kit_free_module(module));
    }
    kit_close();
    set_display_mode(VIDEO_MODE_TEXT);
    program_exit(1);
}

int run_demo(int argument_count) {
    platform::set_window_close_handler(abort_show);
    check(kit_set_defaults());
    int device = KIT_DEVICE_NONE;
    check(kit_detect_device(&device));
    if ((device != KIT_DEVICE_SYSTEM && device != KIT_DEVICE_OFFLINE) || argument_count > 1) {
        if (kit_setup_screen() == 0) return 0;
    }

    set_display_mode(VIDEO_MODE_GRAPHICS);
    check(kit_measure_refresh(&display_sync_value));
    set_display_mode(VIDEO_MODE_TEXT);
    if (!kit_sync_enabled()) {
        std::printf("Warning! Unable to synchronize to display refresh!\n"
                    "This can lead to problems in music output and flickering.\n"
                    "This usually happens only when running under Windows 95 - please consider\n"
                    "running DOS programs in DOS instead.\n"
                    "Press Esc to quit or any other key to continue\n");
        std::fflush(stdout);
        if (read_char_no_echo() == 27) return 0;
    }

    check(kit_init());
    const SoundDevice* sd = kit_device();
    std::printf("Using %s\n%s, using port %X, IRQ %i and DMA %i\n", sd->name,
                sd->card_type_names[sd->card_type - 1], sd->port, sd->irq, sd->dma);
    std::printf("Loading music\n");
    std::fflush(stdout);
    check(kit_load_module("mirl-kob.s3m", &first_module));
    load_startup_assets();
    keep_shared_start();
    check(kit_sync_timer(display_sync_value));

    // A full run starts at the opening; --scene starts later, at that scene's module and
    // position, and the scenes after it follow as usual.
    platform::run_show(first_scene(), play_from);

    check(kit_stop_module(second_module));
    check(kit_free_module(second_module));
    kit_close();
    set_display_mode(VIDEO_MODE_TEXT);
    for (const char* line : CREDIT_LINES) std::printf("%s\n", line);
    return 0;
}
