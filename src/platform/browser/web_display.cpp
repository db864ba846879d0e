// The browser front end: video memory through the DAC into the page's canvas, the page's keys
// and viewer actions, and the frame report of a deterministic run.
#include "platform/audio/audio.h"
#include "platform/desktop/setup_screen.h"
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/sinks.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"

#include <emscripten.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The page's side (page.js): Module.zPage. A nap is an Asyncify sleep; the page also learns
// there when main has returned (or exited) at the end of one.
// clang-format off
EM_JS(void, web_nap_js, (double ms), { Module.zPage.sleep(Asyncify, ms); });
EM_JS(void, web_put_image, (const uint32_t* rgba, int width, int height), {
    Module.zPage.putImage(rgba, width, height);
});
EM_JS(double, web_refresh_hz, (), { return Module.zPage.refreshHz(); });
EM_JS(int, web_refresh_locked, (), { return Module.zPage.refreshLocked() ? 1 : 0; });
// A deterministic run's reports go through web_reports.js (Module.zReports); a frame's report
// says whether its batch is full.
EM_JS(void, web_report_line, (const char* line), { Module.zReports.line(UTF8ToString(line)); });
EM_JS(int, web_report_frame,
      (double frame, const char* scene, const uint8_t* pixels, const uint32_t* colours), {
    return Module.zReports.frame(frame, UTF8ToString(scene), pixels, colours) ? 1 : 0;
});
EM_JS(void, web_report_send, (), { Module.zReports.send(); });
EM_JS(int, web_reports_waiting, (), { return Module.zReports.waiting() ? 1 : 0; });
EM_JS(int, web_page_holds, (double frame), { return Module.zPage.holds(frame) ? 1 : 0; });
EM_JS(void, web_first_frame, (), { Module.zPage.firstFrame(); });
EM_JS(int, web_page_reduce_flashing, (), {
    return Module.zPage.reduceFlashing && Module.zPage.reduceFlashing() ? 1 : 0;
});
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
uint64_t shown_frame = 0; // the last frame copied to the display

void render_rgba() {
    if (bios_current_mode() != VIDEO_MODE_GRAPHICS) {
        rgba.fill(0xff000000u);
        return;
    }
    // The page's "Reduce flashing" switch, as it stands at each picture.
    if (bool wanted = web_page_reduce_flashing() != 0; wanted != display_filter_on())
        wanted ? display_filter_start() : display_filter_stop();
    if (display_filter_on()) {
        const uint8_t* rgb = shown_rgb(clock_now()).data();
        for (int i = 0; i < VIDEO_BYTES; ++i, rgb += 3)
            rgba[i] = 0xff000000u | uint32_t{rgb[2]} << 16 | uint32_t{rgb[1]} << 8 | rgb[0];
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
        shown_frame = frame_number;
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

// A deterministic run's frame colours as the page sums them: red | green << 8 | blue << 16, all
// black outside graphics mode.
const uint32_t* frame_colours() {
    static uint32_t colours[256];
    bool graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
    for (int i = 0; i < 256; ++i)
        colours[i] = graphics ? uint32_t{dac_to_8bit(dac[i * 3] & 63)} |
                                    uint32_t{dac_to_8bit(dac[i * 3 + 1] & 63)} << 8 |
                                    uint32_t{dac_to_8bit(dac[i * 3 + 2] & 63)} << 16
                              : 0;
    return colours;
}

// A deterministic run's frames go to the page with the trace's lines in the order they came; each
// batch's pictures are summed beside the show. After a batch the page gets a turn (and may hold
// the show there, the held frame drawn).
class FrameReportSink final : public DisplaySink {
  public:
    explicit FrameReportSink(std::string trace_path) : trace_path_(std::move(trace_path)) {}
    ~FrameReportSink() override { close_trace(); }

    void mode_changed(int) override { picture_dirty = true; }
    void dac_changed() override { picture_dirty = true; }
    void frame_copied(uint64_t frame_number) override {
        report_lines();
        shown_frame = frame_number;
        auto n = static_cast<double>(frame_number);
        bool full = web_report_frame(n, current_scene(), video_memory, frame_colours());
        picture_dirty = true;
        bool holds = web_page_holds(n);
        if (!full && !holds) return;
        if (holds) present();
        web_report_send();
        web_nap(0);
        while (web_page_holds(n)) web_nap(50'000'000);
    }
    void shutdown() override {
        report_lines();
        web_report_send();
        // The run ends once the page has every frame's sum.
        while (web_reports_waiting()) web_nap(1'000'000);
        present();
        close_trace();
    }

  private:
    void report_lines() {
        if (!trace_ && !trace_path_.empty()) trace_ = std::fopen(trace_path_.c_str(), "r");
        if (!trace_) return;
        char line[256];
        while (std::fgets(line, sizeof line, trace_)) {
            line[std::strcspn(line, "\n")] = 0;
            if (line[0] != '#') web_report_line(line);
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

// The page's chapters and scripts follow the show: its frame count and the scene on the screen.
EMSCRIPTEN_KEEPALIVE double web_frame_number() {
    return static_cast<double>(platform::shown_frame);
}

EMSCRIPTEN_KEEPALIVE const char* web_scene() {
    return platform::current_scene();
}

} // extern "C"
