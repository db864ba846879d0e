// The greetings scene: every frame against a reference of its stage, the text layout, and the
// paths that end the show when a picture is missing.
#include "scenes/greetings.h"

#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/display.h"
#include "platform/machine/video.h"
#include "remap_reference.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Puts the process in a folder for the lifetime of the object, because load_glyph_table and the
// picture loader look for the data file in the current directory. The saved path is a member
// initialiser, so it is taken before the constructor's body changes the directory.
struct WorkingDirectory {
    fs::path saved = fs::current_path();
    explicit WorkingDirectory(const std::string& dir) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(saved); }
};

// Takes the global pointer by reference, so the first call stores its allocation there and later
// calls reuse the same block. An entry is two bytes.
uint16_t* map_or_new(uint16_t*& map) {
    if (!map) map = static_cast<uint16_t*>(std::malloc(DISPLACEMENT_MAP_ENTRIES * 2));
    return map;
}

// The maps as start-up leaves them: built, and the working pair copied from tunnel and identity.
void build_startup_maps() {
    test::ensure_tables_and_back_buffer();
    build_tunnel_map(map_or_new(tunnel_map));
    build_identity_map(map_or_new(identity_map));
    build_ripple_map(map_or_new(ripple_map));
    build_swirl_map(map_or_new(swirl_map));
    // The working pair are separate buffers, so a ripple applied to them leaves the tunnel and
    // identity maps intact. Both sources must be built before these copies.
    std::memcpy(map_or_new(work_map_a), tunnel_map, DISPLACEMENT_MAP_ENTRIES * 2);
    std::memcpy(map_or_new(work_map_b), identity_map, DISPLACEMENT_MAP_ENTRIES * 2);
}

using Map = std::vector<uint16_t>;

// A snapshot by value: the expected maps stay as they are even when the scene changes the global
// ones.
Map copy_of(const uint16_t* map) {
    return Map(map, map + DISPLACEMENT_MAP_ENTRIES);
}

// The map is passed by value, so the caller's copy is untouched. Each pass works on the result of
// the one before; the last stage needs three passes over the ripple map.
Map rippled(Map map, int times) {
    for (int i = 0; i < times; ++i) test::reference_ripple(map.data());
    return map;
}

// Each stage as it is drawn: its picture, renderer and maps.
struct StageLook {
    // True for the greetings picture, false for the remap picture.
    bool greetings_picture;
    bool composed;
    Map first, second;
};

// The index in this list is the stage number, and FrameCheck counts on ten entries. The snapshots
// must be taken while the global maps still have their start-up contents, before the scene runs.
std::vector<StageLook> stage_looks() {
    const Map tunnel = copy_of(tunnel_map), ripple = copy_of(ripple_map),
              swirl = copy_of(swirl_map), identity = copy_of(identity_map);
    return {
        {false, false, tunnel, identity},
        {false, true, tunnel, ripple},
        {false, false, rippled(tunnel, 1), ripple},
        {false, true, rippled(tunnel, 1), ripple},
        {true, false, ripple, identity},
        {true, true, ripple, tunnel},
        {true, true, rippled(ripple, 1), ripple},
        {true, true, swirl, ripple},
        {true, false, rippled(tunnel, 1), tunnel},
        {true, true, tunnel, rippled(ripple, 3)},
    };
}

// Checks every frame shown: the stage it belongs to (the same as the last frame's, or the
// next), its picture warped in the band of the row last polled, its text and its palette.
struct FrameCheck : platform::DisplaySink {
    // Filled when the object is constructed, so build_startup_maps has to run first.
    std::vector<StageLook> looks = stage_looks();
    Palette first_palette{};
    const Picture* remap = nullptr;
    const Picture* greetings = nullptr;
    uint64_t frames = 0;
    // Only moves forward, by at most one stage for each frame.
    uint32_t stage = 0;
    uint64_t wrong_frames = 0;
    uint64_t wrong_palettes = 0;
    std::vector<uint64_t> frames_per_stage = std::vector<uint64_t>(10, 0);
    std::vector<uint32_t> bands_seen;
    std::vector<uint8_t> expected = std::vector<uint8_t>(FRAME_BYTES);

