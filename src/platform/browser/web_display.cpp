// The browser front end: video memory through the DAC into the page's canvas, the page's keys
// and viewer actions, and the frame report of a deterministic run.
#include "platform/audio/audio.h"
#include "platform/desktop/setup_screen.h"
#include "platform/machine/clock.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/sinks.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"

#include <emscripten.h>
#include <wasm_simd128.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The page's side (page.js): Module.zPage. A nap is an Asyncify sleep; the page also learns
// there when main has returned (or exited) at the end of one.
// clang-format off
EM_JS(void, web_nap_js, (double ms), { Module.zPage.sleep(Asyncify, ms); });
EM_JS(void, web_put_image, (const uint32_t* rgba, int width, int height), {
    Module.zPage.putImage(rgba, width, height);
});
EM_JS(double, web_refresh_hz, (), { return Module.zPage.refreshHz(); });
EM_JS(int, web_refresh_locked, (), { return Module.zPage.refreshLocked() ? 1 : 0; });
EM_JS(void, web_report_frame, (double frame, uint32_t checksum, const char* scene), {
    Module.zPage.reportFrame(frame, checksum, UTF8ToString(scene));
});
EM_JS(void, web_report_event, (const char* line), {
    Module.zPage.reportEvent(UTF8ToString(line));
});
EM_JS(int, web_page_holds, (double frame), { return Module.zPage.holds(frame) ? 1 : 0; });
EM_JS(void, web_first_frame, (), { Module.zPage.firstFrame(); });
// clang-format on

