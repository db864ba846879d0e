// The polar disc: texel indices, the written rectangle, the edge bend, whole frames, the scene.
#include "effects/polar_disc.h"

#include "assets/pcx.h"
#include "control/music_kit.h"
#include "control/music_position.h"
#include "effects/tables.h"
#include "platform/machine/clock.h"
#include "platform/machine/display.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int TEXTURE_BYTES = 65536;

// Tables, back buffer and a texture of our own in the effect slot.
class PolarDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_tables_and_back_buffer();
        texels.assign(TEXTURE_BYTES, 0);
        texture = Picture{5, 256, 256, nullptr, texels.data()};
        saved_effect = effect_picture;
        effect_picture = &texture;
    }
    void TearDown() override { // a picture the scene loaded stays in its slot, as in the show
        if (effect_picture == &texture) effect_picture = saved_effect;
    }

    // Texel value = its column (u), or = its row pair (v), for reading back the indices.
    void texture_of_columns() {
        for (int i = 0; i < TEXTURE_BYTES; ++i) texels[i] = static_cast<uint8_t>(i & 255);
    }
    void texture_of_rings() {
        for (int i = 0; i < TEXTURE_BYTES; ++i) texels[i] = static_cast<uint8_t>(i / 512);
    }

    std::vector<uint8_t> texels;
    Picture texture{};
    Picture* saved_effect = nullptr;
};

// Written as the rule reads, per pixel, with nothing carried between pixels.
struct Reference {
    static int32_t edge_limit(uint32_t t, int32_t ax, int32_t ay) {
        int32_t b = cosine256[(t / 2) % 256];
        b = b >= 0 ? b / 8 : -((-b + 7) / 8); // arithmetic shift: rounds toward minus infinity
        auto shift5 = [](int32_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); };
        auto index = [](int64_t product) {
            return static_cast<size_t>(((product % 256) + 256) % 256);
        };
        return shift5(cosine256[t % 256]) + 130 -
               (shift5(cosine256[index(int64_t{ay} * (b + 30))]) + 20) -
               (shift5(wave_sine[index(int64_t{ax} * (b + 60))]) + 35);
    }
    static void draw(uint32_t t, const uint8_t* tex, uint8_t* frame) {
        for (int y = 0; y <= 178; ++y) {
            for (int x = 100; x <= 319; ++x) {
                int ax = std::abs(240 - x), ay = std::abs(89 - y);
                int a = distance_table[ay * 160 + ax];
                if (a >= edge_limit(t, ax, ay)) continue;
                int64_t v = ((int64_t{a} - t) % 128 + 128) % 128;
                if (v == 0) v = 1;
                int64_t u =
                    ((4 * int64_t{degree_angle_table[(y + 1) * 160 + ax]} + x) % 256 + 256) % 256;
                frame[y * 320 + x] = tex[u + 512 * v];
            }
        }
    }
};

void fill_pattern(uint8_t* frame, size_t bytes, uint32_t seed) {
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = static_cast<uint8_t>(seed >> 24);
    }
}

TEST_F(PolarDisc, CentrePixelReadsColumn64) {
    texture_of_columns();
    // The angle entry of table row 90, column 0 is 84: (4 x 84 + 240) & 255.
    ASSERT_EQ(degree_angle_table[90 * 160], 84);
    for (uint32_t t : {0u, 1u, 3u, 127u, 128u, 200u, 511u, 4000000000u}) {
        std::memset(back_buffer, 7, FRAME_BYTES);
        draw_polar_disc(t);
        EXPECT_EQ(back_buffer[89 * 320 + 240], 64) << "t " << t;
    }
}

TEST_F(PolarDisc, RingRowNeverZero) {
    texture_of_rings();
    for (int i = 0; i < 256; ++i) texels[i] = 200; // row 0: must never be read
    // The centre has a = 0, so t = 0, 128, 256, ... put it on ring row 0.
    for (uint32_t t : {0u, 128u, 256u, 4294967168u}) {
        std::memset(back_buffer, 7, FRAME_BYTES);
        draw_polar_disc(t);
        EXPECT_EQ(back_buffer[89 * 320 + 240], 1) << "t " << t;
    }
    // Everywhere else a drawn pixel shows (a - t) & 127, or 1 for 0.
    for (uint32_t t = 0; t < 512; t += 7) {
        std::memset(back_buffer, 255, FRAME_BYTES);
        draw_polar_disc(t);
        for (int y = 0; y <= 178; ++y)
            for (int x = 100; x < 320; ++x) {
                uint8_t p = back_buffer[y * 320 + x];
                if (p == 255) continue;
                int a = distance_table[std::abs(89 - y) * 160 + std::abs(240 - x)];
                int v = static_cast<int>((static_cast<uint32_t>(a) - t) % 128);
                ASSERT_EQ(p, v == 0 ? 1 : v) << "t " << t << " at " << x << "," << y;
            }
    }
}

