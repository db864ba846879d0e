// Stills of the objects as the show draws them, for looking at what the builder made.
#pragma once
#include "datafile/builder.h"

#include <string>
#include <vector>

namespace content {

// Writes <ROW>_front.png and <ROW>_tumbled.png for every object into dir: the object at hover
// depth over black, environment-mapped with MESH_TEXTURE (the ground textured with
// TREE_TEXTURE through its u, v, seen from above).
void write_object_previews(const std::vector<BuiltPicture>& built, const std::string& dir);

// One line per object: vertices, faces and bytes against its row.
void print_object_sizes();

} // namespace content
