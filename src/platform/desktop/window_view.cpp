// PC keystrokes, viewer keys, letterbox and screenshot names for the window.
#include "platform/desktop/window_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace platform {
namespace {

// Turns an SDL key event into the scan code and character a PC keyboard would queue, decides which
// keys drive the viewer, fits a 4:3 picture into an output and picks a free screenshot name. A
// keystroke's scan code comes from a table by key position, its character from the layout's symbol
// and the modifiers; the two are found separately, and either may be 0. No state is kept between
// calls, though the screenshot name depends on what is on disk.
struct ScanEntry {
    SDL_Scancode sdl;
    uint8_t pc;
};

// Set-1 make codes by key position (what int 16h reports in the high byte).
constexpr ScanEntry SCAN_CODES[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_KP_ENTER, 28},
    {SDL_SCANCODE_KP_DIVIDE, 53},
    // The grey keys of the enhanced keyboard share the keypad's codes.
    {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_UP, 72},
    {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80},
    {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83},
};

// SDL numbers Insert, Home, Page Up, Delete, End, Page Down and the four arrows as one unbroken
// run, so a range test covers them.
bool is_grey_key(SDL_Scancode s) {
    return s >= SDL_SCANCODE_INSERT && s <= SDL_SCANCODE_UP;
}

// The range from left Ctrl to right GUI takes in both sides of Ctrl, Shift, Alt and GUI.
bool is_modifier_or_lock(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI) || s == SDL_SCANCODE_CAPSLOCK ||
           s == SDL_SCANCODE_NUMLOCKCLEAR || s == SDL_SCANCODE_SCROLLLOCK;
}

// US layout: what Shift makes of the unshifted printable keys.
char shifted(char c) {
    constexpr std::string_view plain = "1234567890-=[]\\;',./`";
    // Paired with the string above by index, so both must keep the same length: ';' is at 15 and
    // so is ':'.
    constexpr std::string_view shift = "!@#$%^&*()_+{}|:\"<>?~";
    auto at = plain.find(c);
    return at == std::string_view::npos ? c : shift[at];
}

int character_for(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
    // Comes first because these keys share scan codes with the keypad: 0xE0 tells Up (72, 0xE0)
    // from keypad 8 (72, 0).
    if (is_grey_key(scancode)) return 0xE0;
    switch (sym) {
    case SDLK_ESCAPE:
        return 27;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return '\r';
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        break;
    }
    // Tested after the switch, so Alt+Escape still gives 27, while Alt+A becomes scan code 30 with
    // character 0.
    if (mod & KMOD_ALT) return 0;
    if (sym >= 'a' && sym <= 'z') {
        if (mod & KMOD_CTRL) return sym - 'a' + 1;
        // Shift and Caps Lock cancel each other: with both on, a letter is lower case again.
        bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
        return upper ? sym - 'a' + 'A' : sym;
    }
    // SDL's keypad and function keys have symbols far above 127, so they fall through to 0 and are
    // known by scan code alone.
    if (sym >= 32 && sym < 127) return (mod & KMOD_SHIFT) ? shifted(static_cast<char>(sym)) : sym;
    return 0;
}

} // namespace

std::optional<Key> pc_keystroke(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod) {
    if (is_modifier_or_lock(scancode)) return std::nullopt;
    int scan = 0;
    for (const auto& e : SCAN_CODES)
        if (e.sdl == scancode) scan = e.pc;
    int character = character_for(scancode, sym, mod);
    // One half is enough: a key outside the table is still queued, with scan code 0, if it has a
    // character.
    if (scan == 0 && character == 0) return std::nullopt;
    return Key{scan, character};
}

ViewerAction viewer_action(SDL_Keycode sym, uint16_t mod) {
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    // Stands before the Alt and Ctrl test below, which would otherwise swallow Alt+Enter.
    if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)))
        return ViewerAction::toggle_fullscreen;
    if (sym == SDLK_F12) return ViewerAction::screenshot;
    if (alt || ctrl) return ViewerAction::none;
    if (sym == SDLK_p) return ViewerAction::toggle_pause;
    if (sym == SDLK_o) return ViewerAction::toggle_overlay;
    switch (sym) {
    case SDLK_LEFT:
        return ViewerAction::seek_back;
    case SDLK_RIGHT:
        return ViewerAction::seek_forward;
    case SDLK_PAGEUP:
        return ViewerAction::scene_back;
    case SDLK_PAGEDOWN:
        return ViewerAction::scene_forward;
    case SDLK_HOME:
        return ViewerAction::seek_home;
    case SDLK_COMMA:
        return ViewerAction::step_back;
    case SDLK_PERIOD:
        return ViewerAction::step_forward;
    default:
        return ViewerAction::none;
    }
}

SDL_Rect letterbox(int output_width, int output_height) {
    // 64 bits keep h * 4 from overflowing for any int height.
    int64_t w = output_width, h = output_height;
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    // 1920x1080 gives a width of min(1920, 1440) = 1440 and a height of 1080, at x = 240. For
    // 1080x1920 the width is the limit: 1080x810, at y = 555.
    int64_t fit_w = std::min(w, h * 4 / 3);
    int64_t fit_h = std::min(h, fit_w * 3 / 4);
    return {static_cast<int>((w - fit_w) / 2), static_cast<int>((h - fit_h) / 2),
            static_cast<int>(fit_w), static_cast<int>(fit_h)};
}

std::string next_screenshot_name(const std::string& folder) {
    namespace fs = std::filesystem;
    // The name is found, not reserved: two calls with no file written in between return the same
    // one.
    for (int n = 0; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "zelkmirl-%04d.png", n);
        std::error_code ec;
        // A failed lookup counts as taken, so a folder that cannot be examined ends in the empty
        // name, without an exception.
        if (!fs::exists(fs::path(folder) / name, ec) && !ec) return name;
    }
    return {};
}

} // namespace platform