    // Builds the expected frame in three layers: the plain picture, the warped rows from band up
    // to 200 - band, then the stage's text. Text comes last so that it is not warped, and rows
    // outside the band keep the plain picture.
    void draw(uint32_t s, uint32_t offset, int32_t band) {
        const StageLook& look = looks[s];
        const Picture* picture = look.greetings_picture ? greetings : remap;
        std::memcpy(expected.data(), picture->pixels, FRAME_BYTES);
        test::reference_band(look.composed, offset, look.first.data(), look.second.data(), band,
                             200 - band, picture->pixels, expected.data());
        for (const GreetingText& line : greeting_texts)
            if (line.stage == s) draw_text(line.text, line.x, line.y, TEXT_AT, expected.data());
    }
    void frame_copied(uint64_t) override {
        ++frames;
        // 63035 is 64000 - 965, so the offset steps back 965 pixels a frame, three rows and five
        // columns, and wraps within the picture. Frame 1 has 63035, frame 2 has 62070. The counter
        // is raised before this, so the first frame does not use 0.
        const uint32_t offset = static_cast<uint32_t>(frames * 63035 % 64000);
        // A triangle over the 64 rows of a pattern: row 0 gives 0, rows 31 and 32 both give 93,
        // row 63 gives 0 again.
        const int32_t band =
            static_cast<int32_t>(music_row < 32 ? 3 * music_row : 3 * (63 - music_row));
        bands_seen.push_back(static_cast<uint32_t>(band));
        bool match = false;
        // Tries the current stage first, then its successor; at stage 9 the limit of 10 leaves
        // only the stage itself. A scene that skipped a stage would match neither, and its frames
        // would count as wrong.
        for (uint32_t s = stage; s < std::min<uint32_t>(stage + 2, 10) && !match; ++s) {
            draw(s, offset, band);
            if (std::memcmp(expected.data(), video_memory, FRAME_BYTES) == 0) {
                stage = s;
                match = true;
            }
        }
        if (!match) {
            // Without a match the stage is unknown, so there is no palette to compare with.
            ++wrong_frames;
            return;
        }
        ++frames_per_stage[stage];
        // Stages 0 to 3 show the remap picture and use the mixed palette; from stage 4 on the
        // greetings picture brings its own.
        const Palette* palette = stage < 4 ? &first_palette : greetings->palette;
        if (std::memcmp(dac, palette->rgb, 768) != 0) ++wrong_palettes;
    }
};

TEST(Greetings, EveryFrameIsItsStageWarpedWithItsText) {
    test::reset_machine();
    build_startup_maps();
    WorkingDirectory cwd(ZELKMIRL_DATA_DIR);
    load_glyph_table();
    // Shared with the display, so the counts can still be read here after the scene has returned.
    auto check = std::make_shared<FrameCheck>();
    static Picture* remap = load_picture_row(REMAP_PIC); // kept, as the show keeps its pictures
    static Picture* greetings = load_picture_row(GREETINGS_PIC);
    static Picture* glyphs = load_picture_row(GLYPH_PIC);
    ASSERT_TRUE(remap && greetings && glyphs && remap->palette && glyphs->palette);
    check->remap = remap;
    check->greetings = greetings;
    // Three bytes a colour: the first 16 colours (48 bytes) come from the glyph picture, the other
    // 240 (720 bytes) from the remap picture.
    std::memcpy(check->first_palette.rgb, glyphs->palette->rgb, 48);
    std::memcpy(check->first_palette.rgb + 48, remap->palette->rgb + 48, 720);

    int device = 0;
    Module* module = nullptr;
    ASSERT_EQ(kit_set_defaults(), KIT_OK);
    ASSERT_EQ(kit_detect_device(&device), KIT_OK);
    ASSERT_EQ(kit_init(), KIT_OK);
    ASSERT_EQ(kit_load_module(ZELKMIRL_DATA_DIR "/mirl-vut.s3m", &module), KIT_OK);
    // Starting at position 17 makes the end at 27 prove ten position changes, one for each stage.
    ASSERT_EQ(kit_play_module_from(module, 17), KIT_OK);
    set_display_mode(0x13);
    platform::display_add_sink(check);
    run_greetings_scene();

    EXPECT_EQ(music_position, 27u) << "ten position changes";
    EXPECT_EQ(check->wrong_frames, 0u) << "of " << check->frames << " frames";
    EXPECT_EQ(check->wrong_palettes, 0u);
    for (uint32_t s = 0; s < 10; ++s) EXPECT_GT(check->frames_per_stage[s], 0u) << "stage " << s;
    // The band opens and closes with every pattern: 0 (whole screen) and 93 (rows 93..106).
    EXPECT_NE(std::find(check->bands_seen.begin(), check->bands_seen.end(), 0u),
              check->bands_seen.end());
    EXPECT_NE(std::find(check->bands_seen.begin(), check->bands_seen.end(), 93u),
              check->bands_seen.end());
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[i], 0) << "the fade leaves the DAC black";
    EXPECT_EQ(remap_source, backdrop_picture->pixels);
    // Guards against a run that passes the frame checks because hardly any frames were shown.
    EXPECT_GT(check->frames, 4000u);

    kit_stop_module(module);
    kit_free_module(module);
    kit_close();
}

