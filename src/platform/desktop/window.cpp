// The window presenter: video memory through the DAC in an SDL2 window, and the viewer keys.
#include "platform/audio/audio.h"
#include "platform/desktop/window_font.h"
#include "platform/desktop/window_view.h"
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/keys.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"
#include "platform/recording/png_writer.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using steady = std::chrono::steady_clock;

// Steady time, not the show's clock, so pacing, title notes and the fps count go on while the show
// is paused.
double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// Call this right after the SDL call that failed, since a later SDL call may replace the error
// text. The exception ends the presenter's construction and is caught in make_window_sink.
[[noreturn]] void sdl_fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// A variable that is present but empty counts as not set.
bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// SDL's video subsystem, up for as long as the window lives. Without a display SDL would fall
// back to a driver that shows nothing (offscreen, dummy) and the show would play unseen: SDL
// tries only the displays the environment names, unless SDL_VIDEODRIVER asks for a driver.
class SdlVideo {
  public:
    SdlVideo() {
        if (!set("SDL_VIDEODRIVER")) {
            // The list is tried in order: with both variables set it reads "x11,wayland", with
            // WAYLAND_DISPLAY alone just "wayland".
            std::string drivers = set("DISPLAY") ? "x11" : "";
            if (set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
            if (drivers.empty())
                throw std::runtime_error("cannot open a window: neither DISPLAY nor "
                                         "WAYLAND_DISPLAY is set");
            // The hint has to be in place before SDL_InitSubSystem, which is where SDL picks its
            // driver.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        }
        // If this throws, the destructor does not run, so a failed init is not matched by a quit.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) sdl_fail("cannot open a window");
    }
    ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

// Carries SDL's destroy function in the type, so a handle stays as small as a bare pointer.
// unique_ptr does not call it on null.
template <typename T, void (*Destroy)(T*)> struct SdlDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

constexpr uint32_t FPS_SAMPLE_MS = 500;
constexpr double TITLE_NOTE_SECONDS = 3.0;
// The shortest time between two unforced looks at the event queue, in seconds.
constexpr double EVENT_PUMP_SECONDS = 0.004;
// Paces presents when no rate was measured and the display reports none.
constexpr double FALLBACK_REFRESH_HZ = 60.0;
const char* const TITLE = "zelkmirl";

// A positive scale is taken as it is, even if the window is larger than the desktop. Otherwise the
// largest of 4, 3, 2, 1 that fits is used: with 1366x728 usable, 4 needs 960 rows and 3 needs 720,
// so the result is 3. If SDL cannot tell the bounds, it stays 4.
int default_scale(int scale) {
    if (scale > 0) return scale;
    int s = 4; // 1280x960, made smaller only when the desktop cannot hold it
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (s > 1 && (240 * s > usable.h || 320 * s > usable.w)) --s;
    return s;
}

// Owns the window and decides when to draw. Changes set dirty_, maybe_present() weighs that flag
// against the time since the last present, and present() draws and clears it. Events come in
// through pump(), which may set dirty_ again.
class Presenter {
  public:
    explicit Presenter(const Options& o) : fullscreen_(o.fullscreen) {
        // Set before the renderer is created, because SDL reads it there. It also asks for vsync
        // in the second attempt below, which passes no flags.
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
        int s = default_scale(o.scale);
        window_.reset(SDL_CreateWindow(
            TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * s, 240 * s,
            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
        if (!window_) sdl_fail("cannot open a window");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1,
                                           SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        // Without an accelerated renderer, any renderer SDL can offer will do; the run fails only
        // if that one cannot be made either.
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        if (!renderer_) sdl_fail("cannot draw in the window");
        frame_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, VIDEO_WIDTH, VIDEO_HEIGHT));
        if (!frame_) sdl_fail("cannot draw in the window");
        SDL_SetTextureScaleMode(frame_.get(), SDL_ScaleModeNearest);
        text_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, TEXT_WIDTH, TEXT_HEIGHT));
        if (!text_) sdl_fail("cannot draw in the window");
        SDL_SetTextureScaleMode(text_.get(), SDL_ScaleModeNearest);
        reported_hz_ = reported_refresh();
        // One second back, longer than a refresh period of any usual display, so the first present
        // and the first pump need not wait.
        last_present_ = steady::now() - std::chrono::seconds(1);
        last_pump_ = last_present_;
        fps_since_ = steady::now();
    }

    // The show entered mode 13h: the window appears and stays until the end.
    void show() {
        // Later mode changes come here again; the window is shown and made fullscreen just once.
        if (shown_) return;
        shown_ = true;
        SDL_ShowWindow(window_.get());
        if (fullscreen_) set_fullscreen(true);
        dirty_ = true;
    }

    // Cheap and free of SDL calls, so it can run even where presenting is held back; the flag
    // waits for the next maybe_present().
    void mark_dirty() { dirty_ = true; }
    void count_frame() { ++fps_frames_; }

    // Presents if something changed and the pacing allows; `new_frame` is a frame copy.
    void maybe_present(bool new_frame) {
        // Before show() nothing is presented, but dirty_ keeps its value. After that, the tests
        // below look for a reason to draw: a change already marked, the overlay, new text or
        // cursor state, a filter still working, or altered display memory. The overlay counts as a
        // change at each call, since its time and fps move on.
        if (!shown_) return;
        double since = seconds_since(last_present_);
        double period = 1.0 / refresh_hz();
        if (!(dirty_ || overlay_) && bios_current_mode() == VIDEO_MODE_TEXT) {
            if (text_look() == presented_text_) return; // nothing written, the cursor as it was
            dirty_ = true;
        }
        if (display_filter_on() && shown_rgb_changed_pixels() > 0) dirty_ = true; // still held
        if (!(dirty_ || overlay_)) {
            // Display memory written in place (the slideshow's sprites) announces nothing:
            // look for it once a refresh. A frame copy is shown at its tick, not before.
            if (since < period || seconds_since(last_look_) < period || video_frame_waiting())
                return;
            // Noted even when the comparison finds nothing, so the whole of display memory is
            // compared at most once a refresh and not on each idle call.
            last_look_ = steady::now();
            if (std::memcmp(video_memory, presented_.data(), VIDEO_BYTES) == 0) return;
            dirty_ = true;
        }
        // A vsync'd present blocks until the next refresh: palette changes and overlay updates
        // wait until one is close, so waits and fades are not stretched.
        double gate = std::max(0.5 * period, period - 0.002);
        // A frame copy may go out earlier, 8.3 ms after the last present at 60 Hz, when the show
        // runs on a frame clock.
        if (new_frame && clock_frame_rate() > 0) gate = 0.5 * period;
        // Too early is not lost: dirty_ stays set, and a later call, from idle for example,
        // presents the change.
        if (since >= gate) present();
    }

    // Draws without asking for a reason or for the pacing; callers that care go through
    // maybe_present(). The time is taken after SDL_RenderPresent, so with vsync it marks the
    // refresh and not the start of the wait.
    void present() {
        draw();
        SDL_RenderPresent(renderer_.get());
        last_present_ = steady::now();
        dirty_ = false;
        ++presents_;
    }

    // Window events every few milliseconds: idle is called far more often than that.
    void pump(bool force = false) {
        // `force` skips the time limit, for callers that need the events that have arrived up to
        // now.
        if (!force && seconds_since(last_pump_) < EVENT_PUMP_SECONDS) return;
        last_pump_ = steady::now();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        // The note expires here, not on a timer, so it leaves the title at the first pump after
        // three seconds.
        if (note_shown_ && seconds_since(note_time_) > TITLE_NOTE_SECONDS) {
            note_shown_ = false;
            update_title();
        }
    }

    bool fullscreen_and_size(bool* fullscreen, int* w, int* h) const {
        // SDL_WINDOW_FULLSCREEN_DESKTOP is more than one bit and shares one with plain fullscreen,
        // so the whole mask is compared. The size is in window units, which on a high-DPI display
        // can be fewer than the pixels read_pixels() returns.
        uint32_t flags = SDL_GetWindowFlags(window_.get());
        *fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_GetWindowSize(window_.get(), w, h);
        return true;
    }

    bool read_pixels(std::vector<uint8_t>* rgb, int* w, int* h) {
        // Drawn afresh because the back buffer's contents are not defined after a present. Nothing
        // is presented here and dirty_ stays as it was, so a change that was due for the screen is
        // still due.
        draw();
        if (SDL_GetRendererOutputSize(renderer_.get(), w, h) != 0) return false;
        // Three bytes a pixel with no padding between rows, which is the pitch handed to SDL
        // below.
        rgb->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 3, 0);
        return SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(),
                                    *w * 3) == 0;
    }

    // The run ended on the text screen: it stays up until a key, a click or the window's close.
    void hold() {
        // A window that was never shown has nobody to close it, so the run does not wait.
        if (!shown_) return;
        holding_ = true;
        dirty_ = true;
        // The loop does not pump by itself: events arrive through the key test, which reaches the
        // window by way of WindowKeys. Calling maybe_present() each round keeps the cursor
        // blinking and repaints the window when it is uncovered.
        while (!hold_ended_ && !key_waiting()) {
            maybe_present(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        holding_ = false;
    }

    uint64_t presents() const { return presents_; }
    uint64_t redraw_events() const { return redraw_events_; }

    // Times real presents to find out whether they follow the display. A locked rate is kept for
    // the pacing; otherwise the result is the reported rate, or the timed one if the display
    // reports none.
    RefreshMeasurement measure() {
        constexpr int PRESENTS = 40, SETTLE = 5;
        constexpr double LIMIT_SECONDS = 2.0;
        auto start = steady::now();
        steady::time_point first{};
        int timed = 0;
        // The first six presents let the queue settle, and timing starts when the sixth returns.
        // The 34 after it are counted, so 34 in 0.567 s give 60 Hz. A slow display stops at two
        // seconds, with `timed` holding however many were done.
        for (int i = 0; i < PRESENTS && seconds_since(start) < LIMIT_SECONDS; ++i) {
            pump(true);
            present();
            if (i == SETTLE) first = steady::now();
            if (i > SETTLE) ++timed;
        }
        double elapsed = timed > 0 ? seconds_since(first) : 0;
        double timed_hz = elapsed > 0 ? timed / elapsed : 0;
        reported_hz_ = reported_refresh();
        // Within five percent counts as locked: for a reported 60 Hz that is 57 to 63, so 59.94 is
        // locked and returned as measured. Presents that do not block might time at 900, which
        // gives 60 and not locked.
        bool locked = reported_hz_ > 0 && timed_hz > 0 &&
                      std::fabs(timed_hz - reported_hz_) <= 0.05 * reported_hz_;
        if (locked) measured_hz_ = timed_hz;
        return {locked ? timed_hz : (reported_hz_ > 0 ? reported_hz_ : timed_hz), locked};
    }

  private:
    // Zero stands for unknown, whether the display cannot be found or SDL has no rate for it.
    double reported_refresh() const {
        int index = SDL_GetWindowDisplayIndex(window_.get());
        SDL_DisplayMode mode;
        if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
        return mode.refresh_rate;
    }

    // A measured rate goes before the reported one, which SDL gives as a whole number.
    double refresh_hz() const {
        if (measured_hz_ > 0) return measured_hz_;
        return reported_hz_ > 0 ? reported_hz_ : FALLBACK_REFRESH_HZ;
    }

    static bool redraw_needed(uint8_t window_event) {
        switch (window_event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        default:
            return false;
        }
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            close();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (holding_) hold_ended_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) close();
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                // The window is on another display, so the rate measured on the old one no longer
                // holds and pacing falls back to the reported one.
                reported_hz_ = reported_refresh();
                measured_hz_ = 0;
            }
            // Only what changes the view needs a present; focus and pointer moves do not.
            if (redraw_needed(e.window.event)) {
                dirty_ = true;
                // Counts events, not presents: one resize can bring both RESIZED and SIZE_CHANGED,
                // while dirty_ merges them into a single present.
                ++redraw_events_;
            }
            break;
        case SDL_KEYDOWN:
            key_down(e.key);
            break;
        default:
            break;
        }
    }

    // Closing ends the show at once; once it has ended, it only takes the last screen down.
    void close() {
        if (holding_)
            hold_ended_ = true;
        else
            window_closed();
    }

    void key_down(const SDL_KeyboardEvent& k) {
        // Viewer keys are taken out before the show sees them. Their auto-repeats are swallowed
        // too, so holding the pause key does not flicker between states; repeats of other keys do
        // reach the show's queue.
        ViewerAction action = viewer_action(k.keysym.sym, k.keysym.mod);
        if (action != ViewerAction::none) {
            if (!k.repeat) act(action);
            return;
        }
        if (auto key = pc_keystroke(k.keysym.scancode, k.keysym.sym, k.keysym.mod)) keys_push(*key);
    }

    void act(ViewerAction action) {
        switch (action) {
        case ViewerAction::toggle_fullscreen:
            set_fullscreen(!fullscreen_);
            break;
        case ViewerAction::screenshot:
            screenshot();
            break;
        case ViewerAction::toggle_pause: {
            // The clock's state is the one that counts, and sound is set to match it, so the two
            // cannot drift apart by separate toggles.
            bool paused = !clock_paused();
            clock_pause(paused);
            audio_pause(paused);
            update_title();
            break;
        }
        case ViewerAction::toggle_overlay:
            overlay_ = !overlay_;
            dirty_ = true;
            break;
        case ViewerAction::none:
            break;
        }
    }

    void set_fullscreen(bool on) {
        // On failure the old state stays, so fullscreen_ and the mouse pointer still match the
        // window and the next toggle tries again.
        if (SDL_SetWindowFullscreen(window_.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            return;
        fullscreen_ = on;
        SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
        dirty_ = true;
    }

    // Saves the show's picture at its own resolution, not the window's pixels, so scaling and the
    // overlay are left out. With the display filter on, the filtered colours are saved as RGB;
    // otherwise the picture is saved as indices with its palette.
    void screenshot() {
        std::string name = next_screenshot_name(".");
        bool ok = !name.empty();
        if (ok && bios_current_mode() == VIDEO_MODE_GRAPHICS && display_filter_on()) {
            ok = write_rgb_png(name, shown_rgb(clock_now()), VIDEO_WIDTH, VIDEO_HEIGHT, true);
        } else if (ok && bios_current_mode() == VIDEO_MODE_GRAPHICS) {
            ok = write_indexed_png(name, video_memory, VIDEO_WIDTH, VIDEO_HEIGHT, dac, true);
        } else if (ok) {
            // On the heap, as a whole text screen of pixels is large for the stack.
            auto pixels = std::make_unique<std::array<uint8_t, TEXT_PIXELS>>();
            text_screen_render(text_screen(), cursor_shown(), *pixels);
            ok = write_indexed_png(name, *pixels, TEXT_WIDTH, TEXT_HEIGHT, text_palette(),
                                   TEXT_PIXEL_ASPECT);
        }
        if (!ok) {
            std::fprintf(stderr, "zelkmirl: cannot save the screenshot %s in this folder\n",
                         name.empty() ? "(all 10000 names are taken)" : name.c_str());
            return;
        }
        note_ = "saved " + name;
        note_shown_ = true;
        note_time_ = steady::now();
        update_title();
    }

    void update_title() {
        std::string title = TITLE;
        if (clock_paused()) title += " (paused)";
        if (note_shown_) title += " - " + note_;
        SDL_SetWindowTitle(window_.get(), title.c_str());
    }

    static bool cursor_shown() {
        // The blink runs on steady time, counted in VGA refreshes, so the cursor goes on blinking
        // while the show's clock is paused.
        double seconds = std::chrono::duration<double>(steady::now().time_since_epoch()).count();
        return text_cursor_visible(static_cast<int64_t>(seconds * VGA_REFRESH_HZ));
    }
    // What decides the text screen's look: its contents and the cursor's blink.
    static uint64_t text_look() { return text_screen().version << 1 | (cursor_shown() ? 1 : 0); }

    void fill_text() {
        presented_text_ = text_look();
        auto screen = text_screen();
        // The cursor comes from the recorded look and is not asked for again, so what is drawn
        // matches what maybe_present() compares with later, even if the blink turns in between.
        text_screen_render(screen, (presented_text_ & 1) != 0, text_pixels_);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(text_.get(), nullptr, &pixels, &pitch) != 0) return;
        const uint8_t* palette = text_palette().data();
        // One component of the ink's palette entry is spread over red, green and blue, so the text
        // is drawn in grey.
        uint32_t ink = 0xFF000000u | uint32_t{dac_to_8bit(palette[TEXT_INK * 3])} * 0x010101u;
        for (int y = 0; y < TEXT_HEIGHT; ++y) {
            // The pitch is in bytes and may be wider than the row, so each row's address is worked
            // out from it.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* src = text_pixels_.data() + y * TEXT_WIDTH;
            for (int x = 0; x < TEXT_WIDTH; ++x) row[x] = src[x] ? ink : 0xFF000000u;
        }
        SDL_UnlockTexture(text_.get());
    }

    void fill_frame() {
        // The copy is what maybe_present() compares display memory with; taking it at each draw
        // makes later writes in place show up as a difference.
        std::memcpy(presented_.data(), video_memory, VIDEO_BYTES);
        // Palette lookups are done once for 256 colours instead of for each pixel. DAC components
        // have six bits, so the mask keeps stray high bits out. In a mode that is not graphics the
        // table is all black.
        std::array<uint32_t, 256> lut{};
        bool graphics = bios_current_mode() == VIDEO_MODE_GRAPHICS;
        if (graphics)
            for (int i = 0; i < 256; ++i)
                lut[i] = 0xFF000000u | uint32_t{dac_to_8bit(dac[i * 3] & 63)} << 16 |
                         uint32_t{dac_to_8bit(dac[i * 3 + 1] & 63)} << 8 |
                         dac_to_8bit(dac[i * 3 + 2] & 63);
        else
            lut.fill(0xFF000000u);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(frame_.get(), nullptr, &pixels, &pitch) != 0) return;
        // The filter yields finished colours, three bytes a pixel in one unbroken run, so the
        // lookup table is passed over and `rgb` simply runs on from row to row.
        if (graphics && display_filter_on()) {
            const uint8_t* rgb = shown_rgb(clock_now()).data();
            for (int y = 0; y < VIDEO_HEIGHT; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
                for (int x = 0; x < VIDEO_WIDTH; ++x, rgb += 3)
                    row[x] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
            }
            SDL_UnlockTexture(frame_.get());
            return;
        }
        for (int y = 0; y < VIDEO_HEIGHT; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* src = video_memory + y * VIDEO_WIDTH;
            for (int x = 0; x < VIDEO_WIDTH; ++x) row[x] = lut[src[x]];
        }
        SDL_UnlockTexture(frame_.get());
    }

    // Pixels are first widened by whole numbers (sharp), then smoothed down to the 4:3 view,
    // so every video row keeps the same height even at 4.8 output rows per row.
    SDL_Texture* scaled_frame(const SDL_Rect& view, SDL_Texture* source, int width, int height) {
        // Where a step of the enlargement fails, the plain texture is returned; the picture is
        // still shown, just scaled in one sharp step.
        if (!SDL_RenderTargetSupported(renderer_.get())) return source;
        // Rounded up, so the second step shrinks or keeps the size but does not enlarge. A 320x200
        // picture in a 1280x960 view gets 4 and 5, a texture of 1280x1000 that is then smoothed to
        // 960 rows.
        int kx = std::max(1, (view.w + width - 1) / width);
        int ky = std::max(1, (view.h + height - 1) / height);
        // Made again only when the size differs, as after a resize or a switch between text and
        // graphics, which share this texture.
        if (!upscaled_ || width * kx != up_w_ || height * ky != up_h_) {
            upscaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_TARGET, width * kx, height * ky));
            if (!upscaled_) return source;
            SDL_SetTextureScaleMode(upscaled_.get(), SDL_ScaleModeLinear);
            up_w_ = width * kx;
            up_h_ = height * ky;
        }
        if (SDL_SetRenderTarget(renderer_.get(), upscaled_.get()) != 0) return source;
        SDL_RenderSetViewport(renderer_.get(), nullptr);
        SDL_Rect all{0, 0, up_w_, up_h_};
        SDL_RenderCopy(renderer_.get(), source, nullptr, &all);
        // The target has to go back to the window before draw() clears and copies, or those would
        // land in the texture.
        SDL_SetRenderTarget(renderer_.get(), nullptr);
        SDL_RenderSetViewport(renderer_.get(), nullptr);
        return upscaled_.get();
    }

    void draw() {
        bool text = bios_current_mode() == VIDEO_MODE_TEXT;
        if (text)
            fill_text();
        else
            fill_frame();
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
        SDL_Rect view = letterbox(w, h);
        SDL_Texture* source = text ? scaled_frame(view, text_.get(), TEXT_WIDTH, TEXT_HEIGHT)
                                   : scaled_frame(view, frame_.get(), VIDEO_WIDTH, VIDEO_HEIGHT);
        // The clear paints the bars around the view black.
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), source, nullptr, &view);
        if (overlay_) draw_overlay(view);
    }

    double frames_per_second() {
        double elapsed = seconds_since(fps_since_);
        // Counts the show's frame copies, not presents: 35 copies in half a second read 70.0. The
        // value holds until the next sample is full. As this runs only when the overlay is drawn,
        // the first sample after it was off covers all that time.
        if (elapsed * 1000 >= FPS_SAMPLE_MS) {
            fps_ = fps_frames_ / elapsed;
            fps_frames_ = 0;
            fps_since_ = steady::now();
        }
        return fps_;
    }

    std::vector<std::string> overlay_lines() {
        std::vector<std::string> lines;
        const char* scene = current_scene();
        lines.push_back(std::string("scene ") + (scene && *scene ? scene : "-"));
        // Nanoseconds to hundredths of a second: 83,450,000,000 ns is 8345, shown as "time
        // 1:23.45".
        int64_t cs = clock_now() / 10'000'000;
        char buf[64];
        std::snprintf(buf, sizeof buf, "time %d:%02d.%02d", static_cast<int>(cs / 6000),
                      static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100));
        lines.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "fps %.1f", frames_per_second());
        lines.emplace_back(buf);
        SoundingRow r;
        // The row being heard is preferred; without one, the line shows the traced position and
        // row, which have no pattern number.
        if (audio_sounding_row(&r))
            std::snprintf(buf, sizeof buf, "ord %u pat %u row %u", r.order, r.pattern, r.row);
        else
            std::snprintf(buf, sizeof buf, "ord %u row %u", traced_position(), traced_row());
        lines.emplace_back(buf);
        if (clock_paused()) lines.emplace_back("paused");
        return lines;
    }

    // Text in the top-left corner of the view, on a half-dark box, a few output pixels a dot.
    void draw_overlay(const SDL_Rect& view) {
        auto lines = overlay_lines();
        // One dot per 400 rows of the view, so 960 rows give dots of 2 pixels and small views
        // still get 1.
        int dot = std::max(1, view.h / 400);
        int advance = (OVERLAY_GLYPH_WIDTH + 1) * dot, line_h = (OVERLAY_GLYPH_HEIGHT + 3) * dot;
        size_t longest = 0;
        for (auto& l : lines) longest = std::max(longest, l.size());
        int margin = 3 * dot;
        // The gap after the last letter and the one below the last line are taken off, so the
        // margin is the same on all sides.
        SDL_Rect box{view.x + margin, view.y + margin,
                     static_cast<int>(longest) * advance + 2 * margin - dot,
                     static_cast<int>(lines.size()) * line_h + 2 * margin - 3 * dot};
        SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 160);
        SDL_RenderFillRect(renderer_.get(), &box);
        // The dots are gathered and filled in one call; the vector keeps its memory from one frame
        // to the next.
        dots_.clear();
        for (size_t n = 0; n < lines.size(); ++n) {
            int y0 = box.y + margin + static_cast<int>(n) * line_h;
            for (size_t i = 0; i < lines[n].size(); ++i) {
                const auto& g = overlay_glyph(lines[n][i]);
                int x0 = box.x + margin + static_cast<int>(i) * advance;
                for (int gy = 0; gy < OVERLAY_GLYPH_HEIGHT; ++gy)
                    for (int gx = 0; gx < OVERLAY_GLYPH_WIDTH; ++gx)
                        if (g[gy] & (0x10 >> gx))
                            dots_.push_back({x0 + gx * dot, y0 + gy * dot, dot, dot});
            }
        }
        SDL_SetRenderDrawColor(renderer_.get(), 255, 255, 160, 230);
        SDL_RenderFillRects(renderer_.get(), dots_.data(), static_cast<int>(dots_.size()));
        SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
    }

    // The order of these members matters: they are destroyed from the bottom up, so textures go
    // before the renderer that made them, the renderer before the window, and SDL's video last.
    SdlVideo video_;
    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle frame_;
    TextureHandle text_;
    TextureHandle upscaled_;
    int up_w_ = 0, up_h_ = 0;
    std::array<uint8_t, TEXT_PIXELS> text_pixels_{};
    // All bits set, a look that real text does not reach, so the first text screen counts as new.
    uint64_t presented_text_ = ~uint64_t{0};
    bool holding_ = false, hold_ended_ = false;
    bool shown_ = false;
    bool fullscreen_ = false;
    bool overlay_ = false;
    bool dirty_ = true;
    double reported_hz_ = 0;
    double measured_hz_ = 0;
    steady::time_point last_present_;
    // Separate from last_present_, because a look that finds no change leads to no present.
    steady::time_point last_look_;
    std::array<uint8_t, VIDEO_BYTES> presented_{}; // display memory as last drawn
    steady::time_point last_pump_;
    uint64_t presents_ = 0;
    uint64_t redraw_events_ = 0; // window events that asked for a present
    uint64_t fps_frames_ = 0;
    steady::time_point fps_since_;
    double fps_ = 0;
    std::string note_;
    bool note_shown_ = false;
    steady::time_point note_time_;
    std::vector<SDL_Rect> dots_;
};