TEST_F(PolarDisc, WritesOnlyItsRectangle) {
    texture_of_rings(); // every texel read is 1..127, never the marker
    std::vector<uint8_t> before(BACK_BUFFER_BYTES);
    fill_pattern(before.data(), before.size(), 5);
    for (auto& p : before) p |= 128;
    // t and t >> 1 together repeat every 512; a few far values check the unsigned wrap.
    std::vector<uint32_t> times;
    for (uint32_t t = 0; t < 512; ++t) times.push_back(t);
    for (uint32_t t : {65535u, 65536u, 2147483647u, 2147483648u, 4294967295u}) times.push_back(t);
    for (uint32_t t : times) {
        std::memcpy(back_buffer, before.data(), before.size());
        draw_polar_disc(t);
        for (int i = 0; i < BACK_BUFFER_BYTES; ++i) {
            int x = i % 320, y = i / 320;
            if (i < FRAME_BYTES && x >= 100 && y <= 178) continue;
            ASSERT_EQ(back_buffer[i], before[i]) << "t " << t << " wrote byte " << i;
        }
        // Nearer than 51 always drawn; 99 or farther never.
        for (int y = 0; y <= 178; ++y)
            for (int x = 100; x < 320; ++x) {
                int a = distance_table[std::abs(89 - y) * 160 + std::abs(240 - x)];
                bool drawn = back_buffer[y * 320 + x] < 128;
                if (a < 51 || a >= 99) {
                    ASSERT_EQ(drawn, a < 51) << "t " << t << " at " << x << "," << y;
                }
            }
    }
}

TEST_F(PolarDisc, BendOfTheEdge) {
    // cosine256[1] = trunc(256 cos(pi / 128)) = 255, 255 >> 3 = 31;
    // cosine256[100] = trunc(256 cos(100 pi / 128)) = -197, -197 >> 3 = -25 (toward minus
    // infinity).
    EXPECT_EQ(cosine256[1], 255);
    EXPECT_EQ(cosine256[100], -197);
    EXPECT_EQ(polar_disc_bend(3), 31);
    EXPECT_EQ(polar_disc_bend(200), -25);
}

TEST_F(PolarDisc, WholeFrameMatchesTheRule) {
    fill_pattern(texels.data(), texels.size(), 99);
    std::vector<uint8_t> background(FRAME_BYTES), expected(FRAME_BYTES);
    fill_pattern(background.data(), background.size(), 1234);
    for (uint32_t t : {3u, 200u, 301u, 1000u, 3999999999u}) {
        expected = background;
        Reference::draw(t, texels.data(), expected.data());
        std::memcpy(back_buffer, background.data(), FRAME_BYTES);
        draw_polar_disc(t);
        int differing = 0;
        for (int i = 0; i < FRAME_BYTES; ++i) differing += back_buffer[i] != expected[i];
        EXPECT_EQ(differing, 0) << "t " << t;
    }
}

// --- the scene -------------------------------------------------------------------------------

// Every frame the scene shows must be its background with the disc of t = 3 x frame number.
struct FrameCheck : platform::DisplaySink {
    uint64_t frames = 0;
    uint64_t wrong_frames = 0;
    bool palette_shown = true;
    std::vector<uint32_t> positions; // music_position as last polled, at each frame
    std::vector<uint8_t> expected = std::vector<uint8_t>(FRAME_BYTES);
    void frame_copied(uint64_t) override {
        ++frames;
        positions.push_back(music_position);
        std::memcpy(expected.data(), backdrop_picture->pixels, FRAME_BYTES);
        Reference::draw(static_cast<uint32_t>(3 * frames), effect_picture->pixels, expected.data());
        if (std::memcmp(expected.data(), video_memory, FRAME_BYTES) != 0) ++wrong_frames;
        if (std::memcmp(dac, backdrop_picture->palette->rgb, 768) != 0) palette_shown = false;
    }
};

struct WorkingDirectory {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit WorkingDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~WorkingDirectory() { std::filesystem::current_path(saved); }
};

