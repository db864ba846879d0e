// The sound setup screen on ncurses: two lists (device, mixing rate), Enter accepts, Esc cancels.
#include "platform/desktop/setup_screen.h"

#include "platform/machine/console.h"

#include <algorithm>
#include <curses.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* TITLE = "MIDAS Sound System v0.5.0 configuration";
constexpr int KEY_ESCAPE = 27;

// The terminal in curses mode while it lives; the terminal's previous mode comes back after.
class CursesScreen {
  public:
    CursesScreen() {
        set_escdelay(25); // Esc alone cancels at once, not after a second
        // Curses draws on the terminal itself, not through the console's streams.
        screen_ = newterm(nullptr, terminal_stdout(), stdin);
        if (!screen_) initscr(); // which ends the run with curses' own message
        cbreak();
        noecho();
        keypad(stdscr, TRUE);
        curs_set(0);
    }
    ~CursesScreen() {
        endwin();
        if (screen_) delscreen(screen_);
    }
    CursesScreen(const CursesScreen&) = delete;
    CursesScreen& operator=(const CursesScreen&) = delete;

  private:
    SCREEN* screen_ = nullptr;
};

struct Menu {
    const std::vector<SetupDevice>& devices;
    const std::vector<int>& rates;
    size_t device = 0, rate = 0;
    int focus = 0; // 0: device list, 1: rate list
};

void draw_list(int y, int x, const char* heading, const std::vector<std::string>& items,
               size_t selected, bool focused) {
    attron(A_BOLD);
    mvaddstr(y, x, heading);
    attroff(A_BOLD);
    for (size_t i = 0; i < items.size(); ++i) {
        bool on = i == selected;
        if (on) attron(focused ? A_REVERSE : A_UNDERLINE);
        mvprintw(y + 2 + static_cast<int>(i), x, " %c %-28s", on ? '>' : ' ', items[i].c_str());
        if (on) attroff(focused ? A_REVERSE : A_UNDERLINE);
    }
}

void draw(const Menu& m) {
    erase();
    int width = std::max(COLS, 64);
    box(stdscr, 0, 0);
    attron(A_BOLD);
    mvaddstr(1, std::max(0, (width - static_cast<int>(std::string(TITLE).size())) / 2), TITLE);
    attroff(A_BOLD);
    std::vector<std::string> devices, rates;
    for (auto& d : m.devices) devices.push_back(d.name);
    for (int r : m.rates) rates.push_back(std::to_string(r) + " Hz");
    draw_list(3, 3, "Sound device", devices, m.device, m.focus == 0);
    draw_list(3, 36, "Mixing rate", rates, m.rate, m.focus == 1);
    if (int fixed = m.devices[m.device].fixed_rate)
        mvprintw(5 + static_cast<int>(rates.size()), 36, "(%s mixes at %d Hz)",
                 m.devices[m.device].name.c_str(), fixed);
    mvaddstr(std::min(LINES - 2, 12 + static_cast<int>(rates.size())), 3,
             "Up/Down: choose   Tab/Left/Right: other list   Enter: accept   Esc: cancel");
    refresh();
}

void move_selection(Menu& m, int step) {
    size_t& sel = m.focus == 0 ? m.device : m.rate;
    size_t count = m.focus == 0 ? m.devices.size() : m.rates.size();
    if (count == 0) return;
    sel = (sel + count + static_cast<size_t>(step)) % count; // unsigned wrap: step may be -1
}

} // namespace

const std::vector<int>& setup_mixing_rates() {
    static const std::vector<int> rates{11025, 16000, 22050, 32000, 44100, 48000};
    return rates;
}

int run_setup_screen(const std::vector<SetupDevice>& devices, SetupChoice* choice) {
    // The terminal as it was: the console may have put a pipe in its place (console_windows.cpp).
    if (!::isatty(STDIN_FILENO) || !::isatty(::fileno(terminal_stdout())) || devices.empty())
        return 1;
    Menu m{devices, setup_mixing_rates()};
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].index == choice->device) m.device = i;
    for (size_t i = 0; i < m.rates.size(); ++i)
        if (m.rates[i] == choice->rate) m.rate = i;

    CursesScreen screen;
    for (;;) {
        draw(m);
        int key = getch();
        switch (key) {
        case ERR: // the terminal is gone: nothing can answer the menu
        case KEY_ESCAPE:
            return 0;
        case '\n':
        case '\r':
        case KEY_ENTER:
            choice->device = devices[m.device].index;
            choice->rate = m.rates[m.rate];
            return 1;
        case KEY_UP:
            move_selection(m, -1);
            break;
        case KEY_DOWN:
            move_selection(m, 1);
            break;
        case '\t':
        case KEY_LEFT:
        case KEY_RIGHT:
            m.focus = 1 - m.focus;
            break;
        default:
            break;
        }
    }
}

} // namespace platform
