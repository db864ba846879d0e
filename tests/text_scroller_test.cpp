// Text scroller: its length in frames, a whole frame against a per-pixel reference, failures.
#include "assets/data_file.h"
#include "assets/glyph_text.h"
#include "assets/pcx.h"
#include "datafile/pcx_writer.h"
#include "effects/remap.h"
#include "effects/tables.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/video.h"
#include "scenes/scenes.h"
#include "scenes/text_scroller.h"
#include "screen/screen.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

const std::string DATA_PATH = std::string(ZELKMIRL_DATA_DIR) + "/" + DATA_FILE_NAME;

using test::InFolder;

// The built data file up to the scroll text, then `text`; `patch` may change it first.
std::string scroller_folder(const std::string& name, const std::string& text,
                            void (*patch)(std::string&) = nullptr) {
    std::ifstream in(DATA_PATH, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(SCROLL_TEXT.start);
    if (patch) patch(bytes);
    bytes += text;
    std::string dir = test::temp_dir(name);
    std::ofstream(dir + "/" + DATA_FILE_NAME, std::ios::binary) << bytes;
    return dir;
}

// Every frame the scene copies to the display.
struct FrameLog : platform::DisplaySink {
    std::vector<Frame> frames;
    void frame_copied(uint64_t) override {
        frames.emplace_back(video_memory, video_memory + 64000);
    }
};

std::vector<Frame> run_scene_in(const std::string& dir) {
    test::reset_machine();
    test::ensure_tables_and_back_buffer();
    std::memset(glyph_table, 0, sizeof glyph_table);
    InFolder folder(dir);
    load_glyph_table();
    set_display_mode(0x13);
    auto log = std::make_shared<FrameLog>();
    platform::display_add_sink(log);
    run_text_scroller_scene();
    std::memset(glyph_table, 0, sizeof glyph_table);
    return log->frames;
}

TEST(TextScroller, RunsALineEvery24FramesAndEnds96FramesAfterTheText) {
    // n lines: 24 (n + 1) - 1 + 96 frames; a last line without its line end counts as a line.
    const struct {
        const char* text;
        size_t frames;
    } cases[] = {{"", 119}, {"One\nTwo\n", 24 * 3 - 1 + 96}, {"One\nTwo", 24 * 3 - 1 + 96}};
    for (const auto& c : cases)
        EXPECT_EQ(run_scene_in(scroller_folder("scroller-count", c.text)).size(), c.frames)
            << c.text;
}

// A refraction picture that reaches out of the frame: values 16..20 on row 0 and values of
// 21 and more on the bottom rows, the rest a mix of every value in runs of 20.
void patch_refraction(std::string& bytes) {
    content::Image im(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            im.at(x, y) = static_cast<uint8_t>(y == 0     ? 16 + x / 16 % 5
                                               : y >= 190 ? 255
                                                          : (x / 20 * 37 + y / 10 * 11) % 256);
    std::vector<uint8_t> pcx = content::pcx_file(im, SCROLLER_PIC.end - SCROLLER_PIC.start);
    std::memcpy(bytes.data() + SCROLLER_PIC.start, pcx.data(), pcx.size());
}

// The frame as the rules read, one pixel at a time: the warp of the source through the two
// maps, the refraction in place (a source outside the frame keeps the pixel), then the text.
Frame reference_frame(uint32_t offset, const uint8_t* source, const uint8_t* refraction,
                      const uint8_t* layer) {
    std::vector<uint16_t> a(64000), b(64000);
    build_tunnel_map(a.data());
    build_ripple_map(b.data());
    Frame f(64000);
    for (int i = 0; i < 64000; ++i) f[i] = source[b[(a[i] + offset) % 64000] % 64000];
    for (int i = 0; i < 64000; ++i) {
        int v = refraction[i], k = v >> 4;
        int from = v > 20 ? i + 319 * k : i - 319 * k;
        if (from >= 0 && from < 64000) f[i] = f[from];
    }
    for (int i = 0; i < 64000; ++i)
        if (layer[i]) f[i] = layer[i];
    return f;
}

TEST(TextScroller, AFrameIsTheWarpRefractedWithTheTextOnTop) {
    std::string dir = scroller_folder("scroller-frame", "Hello\n", patch_refraction);
    std::vector<Frame> frames = run_scene_in(dir);
    ASSERT_EQ(frames.size(), 24u * 2 - 1 + 96);
    InFolder folder(dir);
    Picture* source = load_picture_row(REMAP_PIC);
    Picture* refraction = load_picture_row(SCROLLER_PIC);
    Frame empty(64000, 0);
    // Frame 1: no text yet; the offset has moved once by 63,035.
    EXPECT_TRUE(frames[0] ==
                reference_frame(63035, source->pixels, refraction->pixels, empty.data()));
    // Frame 24 shows the top row of the line on row 199, drawn centred with the show's font.
    std::memset(glyph_table, 0, sizeof glyph_table);
    load_glyph_table();
    Picture* glyphs = load_picture_row(GLYPH_PIC);
    Frame layer(TEXT_LAYER_BYTES, 0);
    uint8_t* saved_layer = text_layer;
    Picture* saved_glyphs = glyph_picture;
    text_layer = layer.data();
    glyph_picture = glyphs;
    draw_text("Hello\n", 1, 199, TEXT_LAYER, nullptr);
    text_layer = saved_layer;
    glyph_picture = saved_glyphs;
    std::memset(glyph_table, 0, sizeof glyph_table);
    EXPECT_TRUE(std::any_of(layer.begin() + 199 * 320, layer.begin() + 64000,
                            [](uint8_t p) { return p != 0; }));
    EXPECT_TRUE(frames[23] == reference_frame(63035u * 24 % 64000, source->pixels,
                                              refraction->pixels, layer.data()));
}

// The scroll moves rows 1..226 up and leaves row 226 as it was: ink there is copied upwards
// every frame, a column that reaches the screen's bottom row 27 frames later.
TEST(TextScroller, TheLayersLastRowIsNeverCleared) {
    test::ensure_tables_and_back_buffer();
    Frame layer(TEXT_LAYER_BYTES, 0), black(64000, 0);
    std::vector<uint16_t> zero_map(64000, 0);
    layer[226 * 320 + 7] = 9;
    uint8_t* saved_layer = text_layer;
    const uint8_t* saved_source = remap_source;
    text_layer = layer.data();
    remap_source = black.data();
    for (int frame = 1; frame <= 27; ++frame) {
        compose_scroller_frame(black.data(), black.data(), 0, zero_map.data(), zero_map.data());
        for (int row = 190; row < 227; ++row)
            ASSERT_EQ(layer[row * 320 + 7], row >= 226 - frame ? 9 : 0)
                << "frame " << frame << " row " << row;
        EXPECT_EQ(back_buffer[199 * 320 + 7], frame == 27 ? 9 : 0) << "frame " << frame;
    }
    text_layer = saved_layer;
    remap_source = saved_source;
}

// One failure case: the folder, the key pressed when the scene waits, and what it prints.
struct Failure {
    std::string dir;
    int scan_code;
    std::string output;
};

void expect_failure(const Failure& c) {
    EXPECT_EXIT(
        {
            ::dup2(2, 1); // the scene's messages go to standard output
            test::reset_machine();
            test::ensure_tables_and_back_buffer();
            if (c.scan_code) platform::keys_push({c.scan_code, c.scan_code == 1 ? 27 : ' '});
            InFolder folder(c.dir);
            if (std::filesystem::exists(DATA_FILE_NAME)) load_glyph_table();
            set_display_mode(0x13);
            run_text_scroller_scene();
            std::exit(0);
        },
        testing::ExitedWithCode(1), c.output.c_str())
        << c.dir;
}

TEST(TextScrollerDeathTest, EveryFailureEndsTheShowWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = "Not enough memory / picture not found\n$";
    const Failure cases[] = {
        // No data file: the loader's message, then the scene's in text mode; no key source
        // answers as Esc would.
        {test::temp_dir("scroller-none"), 0,
         "Cannot open input file zelkmirl.dat.\nNot enough memory / picture not found\n$"},
        // Esc, or any other key, ends the show.
        {scroller_folder("scroller-glyph-v4", "",
                         [](std::string& b) { b[GLYPH_PIC.start + 1] = 4; }),
         1, "GLYPH_PIC has no palette \\(needs PCX version 5\\).*" + missing},
        {scroller_folder("scroller-remap-bad", "", [](std::string& b) { b[REMAP_PIC.start] = 0; }),
         57, "Not a PCX file!.*" + missing},
        {scroller_folder("scroller-long", "Too long a line for the screen, by far, by far!!\n"), 0,
         "\nLine too long!\nFUCK YOU!\n$"},
    };
    for (const Failure& c : cases) expect_failure(c);
}

} // namespace