TEST_F(PolarDisc, SceneRunsTwoPositionsFromMidPattern) {
    test::reset_machine();
    WorkingDirectory cwd(ZELKMIRL_DATA_DIR);
    int device = 0;
    Module* module = nullptr;
    ASSERT_EQ(kit_set_defaults(), KIT_OK);
    ASSERT_EQ(kit_detect_device(&device), KIT_OK);
    ASSERT_EQ(kit_init(), KIT_OK);
    ASSERT_EQ(kit_load_module(ZELKMIRL_DATA_DIR "/mirl-vut.s3m", &module), KIT_OK);
    ASSERT_EQ(kit_play_module_from(module, 15), KIT_OK);
    set_display_mode(0x13);
    // Start part-way into a pattern: the scene lasts its rest and the whole next one.
    poll_music();
    const uint32_t first = music_position;
    do {
        platform::clock_sleep(100'000'000);
        poll_music();
    } while (music_row < 20 && music_position == first);
    ASSERT_EQ(music_position, first);
    const uint32_t start = music_position;

    auto check = std::make_shared<FrameCheck>();
    platform::display_add_sink(check);
    run_disc_scene();

    EXPECT_EQ(music_position, start + 2);
    EXPECT_EQ(music_row, 0u) << "the scene ends on the first poll of its end position";
    ASSERT_FALSE(check->positions.empty());
    EXPECT_EQ(check->positions.front(), start);
    EXPECT_EQ(check->positions.back(), start + 1);
    for (uint32_t p : check->positions) EXPECT_TRUE(p == start || p == start + 1) << p;
    EXPECT_EQ(check->wrong_frames, 0u) << "of " << check->frames << " frames";
    EXPECT_TRUE(check->palette_shown);
    // The last frame stays up under an all-black palette.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[i], 0) << "DAC byte " << i;

    kit_stop_module(module);
    kit_free_module(module);
    kit_close();
}

// A PCX of one colour at a data-file row: width x height, the palette marker before the end.
void put_picture(std::vector<uint8_t>& file, const DataRow& row, int width, int height,
                 uint8_t version, uint8_t colour) {
    if (file.size() < static_cast<size_t>(row.end)) file.resize(static_cast<size_t>(row.end), 0);
    uint8_t* pcx = file.data() + row.start;
    pcx[0] = 10, pcx[1] = version, pcx[2] = 1, pcx[3] = 8;
    pcx[8] = static_cast<uint8_t>((width - 1) & 255),
    pcx[9] = static_cast<uint8_t>((width - 1) >> 8);
    pcx[10] = static_cast<uint8_t>((height - 1) & 255),
    pcx[11] = static_cast<uint8_t>((height - 1) >> 8);
    pcx[65] = 1, pcx[66] = static_cast<uint8_t>(width & 255),
    pcx[67] = static_cast<uint8_t>(width >> 8);
    uint8_t* data = pcx + 128;
    for (int run = 0; run < width * height / 32; ++run) *data++ = 0xC0 | 32, *data++ = colour;
    file[static_cast<size_t>(row.end) - 769] = 12;
}

void write_file(const std::string& path, const std::vector<uint8_t>& file) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

TEST_F(PolarDisc, SceneEndsWhenAPictureIsMissing) {
    struct Case {
        const char* name;
        int background_version; // 0: no data file at all
        bool texture_present;
        const char* message;
    };
    const Case cases[] = {
        {"no-data", 0, false, ""},
        {"texture-missing", 5, false, ""}, // the file ends after the background
        {"background-without-palette", 4, true, "DISC_BACKGROUND has no palette"},
    };
    for (const Case& c : cases) {
        std::string dir = test::temp_dir(std::string("disc-") + c.name);
        if (c.background_version != 0) {
            std::vector<uint8_t> file;
            put_picture(file, DISC_BACKGROUND, 320, 200, static_cast<uint8_t>(c.background_version),
                        3);
            if (c.texture_present) put_picture(file, DISC_TEXTURE, 256, 256, 5, 9);
            write_file(dir + "/zelkmirl.dat", file);
            WorkingDirectory cwd(dir);
            static Picture* kept[std::size(cases)]; // as the show keeps its pictures
            Picture* background = kept[&c - cases] = load_picture_row(DISC_BACKGROUND);
            ASSERT_NE(background, nullptr) << c.name << ": the fixture's background must load";
            EXPECT_EQ(background->pixels[63999], 3) << c.name;
        }
        EXPECT_EXIT(
            {
                test::reset_machine();
                WorkingDirectory cwd(dir);
                run_disc_scene();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

} // namespace