namespace platform {
namespace {

// Hands control back to the page for about this long (Asyncify unwinds the show's stack and a
// timer resumes it), in whole milliseconds: a timer wakes no sooner, and a shorter nap would only
// spin through the page's events. A nap of nothing just lets the page's events run.
void web_nap(Nanos d) {
    web_nap_js(d > 0 ? std::ceil(static_cast<double>(d) / 1e6) : 0.0);
}

// The picture as the page shows it: RGBA, one 32-bit word per pixel.
std::array<uint32_t, VIDEO_BYTES> rgba;
bool picture_dirty = true;

void render_rgba() {
    if (bios_current_mode() != VIDEO_MODE_GRAPHICS) {
        rgba.fill(0xff000000u);
        return;
    }
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
        uint32_t r = dac_to_8bit(dac[i * 3] & 63), g = dac_to_8bit(dac[i * 3 + 1] & 63),
                 b = dac_to_8bit(dac[i * 3 + 2] & 63);
        lut[i] = 0xff000000u | b << 16 | g << 8 | r;
    }
    for (int i = 0; i < VIDEO_BYTES; ++i) rgba[i] = lut[video_memory[i]];
}

// Text mode: the 80x25 text screen at 720x400, redrawn when it or the cursor's blink changes.
uint64_t shown_text_look = ~uint64_t{0};

bool present_text_screen() {
    if (bios_current_mode() != VIDEO_MODE_TEXT) return false;
    TextScreen screen = text_screen();
    bool cursor = text_cursor_visible(static_cast<int64_t>(clock_now() / 1e9 * VGA_REFRESH_HZ));
    uint64_t look = screen.version << 1 | (cursor ? 1 : 0);
    if (look == shown_text_look && !picture_dirty) return true;
    shown_text_look = look;
    picture_dirty = false;
    static std::array<uint8_t, TEXT_PIXELS> cells;
    static std::array<uint32_t, TEXT_PIXELS> pixels;
    text_screen_render(screen, cursor, cells);
    const auto& palette = text_palette();
    for (int i = 0; i < TEXT_PIXELS; ++i) {
        const uint8_t* c = &palette[cells[i] * 3];
        pixels[i] = 0xff000000u | uint32_t{dac_to_8bit(c[2] & 63)} << 16 |
                    uint32_t{dac_to_8bit(c[1] & 63)} << 8 | dac_to_8bit(c[0] & 63);
    }
    web_put_image(pixels.data(), TEXT_WIDTH, TEXT_HEIGHT);
    return true;
}

void present() {
    if (present_text_screen() || !picture_dirty) return;
    picture_dirty = false;
    render_rgba();
    web_put_image(rgba.data(), VIDEO_WIDTH, VIDEO_HEIGHT);
}

// The canvas of a window run: drawn on the page's animation frames (at most once a refresh).
class CanvasSink final : public DisplaySink {
  public:
    // What the run ends on (the credits) stays on the page.
    void shutdown() override {
        picture_dirty = true;
        present();
    }
    void mode_changed(int) override { picture_dirty = true; }
    void frame_copied(uint64_t frame_number) override {
        picture_dirty = true;
        if (frame_number == 1) web_first_frame();
    }
    void dac_changed() override { picture_dirty = true; }
};

// The page's keys reach the queue as they are typed (web_key); nothing waits here.
class PageKeys final : public KeySource {
  public:
    void pump() override {}
};
PageKeys page_keys;

// A deterministic run's frames are summed (FNV-1a over the frame as shown, 320x200 RGB888: the
// same sum on every build of the show) a batch at a time. One frame's sum is one long chain of
// multiplies; the chains of a batch of frames, side by side, keep the processor busy.
constexpr int BATCH = 16;
constexpr uint32_t FNV_BASIS = 2166136261u, FNV_PRIME = 16777619u;

struct FrameBatch {
    uint8_t pixels[BATCH][VIDEO_BYTES];
    uint32_t colours[BATCH][256]; // red | green << 8 | blue << 16; all black outside graphics
    uint64_t numbers[BATCH];
    std::string scenes[BATCH];
    std::vector<std::string> events[BATCH]; // the trace's lines written before the frame
    int count = 0;
};
FrameBatch batch;

void batch_add(uint64_t frame_number) {
    int k = batch.count++;
    std::memcpy(batch.pixels[k], video_memory, VIDEO_BYTES);
    bool graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
    for (int i = 0; i < 256; ++i)
        batch.colours[k][i] = graphics ? uint32_t{dac_to_8bit(dac[i * 3] & 63)} |
                                             uint32_t{dac_to_8bit(dac[i * 3 + 1] & 63)} << 8 |
                                             uint32_t{dac_to_8bit(dac[i * 3 + 2] & 63)} << 16
                                       : 0;
    batch.numbers[k] = frame_number;
    batch.scenes[k] = current_scene();
}

// All BATCH chains run every time; those past the batch's count are not read. A strip of
// pixels at a time, each pixel's colour in every frame of the batch is gathered into one row,
// which the chains then take four frames to a vector.
void batch_sums(uint32_t (&sums)[BATCH]) {
    constexpr int STRIP = 320;
    alignas(16) static uint32_t strip[STRIP][BATCH];
    v128_t h[BATCH / 4];
    for (v128_t& v : h) v = wasm_i32x4_splat(static_cast<int32_t>(FNV_BASIS));
    const v128_t prime = wasm_i32x4_splat(FNV_PRIME), low = wasm_i32x4_splat(255);
    for (int start = 0; start < VIDEO_BYTES; start += STRIP) {
        for (int k = 0; k < BATCH; ++k)
            for (int i = 0; i < STRIP; ++i)
                strip[i][k] = batch.colours[k][batch.pixels[k][start + i]];
        for (int i = 0; i < STRIP; ++i) {
            for (int v = 0; v < BATCH / 4; ++v) {
                v128_t c = wasm_v128_load(&strip[i][4 * v]);
                h[v] = wasm_i32x4_mul(wasm_v128_xor(h[v], wasm_v128_and(c, low)), prime);
                h[v] = wasm_i32x4_mul(wasm_v128_xor(h[v], wasm_v128_and(wasm_u32x4_shr(c, 8), low)),
                                      prime);
                h[v] = wasm_i32x4_mul(wasm_v128_xor(h[v], wasm_u32x4_shr(c, 16)), prime);
            }
        }
    }
    for (int v = 0; v < BATCH / 4; ++v) wasm_v128_store(&sums[4 * v], h[v]);
}

// A deterministic run's frames go to the page: their checksums with the trace's events in the
// order they came, a batch at a time; then the page gets a turn (and may hold the show there,
// the held frame drawn).
class FrameReportSink final : public DisplaySink {
  public:
    explicit FrameReportSink(std::string trace_path) : trace_path_(std::move(trace_path)) {}
    ~FrameReportSink() override { close_trace(); }

