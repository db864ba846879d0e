// libFuzzer target for the object loader: any bytes as a packed object either load within the
// tables or end with the loader's message, never an access outside them.
#include "engine3d/mesh.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The loader keeps its records and, when it ends the run, its open file: in the show the exit
// releases them, here each input's are released after it (the link wraps calloc and fopen).
namespace {
bool tracking = false;
std::vector<void*> records;
std::vector<std::FILE*> files;
} // namespace

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(std::FILE* file);

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    void* p = __real_calloc(count, size);
    if (tracking && p) records.push_back(p);
    return p;
}
extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
    std::FILE* f = __real_fopen(path, mode);
    if (tracking && f) files.push_back(f);
    return f;
}
extern "C" int __wrap_fclose(std::FILE* file) {
    std::erase(files, file);
    return __real_fclose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::enter_own_folder();
    // The first byte picks the mesh kind; the rest is the object at the start of the file.
    fuzz::write_data_file(data + 1, size - 1, 0);
    tracking = true;
    try {
        load_mesh("fuzz.asc", data[0] & 1 ? MESH_ENVMAP : MESH_TEXTURED, 0);
    } catch (const fuzz::Exited&) {
    }
    tracking = false;
    for (int i = 0; i < mesh_count; ++i) {
        if (!meshes[i]) continue;
        // Every face the loader kept points at a view vertex of its own object.
        for (int32_t f = 0; f < meshes[i]->face_count; ++f)
            for (Vertex* v : meshes[i]->faces[f]->vertices)
                if (v < view_vertices + meshes[i]->first_vertex ||
                    v >= view_vertices + meshes[i]->end_vertex)
                    std::abort();
        meshes[i] = nullptr;
    }
    for (void* p : records) std::free(p);
    records.clear();
    for (std::FILE* f : files) __real_fclose(f);
    files.clear();
    mesh_count = 0;
    total_vertices = 0;
    total_faces = 0;
    return 0;
}