TEST(Greetings, LinesHaveTheLayoutsLengthsAndPlacesAndFitTheScreen) {
    // Character counts and top-left corners the layout was made for, by stage; headings and
    // closing line as given.
    struct Line {
        size_t length;
        int32_t x, y;
    };
    const std::vector<std::pair<uint32_t, std::vector<Line>>> layout = {
        {0, {{13, 10, 10}, {9, 50, 170}, {11, 180, 120}, {9, 230, 60}, {10, 150, 150}}},
        {2, {{6, 180, 70}, {3, 90, 150}, {6, 130, 110}, {6, 20, 60}, {9, 210, 140}}},
        {4, {{3, 30, 90}, {8, 230, 60}, {25, 40, 160}}},
        {6,
         {{22, 10, 10},
          {12, 20, 60},
          {5, 210, 50},
          {9, 180, 120},
          {4, 130, 90},
          {6, 90, 140},
          {27, 30, 175}}},
        {8,
         {{18, 10, 10},
          {7, 150, 140},
          {10, 30, 80},
          {4, 100, 100},
          {6, 140, 170},
          {5, 250, 90},
          {8, 30, 120}}},
    };
    // Runs on across the stages, so greeting_texts must be sorted by stage, in the order of the
    // layout.
    size_t n = 0;
    for (const auto& [stage, lines] : layout)
        for (const Line& line : lines) {
            // An assertion, not an expectation: it ends the test before the next line would index
            // past the table.
            ASSERT_LT(n, static_cast<size_t>(GREETING_TEXT_COUNT));
            const GreetingText& text = greeting_texts[n];
            EXPECT_EQ(text.stage, stage) << text.text;
            EXPECT_EQ(std::strlen(text.text), line.length) << text.text;
            EXPECT_EQ(text.x, line.x) << text.text;
            EXPECT_EQ(text.y, line.y) << text.text;
            ++n;
        }
    // Catches texts left over after the layout's last line.
    EXPECT_EQ(n, static_cast<size_t>(GREETING_TEXT_COUNT));
    EXPECT_STREQ(greeting_texts[0].text, "Greetings to:");
    EXPECT_STREQ(greeting_texts[12].text, "All others who know us...");
    EXPECT_STREQ(greeting_texts[13].text, "Personal greetings to:");
    EXPECT_STREQ(greeting_texts[20].text, "Special thanks to:");

    // With the shipped font every line ends before column 319 and above row 200.
    WorkingDirectory cwd(ZELKMIRL_DATA_DIR);
    load_glyph_table();
    for (const GreetingText& line : greeting_texts) {
        int32_t width = 0, height = 0;
        for (const char* c = line.text; *c; ++c) {
            // The cast keeps codes above 127 from becoming negative indices. Codes without a glyph
            // have an all-zero rectangle and add no width.
            const Glyph& g = glyph_table[static_cast<uint8_t>(*c)];
            width += std::max(0, g.right - g.left);
            height = std::max(height, g.bottom - g.top);
        }
        // A sum of 319 puts the last pixel in column 318, the last one draw_text fills before it
        // cuts a glyph's row: at x 230 a line may be 89 wide.
        EXPECT_LE(line.x + width, 319) << line.text;
        EXPECT_LE(line.y + height, 200) << line.text;
    }
}

