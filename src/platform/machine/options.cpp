// Parses the port's options with getopt_long; everything else is the show's own argument.
#include "platform/machine/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace platform {
namespace {

// Turns the command line into a ParseResult: options to run with, a text to print before a
// successful exit, or a one-line usage error. parse_options takes the words in order, checks
// numbers and scene names as it meets them, and returns at the first error or at a help or version
// request. Words that are not the port's options are only counted, and the count becomes
// show_argc. File names and the key script are stored as given, without being opened or parsed.
// The check that compares two options waits until all words are read.
enum : int {
    OPT_HELP = 1000,
    OPT_VERSION,
    OPT_HEADLESS,
    OPT_FULLSCREEN,
    OPT_NOSYNC,
    OPT_SCALE,
    OPT_FPS,
    OPT_KEYS,
    OPT_TRACE,
    OPT_RECORD,
    OPT_RECORD_SIZE,
    OPT_FRAMES,
    OPT_FRAME_SUMS,
    OPT_WAV,
    OPT_SCENE,
    OPT_UNTIL,
    OPT_DURATION,
    OPT_FLASH_REPORT,
    OPT_REDUCE_FLASHING,
};

// The null flag pointer makes getopt_long return the OPT_ code itself, and the zero entry marks
// the end of the table. Options with a value accept both --fps 70 and --fps=70. getopt_long also
// accepts a unique beginning of a name, such as --head for --headless, so a new entry can make a
// shortened form ambiguous. An exact name still wins: --record is not confused with --record-size.
const option long_options[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"headless", no_argument, nullptr, OPT_HEADLESS},
    {"fullscreen", no_argument, nullptr, OPT_FULLSCREEN},
    {"nosync", no_argument, nullptr, OPT_NOSYNC},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"fps", required_argument, nullptr, OPT_FPS},
    {"keys", required_argument, nullptr, OPT_KEYS},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {"record", required_argument, nullptr, OPT_RECORD},
    {"record-size", required_argument, nullptr, OPT_RECORD_SIZE},
    {"frames", required_argument, nullptr, OPT_FRAMES},
    {"frame-sums", required_argument, nullptr, OPT_FRAME_SUMS},
    {"wav", required_argument, nullptr, OPT_WAV},
    {"scene", required_argument, nullptr, OPT_SCENE},
    {"until", required_argument, nullptr, OPT_UNTIL},
    {"duration", required_argument, nullptr, OPT_DURATION},
    {"flash-report", required_argument, nullptr, OPT_FLASH_REPORT},
    {"reduce-flashing", no_argument, nullptr, OPT_REDUCE_FLASHING},
    {nullptr, 0, nullptr, 0},
};

// Accepts text only if strtod uses all of it and the value lies within lo and hi, both included:
// 70 passes, 70x and an empty value do not. Written as a negated range test, the condition also
// rejects NaN, for which every comparison is false. On failure *out keeps its old value.
bool parse_number(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

// Starts from a fresh result, so the options read before the error are dropped and the caller gets
// defaults with the message.
ParseResult fail(const std::string& what) {
    ParseResult r;
    r.outcome = ParseOutcome::exit_usage;
    r.message = "zelkmirl: " + what + " (see zelkmirl --help)";
    return r;
}

} // namespace

// The match is exact and case-sensitive: tree gives 2, Tree gives -1. An option left empty also
// gives -1, which the --until check relies on.
int scene_index(const std::string& name) {
    for (int i = 0; i < SCENE_COUNT; ++i)
        if (name == SCENE_NAMES[i]) return i;
    return -1;
}