    void mode_changed(int) override { picture_dirty = true; }
    void dac_changed() override { picture_dirty = true; }
    void frame_copied(uint64_t frame_number) override {
        batch.events[batch.count].clear();
        read_events(batch.events[batch.count]);
        batch_add(frame_number);
        picture_dirty = true;
        auto n = static_cast<double>(frame_number);
        bool holds = web_page_holds(n);
        if (batch.count < BATCH && !holds) return;
        if (holds) present();
        report_batch();
        web_nap(0);
        while (web_page_holds(n)) web_nap(50'000'000);
    }
    void shutdown() override {
        report_batch();
        std::vector<std::string> last;
        read_events(last);
        for (const auto& line : last) web_report_event(line.c_str());
        present();
        close_trace();
    }

  private:
    void report_batch() {
        uint32_t sums[BATCH];
        batch_sums(sums);
        for (int k = 0; k < batch.count; ++k) {
            for (const auto& line : batch.events[k]) web_report_event(line.c_str());
            web_report_frame(static_cast<double>(batch.numbers[k]), sums[k],
                             batch.scenes[k].c_str());
        }
        batch.count = 0;
    }
    void read_events(std::vector<std::string>& lines) {
        if (!trace_ && !trace_path_.empty()) trace_ = std::fopen(trace_path_.c_str(), "r");
        if (!trace_) return;
        char line[256];
        while (std::fgets(line, sizeof line, trace_)) {
            line[std::strcspn(line, "\n")] = 0;
            if (line[0] != '#') lines.emplace_back(line);
        }
        std::clearerr(trace_);
    }
    void close_trace() {
        if (trace_) std::fclose(trace_);
        trace_ = nullptr;
    }

    std::string trace_path_;
    std::FILE* trace_ = nullptr;
};

// The browser's clock naps hand control back to the page; set before main runs.
const bool napper_set = [] {
    clock_set_napper(web_nap);
    return true;
}();

} // namespace

std::shared_ptr<DisplaySink> make_window_sink(const Options&) {
    keys_add_source(&page_keys);
    return std::make_shared<CanvasSink>();
}

// The page times its animation frames from the moment it loads; the measurement waits (briefly)
// until it has timed enough of them. A hidden page times none: after 2 s it does not lock.
RefreshMeasurement window_measure_refresh() {
    for (int i = 0; i < 100 && web_refresh_hz() <= 0; ++i) web_nap(20'000'000);
    return {web_refresh_hz(), web_refresh_locked() != 0};
}

// In the browser --frames sends every frame's checksum to the page instead of a folder.
std::shared_ptr<DisplaySink> make_frame_dump_sink(const Options& o) {
    return std::make_shared<FrameReportSink>(o.trace);
}

std::shared_ptr<DisplaySink> make_recorder_sink(const Options&) {
    std::fprintf(stderr, "zelkmirl: the browser cannot record a video file; use the desktop "
                         "program's --record\n");
    return nullptr;
}

// The page has no terminal for the setup screen: the detected choice stands.
const std::vector<int>& setup_mixing_rates() {
    static const std::vector<int> rates{AUDIO_RATE};
    return rates;
}
int run_setup_screen(const std::vector<SetupDevice>&, SetupChoice*) {
    return 1;
}

} // namespace platform

// What the page calls.
extern "C" {

EMSCRIPTEN_KEEPALIVE void web_key(int scan_code, int character) {
    platform::keys_push({scan_code, character});
}

EMSCRIPTEN_KEEPALIVE void web_present() {
    platform::present();
}

EMSCRIPTEN_KEEPALIVE int web_toggle_pause() {
    bool paused = !platform::clock_paused();
    platform::clock_pause(paused);
    platform::audio_pause(paused);
    return paused ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* web_overlay_text() {
    static char text[128];
    platform::SoundingRow row;
    const char* scene = platform::current_scene();
    if (platform::audio_sounding_row(&row))
        std::snprintf(text, sizeof text, "%s  order %u  pattern %u  row %u", *scene ? scene : "-",
                      row.order, row.pattern, row.row);
    else
        std::snprintf(text, sizeof text, "%s", *scene ? scene : "-");
    return text;
}

} // extern "C"
