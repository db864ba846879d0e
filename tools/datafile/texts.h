// The show's texts in the data file: the scroll text that closes the show.
#pragma once
#include "datafile/glyphs.h"

#include <string>

namespace content {

// The scroll text as the file holds it: one line per "\n". Throws, naming the line, when a
// line is too long for the scroller (254 characters, or 320 pixels in the font).
std::string scroll_text(const GlyphSheet& sheet);

} // namespace content
