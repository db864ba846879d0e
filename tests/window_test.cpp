// The window: keystrokes, viewer keys, letterbox, screenshot names, and (with a display) what
// it shows and saves.
#include "platform/desktop/window_view.h"
#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/key_queue.h"
#include "platform/machine/keys.h"
#include "platform/machine/options.h"
#include "platform/machine/sinks.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/video.h"
#include "test_support.h"
#include "x11_window.h"

#include <SDL.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(WindowKeys, PcKeystrokes) {
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        int scan, character;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 1, 27},
        {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, 2, '1'},
        {SDL_SCANCODE_0, SDLK_0, KMOD_NONE, 11, '0'},
        {SDL_SCANCODE_Q, SDLK_q, KMOD_NONE, 16, 'q'},
        {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 30, 'a'},
        {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 30, 'A'},
        {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, 30, 'A'},
        {SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_LSHIFT, 30, 'a'},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 46, 3},
        {SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 45, 0},
        {SDL_SCANCODE_M, SDLK_m, KMOD_NONE, 50, 'm'},
        {SDL_SCANCODE_2, SDLK_2, KMOD_RSHIFT, 3, '@'},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 28, 13},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, 57, ' '},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 14, 8},
        {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, 59, 0},
        {SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, 68, 0},
        {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, 72, 0xE0},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, 83, 0xE0},
    };
    for (const Case& c : cases) {
        auto key = platform::pc_keystroke(c.scancode, c.sym, c.mod);
        ASSERT_TRUE(key) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(key->scan_code, c.scan) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(key->character, c.character) << SDL_GetScancodeName(c.scancode) << " " << c.mod;
    }
    for (SDL_Scancode lone :
         {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK})
        EXPECT_FALSE(platform::pc_keystroke(lone, SDL_GetKeyFromScancode(lone), KMOD_NONE))
            << SDL_GetScancodeName(lone);
}

TEST(WindowKeys, ViewerKeysAreTheWindows) {
    using platform::ViewerAction;
    struct Case {
        SDL_Keycode sym;
        uint16_t mod;
        ViewerAction action;
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, ViewerAction::toggle_fullscreen},
        {SDLK_RETURN, KMOD_LALT, ViewerAction::toggle_fullscreen},
        {SDLK_RETURN, KMOD_NONE, ViewerAction::none},
        {SDLK_F12, KMOD_NONE, ViewerAction::screenshot},
        {SDLK_p, KMOD_NONE, ViewerAction::toggle_pause},
        {SDLK_p, KMOD_LSHIFT, ViewerAction::toggle_pause},
        {SDLK_o, KMOD_NONE, ViewerAction::toggle_overlay},
        {SDLK_o, KMOD_LCTRL, ViewerAction::none},
        {SDLK_ESCAPE, KMOD_NONE, ViewerAction::none},
        {SDLK_SPACE, KMOD_NONE, ViewerAction::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::viewer_action(c.sym, c.mod), c.action) << SDL_GetKeyName(c.sym);
}

TEST(WindowView, LetterboxKeepsFourByThree) {
    struct Case {
        int w, h;
        SDL_Rect view;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},   {1920, 1080, {240, 0, 1440, 1080}},
        {1280, 1024, {0, 32, 1280, 960}}, {320, 240, {0, 0, 320, 240}},
        {641, 480, {0, 0, 640, 480}},     {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SDL_Rect r = platform::letterbox(c.w, c.h);
        EXPECT_EQ(r.x, c.view.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.view.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.view.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.view.h) << c.w << "x" << c.h;
    }
}

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(WindowView, ScreenshotTakesTheFirstFreeNumber) {
    std::string dir = test::temp_dir("screenshot_names");
    EXPECT_EQ(platform::next_screenshot_name(dir), "zelkmirl-0000.png");
    touch(dir + "/zelkmirl-0000.png");
    touch(dir + "/zelkmirl-0002.png");
    EXPECT_EQ(platform::next_screenshot_name(dir), "zelkmirl-0001.png");
    touch(dir + "/zelkmirl-0001.png");
    EXPECT_EQ(platform::next_screenshot_name(dir), "zelkmirl-0003.png");
}

