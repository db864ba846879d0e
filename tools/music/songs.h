// The show's two modules, composed in code.
#pragma once
#include "s3m_writer.h"

#include "score.h"

namespace songs {

// The first module: opening (positions 0-9) and 3D objects (10-24), D minor.
s3m::Song first_module();
// The second module: tree, slideshow, disc, greetings and scroller, E minor.
s3m::Song second_module();

// Channel layout both modules share; pans set the stereo picture.
const score::Band& band();
void set_up_channels(s3m::Song& song);

} // namespace songs
