// zelkmirl-compose: writes the show's two modules (placeholder until the composer lands).
#include <cstdio>
#include <string>
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkmirl-compose OUTPUT_DIR\n");
        return 2;
    }
    for (const char* name : {"mirl-kob.s3m", "mirl-vut.s3m"}) {
        std::FILE* f = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
        if (!f) return 1;
        std::fclose(f);
    }
    return 0;
}