// A window on the test's display (Xvfb under test.sh).
class WindowShown : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        test::reset_machine();
        platform::Options o;
        o.scale = 1; // 320x240
        sink_ = platform::make_window_sink(o);
        ASSERT_TRUE(sink_);
        platform::display_add_sink(sink_);
        bios_set_mode(VIDEO_MODE_GRAPHICS);
    }
    void TearDown() override {
        sink_.reset();
        platform::display_shutdown();
        test::reset_machine();
    }

    // Left half colour 1, right half colour 2, top row colour 3.
    static void put_frame() {
        for (int y = 0; y < VIDEO_HEIGHT; ++y)
            for (int x = 0; x < VIDEO_WIDTH; ++x)
                video_memory[y * VIDEO_WIDTH + x] = y == 0 ? 3 : x < VIDEO_WIDTH / 2 ? 1 : 2;
        video_frame_copied();
    }

    static void upload(std::array<uint8_t, 768> palette) { dac_upload(palette.data()); }

    struct Shown {
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        std::array<int, 3> at(int x, int y) const {
            size_t i = (static_cast<size_t>(y) * w + x) * 3;
            return {rgb[i], rgb[i + 1], rgb[i + 2]};
        }
    };
    static Shown shown() {
        Shown s;
        EXPECT_TRUE(platform::window_read_pixels(&s.rgb, &s.w, &s.h));
        return s;
    }

    // Lets the once-per-refresh pacing open, then idles the way the clock's waits do.
    static void idle_a_refresh() {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        platform::display_idle();
    }

    // Idles a refresh at a time until `done`, for as long as a loaded machine could take.
    template <class Done> static bool idle_until(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) idle_a_refresh();
        return done();
    }

    // The window manager's first events (shown, exposed) come when they come: idles until a
    // few refreshes in a row present nothing, so a test counts only its own presents.
    static void settle() {
        uint64_t seen = platform::window_presents();
        for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 50; ++rounds) {
            idle_a_refresh();
            uint64_t now = platform::window_presents();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    std::shared_ptr<platform::DisplaySink> sink_;
};