// The scene names and limits are written out by hand here and again in the error messages of
// parse_options, so a change to SCENE_NAMES or to a range has to be made in those places too.
std::string help_text() {
    return "Usage: zelkmirl [OPTION]... [SETUP]\n"
           "Plays the zelkmirl show in a window. Reads zelkmirl.dat, mirl-kob.s3m and "
           "mirl-vut.s3m\n"
           "from the current directory, else from the program's installed data or build folder.\n"
           "Any argument that is not an option opens the sound setup.\n"
           "\n"
           "Options:\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "  --headless          run without a window, on the virtual clock, as fast as possible\n"
           "  --fullscreen        start in fullscreen\n"
           "  --scale N           window size 320xN by 240xN (default 1280x960)\n"
           "  --fps N             frame clock in Hz (0: no wait at all)\n"
           "  --keys SCRIPT       scripted keys, e.g. 12.5:esc,40:space (seconds on the clock)\n"
           "  --trace FILE        write one line per show event (scenes, modules, positions)\n"
           "  --record FILE       record the show to a file: .mkv lossless (every frame exact,\n"
           "                      FLAC sound), .mp4 for sharing (H.264, AAC), .gif an animated\n"
           "                      picture of a part (needs --duration or --until)\n"
           "  --record-size WxH   size of the recorded picture (default 320x200, shown at 4:3;\n"
           "                      .mp4 1440x1080; .gif 320x200 or a whole multiple)\n"
           "  --frames DIR        save every frame shown as an indexed PNG, with an index file\n"
           "  --frame-sums FILE   write each frame shown's number and a checksum of its pixels\n"
           "                      and palette (FNV-1a), one line each, to compare two runs\n"
           "  --wav FILE          save the sound of a headless run as a WAV file\n"
           "  --scene NAME        start at a scene: opening objects tree slideshow disc greetings\n"
           "                      scroller\n"
           "  --until NAME        end as that scene begins (a part of the show; status 0)\n"
           "  --duration SECONDS  end after that much show time (a part of the show; status 0);\n"
           "                      both work with --record, --frames, --wav and in the window\n"
           "  --flash-report FILE\n"
           "                      run on the virtual clock and measure every frame shown for\n"
           "                      flashes (general and red, per 10-degree window and whole\n"
           "                      screen); FILE (- for standard output) gets one row a second\n"
           "                      and a verdict per scene; status 3 when a second fails\n"
           "  --reduce-flashing   limit flashes in what is shown (window, recordings, frames,\n"
           "                      screenshots; these are then RGB), never the show itself\n"
           "  --nosync            act as if the display refresh cannot be measured\n"
           "\n"
           "Keys: Esc ends the show; Alt+Enter or F11 fullscreen; F12 screenshot; P pause;\n"
           "O overlay.\n"
           "\n"
           "Exit status: 0 a complete show or part, 1 Esc or a data error, 2 a usage or output\n"
           "error, 3 the flash report found a failing second, 255 a sound error.\n";
}

