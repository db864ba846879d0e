// zelkmirl-mkdata: writes the show's data file (placeholder until the builder lands).
#include <cstdio>
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkmirl-mkdata OUTPUT\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fclose(f);
    return 0;
}
