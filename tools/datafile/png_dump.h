// Indexed PNG of a content picture, for looking at what the builder made.
#pragma once
#include "datafile/image.h"

#include <string>

namespace content {

// Writes the picture with its palette; throws std::runtime_error on failure.
void write_png(const Image& image, const std::string& path);

} // namespace content