class WindowSink;
// Set once the presenter is fully built and null again after shutdown. The functions at the end of
// the file test it and answer zero or false without a window.
WindowSink* open_window = nullptr; // the one window of the run, for the measurement and keys

// Turns the show's display events into marks and present attempts. Marks are made outside
// guarded(), so a change that arrives during a nested call is still drawn later.
class WindowSink final : public DisplaySink {
  public:
    explicit WindowSink(const Options& o) : presenter_(o) { open_window = this; }
    ~WindowSink() override {
        if (open_window == this) open_window = nullptr;
    }
    WindowSink(const WindowSink&) = delete;
    WindowSink& operator=(const WindowSink&) = delete;

    void mode_changed(int mode) override {
        // Text mode alone does not open the window to view; it stays hidden until the show first
        // enters graphics.
        if (mode == VIDEO_MODE_GRAPHICS) presenter_.show();
        presenter_.mark_dirty();
        guarded([&] { presenter_.maybe_present(true); });
    }
    void frame_copied(uint64_t) override {
        presenter_.count_frame();
        presenter_.mark_dirty();
        guarded([&] {
            // Presented before the events are handled, so the picture goes out as near its tick as
            // it can.
            presenter_.maybe_present(true);
            presenter_.pump();
        });
    }
    void dac_changed() override {
        presenter_.mark_dirty();
        // Passed as no new frame, so the steps of a fade wait for the later gate and merge into
        // about one present a refresh.
        guarded([&] { presenter_.maybe_present(false); });
    }
    void idle() override {
        guarded([&] {
            // Events first, so a resize or an overlay key can already show in the present that
            // follows.
            presenter_.pump();
            presenter_.maybe_present(false);
        });
        // Paused, the show may spin on its polls: give the core back between them.
        if (clock_paused()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void shutdown() override {
        // A second call finds the pointer cleared and does not hold the screen again.
        if (open_window != this) return;
        if (text_screen_final()) presenter_.hold();
        // Cleared after the hold and not before, since WindowKeys needs the pointer to bring in
        // the key that ends it.
        open_window = nullptr;
    }

    // A key test always looks at the events: keys pressed just before it are not missed.
    void pump_keys() {
        guarded([&] { presenter_.pump(true); });
    }
    Presenter& presenter() { return presenter_; }

  private:
    // The close handler runs the show's abort path, which sets text mode and so calls back in
    // here; a nested call does nothing rather than re-enter SDL's event loop.
    template <typename F> void guarded(F&& f) {
        if (busy_) return;
        busy_ = true;
        f();
        busy_ = false;
    }

    Presenter presenter_;
    bool busy_ = false;
};

// Keys reach the queue from the window's events; the show's key test pumps them.
class WindowKeys final : public KeySource {
  public:
    void pump() override {
        if (open_window) open_window->pump_keys();
    }
};
// Lives as long as the program, because the key queue is given its address. Once the window is
// gone its pump does nothing.
WindowKeys window_keys;

} // namespace

std::shared_ptr<DisplaySink> make_window_sink(const Options& options) {
    try {
        auto sink = std::make_shared<WindowSink>(options);
        // Reached only if the window opened, so a failed start leaves no key source behind.
        keys_add_source(&window_keys);
        return sink;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelkmirl: %s (no display? run with --headless)\n", e.what());
        return nullptr;
    }
}

RefreshMeasurement window_measure_refresh() {
    if (!open_window) return {0, false};
    return open_window->presenter().measure();
}

bool window_read_pixels(std::vector<uint8_t>* rgb, int* width, int* height) {
    return open_window && open_window->presenter().read_pixels(rgb, width, height);
}

bool window_fullscreen_and_size(bool* fullscreen, int* width, int* height) {
    return open_window && open_window->presenter().fullscreen_and_size(fullscreen, width, height);
}

uint64_t window_presents() {
    return open_window ? open_window->presenter().presents() : 0;
}

uint64_t window_redraw_events() {
    return open_window ? open_window->presenter().redraw_events() : 0;
}

void window_present_now() {
    // Skips the pacing and the test for a shown window, and draws even if nothing has changed.
    if (open_window) open_window->presenter().present();
}

} // namespace platform
