// Music kit placeholder: plays nothing; the position advances with the clock (7.68 s a pattern).
#include "control/music_kit.h"

#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

struct Module {
    int unused;
};

namespace {
Module the_module;
SoundDevice device{"No Sound", {"No Sound", nullptr, nullptr, nullptr}, 1, 0, 0, 0};
platform::Nanos play_start = 0;
} // namespace

const char* kit_error_message(int code) {
    switch (code) {
    case KIT_OK: return "OK";
    case KIT_ERR_OUT_OF_MEMORY: return "Out of memory";
    case KIT_ERR_FILE_NOT_FOUND: return "File does not exist";
    case KIT_ERR_INVALID_MODULE: return "Invalid module file";
    default: return "Undefined error";
    }
}
int kit_set_defaults() { return KIT_OK; }
int kit_detect_device(int* device_index) {
    *device_index = KIT_DEVICE_OFFLINE;
    return KIT_OK;
}
int kit_setup_screen() { return 1; }
int kit_measure_refresh(int32_t* count) {
    *count = 17045;
    return KIT_OK;
}
int kit_sync_enabled() { return 1; }
int kit_init() { return KIT_OK; }
const SoundDevice* kit_device() { return &device; }
int kit_load_module(const char*, Module** module) {
    *module = &the_module;
    return KIT_OK;
}
int kit_sync_timer(int32_t) { return KIT_OK; }
int kit_play_module(Module*) {
    play_start = platform::clock_now();
    return KIT_OK;
}
int kit_get_play_status(PlayStatus* status) {
    platform::clock_charge(platform::POLL_COST);
    long long rows = (platform::clock_now() - play_start) / 120'000'000;
    *status = {static_cast<uint32_t>(rows / 64), 0, static_cast<uint32_t>(rows % 64), 125, 6, -1};
    return KIT_OK;
}
int kit_play_module_from(Module* m, uint32_t) { return kit_play_module(m); }
int kit_stop_module(Module*) { return KIT_OK; }
int kit_free_module(Module*) { return KIT_OK; }
int kit_close() { return KIT_OK; }
void kit_fatal_error(int code) {
    kit_close();
    std::fprintf(stderr, "MIDAS Error: %s\n", kit_error_message(code));
    std::exit(255);
}
