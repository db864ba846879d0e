// The scroll text: what the show is, how it was made, how to record it, the keys.
#include "datafile/texts.h"

#include <stdexcept>
#include <string_view>

namespace content {
namespace {

// Widest line the scroller may centre is 319 pixels; these keep a margin on both sides.
constexpr int MAX_LINE_PIXELS = 300;
constexpr size_t MAX_LINE_CHARS = 253; // and its line end: 254 read at once

constexpr std::string_view LINES[] = {
    "zelkmirl",
    "",
    "You have just watched",
    "a real-time show in 320x200",
    "and 256 colours.",
    "",
    "Seven scenes, two modules,",
    "every frame timed by the music:",
    "echoes, a chrome tunnel,",
    "a tree that grows on the beat,",
    "a slideshow, a spinning disc,",
    "warped greetings and this",
    "refracted scroller.",
    "",
    "Every picture, object, glyph",
    "and note was made by code",
    "at build time.",
    "The modules are composed and",
    "synthesised by a small program;",
    "no sample was ever recorded.",
    "",
    "It runs on a little virtual PC:",
    "mode 13h memory, a 6-bit DAC,",
    "a 70 Hz frame clock.",
    "",
    "To record the show:",
    "zelkmirl --record show.mkv",
    "(lossless) or show.mp4",
    "Every frame as a picture:",
    "zelkmirl --frames DIR",
    "The sound alone:",
    "zelkmirl --headless --wav a.wav",
    "",
    "Keys while it plays:",
    "Esc ends the show",
    "F11 or Alt+Enter: fullscreen",
    "F12 saves a screenshot",
    "P pauses, O shows the overlay",
    "",
    "Greetings to every tracker,",
    "pixel artist, coder and",
    "musician who still makes",
    "things for the joy of it.",
    "",
    "Thanks for watching!",
};

} // namespace

std::string scroll_text(const GlyphSheet& sheet) {
    std::string text;
    for (std::string_view line : LINES) {
        const int width = text_width(sheet, line);
        if (line.size() > MAX_LINE_CHARS || width > MAX_LINE_PIXELS)
            throw std::runtime_error("SCROLL_TEXT: the line \"" + std::string(line) + "\" is " +
                                     std::to_string(width) + " pixels wide, at most " +
                                     std::to_string(MAX_LINE_PIXELS) + " fit");
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace content