TEST_F(WindowShown, ShowsVideoMemoryThroughTheDac) {
    std::array<uint8_t, 768> pal{};
    pal[1 * 3 + 0] = 63; // 1: red
    pal[2 * 3 + 2] = 63; // 2: blue
    pal[3 * 3 + 1] = 32; // 3: half green: 32 * 4 + 2 = 130
    upload(pal);
    put_frame();
    Shown s = shown();
    ASSERT_EQ(s.w, 320);
    ASSERT_EQ(s.h, 240);
    EXPECT_EQ(s.at(40, 120), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(s.at(280, 120), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(s.at(40, 0), (std::array<int, 3>{0, 130, 0}));
    EXPECT_GT(platform::window_presents(), 0u);
}

TEST_F(WindowShown, APaletteChangeAloneIsPresented) {
    std::array<uint8_t, 768> pal{};
    pal[1 * 3 + 0] = 63;
    upload(pal);
    put_frame();
    settle();
    uint64_t before = platform::window_presents();
    pal[1 * 3 + 0] = 0;
    pal[1 * 3 + 1] = 63; // 1: green, no frame copy
    upload(pal);
    EXPECT_TRUE(idle_until([&] { return platform::window_presents() > before; }));
    EXPECT_EQ(shown().at(40, 120), (std::array<int, 3>{0, 255, 0}));
    // Nothing changed since: idling presents nothing more, but for what the window manager
    // asks (other test windows on the same display expose this one).
    uint64_t settled = platform::window_presents(), events = platform::window_redraw_events();
    idle_a_refresh();
    idle_a_refresh();
    EXPECT_LE(platform::window_presents() - settled, platform::window_redraw_events() - events);
}

TEST_F(WindowShown, DisplayMemoryWrittenInPlaceIsPresented) {
    std::array<uint8_t, 768> pal{};
    pal[1 * 3 + 0] = 63;
    upload(pal);
    put_frame();
    settle();
    uint64_t before = platform::window_presents(), asked = platform::window_redraw_events();
    // A sprite drawn straight into display memory: no frame copy, no palette upload.
    video_memory[100 * VIDEO_WIDTH + 100] = 2;
    // A loaded machine may let refreshes pass before the look.
    EXPECT_TRUE(idle_until([&] {
        return platform::window_presents() - before > platform::window_redraw_events() - asked;
    }));
    uint64_t settled = platform::window_presents(), events = platform::window_redraw_events();
    idle_a_refresh();
    EXPECT_LE(platform::window_presents() - settled, platform::window_redraw_events() - events);
}

TEST_F(WindowShown, TextModeShowsBlack) {
    std::array<uint8_t, 768> pal{};
    pal.fill(63);
    upload(pal);
    put_frame();
    bios_set_mode(VIDEO_MODE_TEXT);
    std::memset(video_memory, 1, VIDEO_BYTES); // whatever is left in memory is not shown
    Shown s = shown();
    EXPECT_EQ(s.at(40, 120), (std::array<int, 3>{0, 0, 0}));
}

void press(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST_F(WindowShown, EscIsQueuedForTheShow) {
    press(SDLK_ESCAPE);
    ASSERT_TRUE(key_waiting());
    int scan = 0, ch = 0;
    ASSERT_TRUE(read_keystroke(&scan, &ch));
    EXPECT_EQ(scan, 1);
    EXPECT_EQ(ch, 27);
}

class InFolder {
  public:
    explicit InFolder(const std::string& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

TEST_F(WindowShown, F12SavesWhatIsShownAndIsNotQueued) {
    std::array<uint8_t, 768> pal{};
    pal[1 * 3 + 0] = 63;
    pal[2 * 3 + 2] = 40;
    upload(pal);
    put_frame();
    std::string dir = test::temp_dir("window_screenshot");
    touch(dir + "/zelkmirl-0000.png");
    InFolder in(dir);
    press(SDLK_o); // the overlay never reaches a screenshot
    press(SDLK_F12);
    EXPECT_FALSE(key_waiting());
    std::string path = dir + "/zelkmirl-0001.png";
    ASSERT_TRUE(std::filesystem::exists(path));

    // Video memory as it stands, indexed, with the DAC's palette (6 bits shown as 8) and pixels
    // 5 wide by 6 high; every pixel, so nothing of the overlay is in it.
    test::ReadBack png = test::read_png(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    EXPECT_EQ(png.bit_depth, 8);
    ASSERT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.pixels, std::vector<uint8_t>(video_memory, video_memory + VIDEO_BYTES));
    ASSERT_EQ(png.palette.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
        const png_color want{static_cast<png_byte>(pal[i * 3] * 4 + pal[i * 3] / 16),
                             static_cast<png_byte>(pal[i * 3 + 1] * 4 + pal[i * 3 + 1] / 16),
                             static_cast<png_byte>(pal[i * 3 + 2] * 4 + pal[i * 3 + 2] / 16)};
        EXPECT_TRUE(png.palette[i].red == want.red && png.palette[i].green == want.green &&
                    png.palette[i].blue == want.blue)
            << "colour " << i;
    }
    EXPECT_EQ(png.palette[2].blue, 162); // 40 * 4 + 2
    ASSERT_TRUE(png.has_phys);
    EXPECT_EQ(png.phys_x, 6u);
    EXPECT_EQ(png.phys_y, 5u);
    EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
    // The window itself shows the overlay: its half-dark box over the red in the top left.
    EXPECT_NE(shown().at(8, 12), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(WindowShown, RefreshUnderAVirtualDisplayDoesNotLock) {
    // A virtual X server reports no refresh rate: nothing to agree with.
    platform::RefreshMeasurement m = platform::window_measure_refresh();
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0) << SDL_GetError();
    if (mode.refresh_rate == 0) {
        EXPECT_FALSE(m.locked);
        // What was timed instead: presents a second, never nothing.
        EXPECT_GT(m.display_hz, 0);
    } else if (m.locked) {
        EXPECT_NEAR(m.display_hz, mode.refresh_rate, 0.05 * mode.refresh_rate);
    } else {
        EXPECT_EQ(m.display_hz, mode.refresh_rate) << "the display's own word";
    }
}

} // namespace

namespace {

// --scale N, --fullscreen, F11 and Alt+Enter, as SDL and the X server have the window. A
// window is its scale's size on the X server; fullscreen is SDL's flag and the whole screen in
// SDL's size (Xvfb has no window manager to resize the X window itself, nor to tell SDL the
// window's size once it is back).
class WindowModes : public ::testing::Test {
  protected:
    struct Seen {
        bool fullscreen = false;
        int width = 0, height = 0;     // SDL's
        int x_width = 0, x_height = 0; // the X server's
    };
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(test::screen_size(&screen_w_, &screen_h_));
        test::reset_machine();
    }
    void TearDown() override {
        sink_.reset();
        platform::display_shutdown();
        test::reset_machine();
    }
    void open(int scale, bool fullscreen) {
        sink_.reset();
        platform::display_shutdown();
        test::reset_machine();
        platform::Options o;
        o.scale = scale;
        o.fullscreen = fullscreen;
        sink_ = platform::make_window_sink(o);
        ASSERT_TRUE(sink_);
        platform::display_add_sink(sink_);
        bios_set_mode(VIDEO_MODE_GRAPHICS); // the window appears
    }
    static Seen seen() {
        Seen s;
        platform::window_fullscreen_and_size(&s.fullscreen, &s.width, &s.height);
        test::window_size_of(::getpid(), &s.x_width, &s.x_height);
        return s;
    }
    // A window of `scale`, or (0) fullscreen.
    bool as_wanted(const Seen& s, int scale) const {
        if (scale == 0) return s.fullscreen && s.width == screen_w_ && s.height == screen_h_;
        return !s.fullscreen && s.x_width == 320 * scale && s.x_height == 240 * scale;
    }
    // The events reach the window as the show's idle waits pump them, until it is as wanted
    // (or a loaded machine's limit).
    void expect_settles_at(int scale) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!as_wanted(seen(), scale) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::display_idle();
        }
        const Seen s = seen();
        EXPECT_TRUE(as_wanted(s, scale))
            << (scale ? "a window of scale " + std::to_string(scale) : std::string("fullscreen"))
            << "; seen: fullscreen " << s.fullscreen << ", SDL " << s.width << "x" << s.height
            << ", X " << s.x_width << "x" << s.x_height;
    }
    static void press(SDL_Keycode sym, SDL_Scancode scan, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scan;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    int screen_w_ = 0, screen_h_ = 0;
    std::shared_ptr<platform::DisplaySink> sink_;
};

TEST_F(WindowModes, ScaleAndFullscreenOptions) {
    const struct {
        int scale;
        bool fullscreen;
    } cases[] = {{1, false}, {2, false}, {3, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--scale " + std::to_string(c.scale) + (c.fullscreen ? " --fullscreen" : ""));
        open(c.scale, c.fullscreen);
        expect_settles_at(c.fullscreen ? 0 : c.scale);
        if (c.fullscreen) continue;
        const Seen s = seen();
        EXPECT_EQ(s.width, 320 * c.scale);
        EXPECT_EQ(s.height, 240 * c.scale);
    }
}

TEST_F(WindowModes, F11AndAltEnterToggleFullscreen) {
    open(2, false);
    expect_settles_at(2);
    const struct {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode scan;
        uint16_t mod;
    } keys[] = {{"F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE},
                {"Alt+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        for (int scale : {0, 2}) {
            press(k.sym, k.scan, k.mod);
            expect_settles_at(scale);
        }
    }
}

// A window run finds no display: one line and status 2 at once, before the refresh warning or
// any sound. SDL's drivers that show nothing only when SDL_VIDEODRIVER asks for them.
TEST(WindowRun, NoDisplayEndsAtOnceWithOneLine) {
    const std::string fix = " (no display? run with --headless)\n";
    const struct {
        const char* name;
        std::vector<std::string> env; // for env(1), after every display variable is unset
        int status;
        std::string err; // whole; empty: the line ends with the fix
        std::string out;
    } cases[] = {
        {"no display",
         {},
         2,
         "zelkmirl: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set" + fix,
         ""},
        {"a display that is not there", {"DISPLAY=:9999"}, 2, "", ""},
        // Asked for: the show starts (and Esc at its refresh warning ends it).
        {"the dummy driver asked for",
         {"SDL_VIDEODRIVER=dummy"},
         0,
         "",
         "Press Esc to quit or any other key to continue\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-u", "DISPLAY",        "-u", "WAYLAND_DISPLAY",
                                         "-u", "SDL_VIDEODRIVER"};
        args.insert(args.end(), c.env.begin(), c.env.end());
        // A run that waits for ever ends after a generous limit, with timeout's status.
        args.insert(args.end(), {"timeout", "60", ZELKMIRL_BIN, "--keys", "0:esc"});
        auto r = test::run_program(args, ZELKMIRL_DATA_DIR, "/usr/bin/env");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            EXPECT_EQ(r.err.rfind("zelkmirl: cannot open a window: ", 0), 0u) << r.err;
            EXPECT_TRUE(r.err.ends_with(fix)) << r.err;
            if (!c.err.empty()) {
                EXPECT_EQ(r.err, c.err);
            }
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
    }
}

// Closing the window during a scene ends the show at once with status 1, as Esc does.
TEST(WindowRun, ClosingTheWindowDuringASceneEndsWithStatus1) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const std::string dir = test::temp_dir("window_close");
    const std::string trace = dir + "/trace.txt", out = dir + "/out.txt", err = dir + "/err.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(ZELKMIRL_DATA_DIR) != 0) ::_exit(127);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execl(ZELKMIRL_BIN, ZELKMIRL_BIN, "--keys", "0:space", "--trace", trace.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto exited = [pid](int* status) {
        int ws = 0;
        if (::waitpid(pid, &ws, WNOHANG) != pid) return false;
        *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return true;
    };
    // Once the opening runs, close its window; then the run ends by itself.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = -1;
    bool ended = false, asked = false;
    while (!(ended = exited(&status)) && std::chrono::steady_clock::now() < limit) {
        if (!asked && test::read_file(trace).find("\tscene_start\topening\t") != std::string::npos)
            asked = test::close_windows_of(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(asked) << "no window of the run was found";
    ASSERT_TRUE(ended) << "the run went on after its window was closed";
    EXPECT_EQ(status, 1) << test::read_file(err);
    EXPECT_EQ(test::read_file(err), "");
    const std::string events = test::read_file(trace);
    EXPECT_EQ(events.find("\tscene_end\topening\t"), std::string::npos) << "ended in the scene";
}

} // namespace

namespace {

// The window at 960x720: the text screen's cells are 12 by 28.8 output pixels.
class WindowText : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        test::reset_machine();
        platform::Options o;
        o.scale = 3;
        sink_ = platform::make_window_sink(o);
        ASSERT_TRUE(sink_);
        platform::display_add_sink(sink_);
        bios_set_mode(VIDEO_MODE_GRAPHICS); // the window appears
        bios_set_mode(VIDEO_MODE_TEXT);
        console_ = platform::console_stream(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(console_);
    }
    void TearDown() override {
        if (console_) std::fclose(console_);
        platform::text_screen_key_read(); // nothing left to hold the window for
        sink_.reset();
        platform::display_shutdown();
        test::reset_machine();
    }

    void print(const std::string& text) {
        std::fputs(text.c_str(), console_);
        std::fflush(console_);
    }

    // Which cells of the shown window hold ink, as 25 rows of '#' and '.' (the cursor's cell
    // left out: it blinks).
    static std::vector<std::string> inked_cells() {
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        EXPECT_TRUE(platform::window_read_pixels(&rgb, &w, &h));
        EXPECT_EQ(w, 960);
        EXPECT_EQ(h, 720);
        auto cursor = platform::text_screen();
        std::vector<std::string> rows(platform::TEXT_ROWS,
                                      std::string(platform::TEXT_COLUMNS, '.'));
        if (w != 960 || h != 720) return rows;
        for (int r = 0; r < platform::TEXT_ROWS; ++r)
            for (int c = 0; c < platform::TEXT_COLUMNS; ++c) {
                if (r == cursor.row && c == cursor.column) continue;
                int y0 = static_cast<int>(r * 28.8) + 2, y1 = static_cast<int>((r + 1) * 28.8) - 2;
                for (int y = y0; y < y1; ++y)
                    for (int x = c * 12 + 1; x < c * 12 + 11; ++x)
                        if (rgb[(static_cast<size_t>(y) * w + x) * 3] > 60) rows[r][c] = '#';
            }
        return rows;
    }

    // The same for text laid out from the top row, one line per row.
    static std::vector<std::string> cells_of(const std::vector<std::string>& lines) {
        std::vector<std::string> rows(platform::TEXT_ROWS,
                                      std::string(platform::TEXT_COLUMNS, '.'));
        for (size_t r = 0; r < lines.size(); ++r)
            for (size_t c = 0; c < lines[r].size() && c < 80; ++c)
                if (lines[r][c] != ' ') rows[r][c] = '#';
        return rows;
    }

    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::shared_ptr<platform::DisplaySink> sink_;
    std::FILE* console_ = nullptr;
};

// The show's own texts: the warning, the device lines, "Loading music", the credits.
const std::string& show_output() {
    static const std::string out =
        test::run_program({"--headless", "--nosync", "--keys", "0:space", "--scene", "scroller"})
            .out;
    return out;
}

TEST_F(WindowText, WarningAndCreditsAreShownWhereTheTextSays) {
    auto lines = lines_of(show_output());
    ASSERT_EQ(lines.size(), 5u + 3u + 10u) << show_output();
    std::vector<std::string> warning(lines.begin(), lines.begin() + 5);
    std::vector<std::string> credits(lines.end() - 10, lines.end());

    for (const auto& line : warning) print(line + "\n");
    EXPECT_EQ(inked_cells(), cells_of(warning));

    // A mode set clears the screen, both ways.
    bios_set_mode(VIDEO_MODE_GRAPHICS);
    bios_set_mode(VIDEO_MODE_TEXT);
    EXPECT_EQ(inked_cells(), cells_of({}));

    for (const auto& line : credits) print(line + "\n");
    EXPECT_EQ(inked_cells(), cells_of(credits));
}

TEST_F(WindowText, ScrollsPastTheLastRow) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 30; ++i) {
        lines.push_back(std::string(static_cast<size_t>(i % 7) + 1, 'x') + " line " +
                        std::to_string(i));
        print(lines.back() + "\n");
    }
    EXPECT_EQ(inked_cells(), cells_of(std::vector<std::string>(lines.end() - 24, lines.end())));
}

// The end of the run: the screen stays until a key, a click or the window's close, and closing
// it then ends nothing else (the test process would exit).
TEST_F(WindowText, FinalScreenIsHeldUntilAKeyAClickOrTheClose) {
    for (Uint32 type : {Uint32{SDL_KEYDOWN}, Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_QUIT}}) {
        print("Thanks for watching.\n");
        ASSERT_TRUE(platform::text_screen_final());
        std::thread answer([type] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SDL_Event e{};
            e.type = type;
            if (type == SDL_KEYDOWN) {
                e.key.state = SDL_PRESSED;
                e.key.keysym.scancode = SDL_SCANCODE_SPACE;
                e.key.keysym.sym = SDLK_SPACE;
            }
            SDL_PushEvent(&e);
        });
        auto start = std::chrono::steady_clock::now();
        sink_->shutdown();
        double held =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        answer.join();
        EXPECT_GE(held, 0.25) << type;
        EXPECT_LT(held, 5.0) << type;
        // The same window again, for the next case.
        sink_.reset();
        platform::display_shutdown();
        test::reset_machine();
        platform::Options o;
        o.scale = 3;
        sink_ = platform::make_window_sink(o);
        ASSERT_TRUE(sink_);
        platform::display_add_sink(sink_);
        bios_set_mode(VIDEO_MODE_GRAPHICS);
        bios_set_mode(VIDEO_MODE_TEXT);
    }
}

TEST_F(WindowText, F12SavesTheTextScreen) {
    print("Loading music\n");
    std::string dir = test::temp_dir("window_text_screenshot");
    InFolder in(dir);
    press(SDLK_F12);
    EXPECT_FALSE(key_waiting());
    test::ReadBack png = test::read_png(dir + "/zelkmirl-0000.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 720);
    EXPECT_EQ(png.height, 400);
    ASSERT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.pixels.size(), static_cast<size_t>(platform::TEXT_PIXELS));
    // Pixels 20 wide by 27 high, so the 720x400 screen shows at 4:3.
    ASSERT_TRUE(png.has_phys);
    EXPECT_EQ(png.phys_x, 27u);
    EXPECT_EQ(png.phys_y, 20u);
    EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
    std::vector<uint8_t> want(platform::TEXT_PIXELS);
    platform::text_screen_render(platform::text_screen(), false,
                                 std::span<uint8_t, platform::TEXT_PIXELS>(want));
    // "Loading music" in light grey on black, as the screen holds it (row 0; the cursor blinks
    // on row 1).
    for (size_t i = 0; i < 16 * 720; ++i) {
        const png_color& c = png.palette.at(png.pixels[i]);
        const int grey = want[i] ? 0xAA : 0;
        ASSERT_TRUE(c.red == grey && c.green == grey && c.blue == grey)
            << "pixel " << i << ": " << int{c.red} << "," << int{c.green} << "," << int{c.blue};
    }
}

} // namespace