// --- the pictures missing ------------------------------------------------------------------

std::string content_copy(const std::string& name) {
    std::string dir = test::temp_dir(name);
    for (const char* f : {"zelkmirl.dat", "mirl-kob.s3m", "mirl-vut.s3m"})
        fs::copy_file(std::string(ZELKMIRL_DATA_DIR) + "/" + f, dir + "/" + f);
    return dir;
}

void poke(const std::string& file, int32_t at, char value) {
    // Opening for input as well as output keeps the file's contents; output alone would empty it.
    // The stream closes on return, so the byte is written before the program starts.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.put(value);
}

// The time of the event's last line in the trace; -1 when there is none.
double event_time(const std::string& trace, const std::string& event) {
    double time = -1;
    for (const auto& line : test::read_trace(trace))
        if (line.event == event) time = line.time;
    return time;
}

TEST(Greetings, AMissingPictureEndsTheShowAfterAKey) {
    struct Case {
        const char* name;
        DataRow row;
        int32_t byte; // offset in the row
        char value;   // 0 at byte 0: no PCX; 4 at byte 1: no palette
        const char* loader_says;
        const char* err;
        const char* keys; // "" for none: no key can come, so it ends as on Esc
        double not_before;
    };
    // The first three cases spoil the PCX marker of one picture each, which the loader reports on
    // standard output. The last changes only the version byte: the picture loads, and the missing
    // palette is reported on standard error.
    const Case cases[] = {
        {"remap", REMAP_PIC, 0, 0, "Not a PCX file!", "", "", 0},
        {"greetings", GREETINGS_PIC, 0, 0, "Not a PCX file!", "", "3:esc", 3},
        {"glyphs", GLYPH_PIC, 0, 0, "Not a PCX file!", "", "4:a", 4},
        {"no-palette", GREETINGS_PIC, 1, 4, "",
         "zelkmirl.dat: GREETINGS_PIC has no palette (needs PCX version 5)\n", "2:space", 2},
    };
    for (const Case& c : cases) {
        std::string dir = content_copy(std::string("greetings-") + c.name);
        poke(dir + "/zelkmirl.dat", c.row.start + c.byte, c.value);
        std::vector<std::string> args = {"--headless", "--scene", "greetings", "--trace",
                                         dir + "/trace.txt"};
        if (*c.keys) args.insert(args.end(), {"--keys", c.keys});
        auto r = test::run_program(args, dir);
        EXPECT_EQ(r.status, 1) << c.name;
        // Only the end of the output is compared, since the program may print other text before
        // it.
        const std::string said =
            std::string(c.loader_says) + "Not enough memory / picture not found\n";
        // Keeps the subtraction below from wrapping round when the output is shorter than the
        // message.
        ASSERT_GE(r.out.size(), said.size()) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - said.size()), said) << c.name;
        // The file read is named last, whatever key ended the wait.
        EXPECT_EQ(r.err, std::string(c.err) + "zelkmirl: the show's data came from " + dir +
                             "/zelkmirl.dat\n")
            << c.name;
        // The abort path: the second module stopped and freed once the key came.
        double stop = event_time(dir + "/trace.txt", "module_stop");
        // The stop must fall within one second of the key: for a key at 3 the time has to be at
        // least 3 and below 4, so the program neither ends early nor waits on.
        EXPECT_GE(stop, c.not_before) << c.name;
        EXPECT_LT(stop, c.not_before + 1) << c.name;
        EXPECT_GE(event_time(dir + "/trace.txt", "module_free"), c.not_before)
            << c.name; // the second
        EXPECT_LT(event_time(dir + "/trace.txt", "scene_end"), 0) << c.name << ": no scene ended";
    }
}

} // namespace