ParseResult parse_options(int argc, char** argv) {
    ParseResult r;
    Options& o = r.options;
    int show_args = 0;
    // Keeps getopt_long from printing its own errors; the caller gets one message through fail
    // instead.
    opterr = 0;
    optind = 0; // full re-initialisation of getopt (GNU)
    int last_counted = -1;
    for (;;) {
        int index_before = optind;
        // The leading '-' returns each plain word in its place as code 1 instead of moving it
        // behind the options, and the ':' after it tells a missing value (':') from an unknown
        // option ('?'). The OPT_ codes start at 1000, clear of these character values.
        int c = getopt_long(argc, argv, "-:", long_options, nullptr);
        if (c == -1) break;
        double v = 0;
        switch (c) {
        case 1: // not an option: the show's own argument
            ++show_args;
            break;
        case OPT_HELP:
            // Returns at once, so words after --help are not checked, while an error in front of
            // it has already been reported.
            r.outcome = ParseOutcome::exit_success;
            r.message = help_text();
            return r;
        case OPT_VERSION:
            r.outcome = ParseOutcome::exit_success;
            r.message = std::string("zelkmirl ") + ZELKMIRL_VERSION + "\n";
            return r;
        case OPT_HEADLESS:
            o.headless = true;
            break;
        case OPT_FULLSCREEN:
            o.fullscreen = true;
            break;
        case OPT_NOSYNC:
            o.no_sync = true;
            break;
        case OPT_SCALE:
            // The range test runs first, so the cast to int is made only on a value from 1 to 16.
            // 2.5 passes the range but differs from its cast, 2, and is refused.
            if (!parse_number(optarg, 1, 16, &v) || v != static_cast<int>(v))
                return fail("--scale wants a whole number from 1 to 16");
            o.scale = static_cast<int>(v);
            break;
        case OPT_FPS:
            // Below 1 Hz a tick's time would leave the clock's range.
            if (!parse_number(optarg, 0, 1000, &v) || (v > 0 && v < 1))
                return fail("--fps wants 0 or a rate from 1 to 1000");
            // Zero is a real choice here (no wait), so fps is an optional: empty means that the
            // option was not given.
            o.fps = v;
            break;
        case OPT_KEYS:
            o.keys = optarg;
            break;
        case OPT_TRACE:
            o.trace = optarg;
            break;
        case OPT_RECORD:
            o.record = optarg;
            break;
        case OPT_RECORD_SIZE: {
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text: 1440x1080 fills two fields and passes,
            // 1440x1080p fills three and is refused. Both sides must be even, from 16x16 up to
            // 7680x4320.
            if (std::sscanf(optarg, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 ||
                w > 7680 || h > 4320 || (w % 2) || (h % 2))
                return fail("--record-size wants WIDTHxHEIGHT, even numbers, e.g. 1440x1080");
            o.record_width = w;
            o.record_height = h;
            break;
        }
        case OPT_FRAMES:
            o.frames = optarg;
            break;
        case OPT_FRAME_SUMS:
            o.frame_sums = optarg;
            break;
        case OPT_WAV:
            o.wav = optarg;
            break;
        case OPT_SCENE:
        case OPT_UNTIL:
            // Only the name is checked here. The order of the two scenes is compared after the
            // loop, because --until may be written before --scene. From objects (1) until tree (2)
            // passes; --until opening is refused whatever the start, since a missing --scene
            // counts as 0.
            if (scene_index(optarg) < 0)
                return fail(std::string("unknown scene ") + optarg +
                            " (opening objects tree slideshow disc greetings scroller)");
            (c == OPT_SCENE ? o.scene : o.until) = optarg;
            break;
        case OPT_DURATION:
            // A day of show time is far past its end; below a frame nothing would be shown.
            if (!parse_number(optarg, 0.015, 86400, &v))
                return fail("--duration wants seconds of show time, from 0.015 to 86400");
            o.duration = v;
            break;
        case OPT_FLASH_REPORT:
            o.flash_report = optarg;
            break;
        case OPT_REDUCE_FLASHING:
            o.reduce_flashing = true;
            break;
        case ':':
            // A value can be missing only when the option is the last word, and optind has then
            // moved past it, so optind - 1 is the option itself.
            return fail(std::string("option ") + argv[optind - 1] + " needs a value");
        default: { // '?': unknown
            const char* arg = argv[optind > index_before ? optind - 1 : index_before];
            // An ambiguous beginning such as --fra, or a value given to a plain switch as in
            // --nosync=1, also ends here and is reported as unknown.
            if (arg && std::strncmp(arg, "--", 2) == 0)
                return fail(std::string("unknown option ") + arg);
            // A single-dash word (a DOS-style switch) is the show's own argument.
            int at = optind > index_before ? optind - 1 : index_before;
            if (at != last_counted) ++show_args;
            last_counted = at;
            break;
        }
        }
    }
    // The part ends at a scene after the one it starts with.
    if (!o.until.empty() && scene_index(o.until) <= std::max(scene_index(o.scene), 0))
        return fail("--until wants a scene after the one the show starts with (" +
                    (o.scene.empty() ? std::string("opening") : o.scene) + ")");
    // After "--" every word is the show's.
    if (optind < argc) show_args += argc - optind;
    // The program name counts as one: zelkmirl --fps 70 x gives 2, and a run with options alone
    // gives 1.
    o.show_argc = 1 + show_args;
    return r;
}

} // namespace platform
