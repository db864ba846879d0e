// The music kit: the show's sound operations on the port's module player and sound outputs.
#include "control/music_kit.h"

#include "platform/audio/audio.h"
#include "platform/audio/audio_output.h"
#include "platform/desktop/setup_screen.h"
#include "platform/machine/clock.h"
#include "platform/machine/data_files.h"
#include "platform/machine/sinks.h"
#include "platform/machine/system.h"
#include "platform/machine/trace.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Keeps the list of loaded modules and at most one playing module, and turns the show's requests
// into calls on the platform audio layer. Detection, the setup screen and the refresh measurement
// fill in the shared configuration, and kit_init then opens the output from it, so a change of
// device or rate needs another kit_init to be heard. Playing needs both an opened output and a
// module from kit_load_module. Callers hold plain Module pointers, which are checked against the
// list before play, stop or free follows them.
struct Module {
    std::unique_ptr<platform::ModulePlayer> player;
    std::string name;
    double song_length = 0.0;
};

namespace {

constexpr double TIMER_HZ = 1193180.0;    // the PC's programmable interval timer
constexpr int32_t FALLBACK_COUNT = 17045; // 70 Hz
constexpr int DEFAULT_RATE = 44100;

struct KitConfig {
    // Zero is a real device index, so the unset state has to be negative.
    int device = -1; // -1: detect
    int rate = DEFAULT_RATE;
    bool sync = true;
};

KitConfig config;
int detected_device = KIT_DEVICE_NONE;
bool initialised = false;
int32_t timer_count = FALLBACK_COUNT;
// Owns the modules. Callers' handles point at the Module objects rather than at vector slots, so
// they stay valid when the vector grows or another module is erased.
std::vector<std::unique_ptr<Module>> loaded_modules;
// Borrowed from loaded_modules, null when nothing plays. It must be cleared before its module is
// erased.
Module* playing = nullptr;

// Device records: name, card-type names, selected type, port, IRQ, DMA (none here has the last
// three).
SoundDevice system_device{"System Sound Output", {"SDL2 audio output, stereo"}, 1, 0, 0, 0};
SoundDevice offline_device{"Offline Renderer", {"Virtual clock, 44100 Hz stereo"}, 1, 0, 0, 0};
SoundDevice no_sound_device{"No Sound", {"No Sound"}, 1, 0, 0, 0};

// A choice from the setup screen wins over detection. With neither made, the result is
// KIT_DEVICE_NONE.
int selected_device() {
    return config.device >= 0 ? config.device : detected_device;
}

const SoundDevice* device_record(int index) {
    switch (index) {
    case KIT_DEVICE_SYSTEM:
        return &system_device;
    case KIT_DEVICE_OFFLINE:
        return &offline_device;
    default:
        return &no_sound_device;
    }
}

// Load errors without a code of their own are reported as an invalid module.
int load_error_code(platform::LoadError e) {
    switch (e) {
    case platform::LoadError::none:
        return KIT_OK;
    case platform::LoadError::file_not_found:
        return KIT_ERR_FILE_NOT_FOUND;
    case platform::LoadError::out_of_memory:
        return KIT_ERR_OUT_OF_MEMORY;
    default:
        return KIT_ERR_INVALID_MODULE;
    }
}

// Compares addresses only and never follows the pointer, so null or an already freed handle just
// gives false.
bool is_loaded(const Module* module) {
    for (auto& m : loaded_modules)
        if (m.get() == module) return true;
    return false;
}

} // namespace

const char* kit_error_message(int code) {
    switch (code) {
    case KIT_OK:
        return "OK";
    case KIT_ERR_OUT_OF_MEMORY:
        return "Out of memory";
    case KIT_ERR_FILE_NOT_FOUND:
        return "File does not exist";
    case KIT_ERR_INVALID_MODULE:
        return "Invalid module file";
    case KIT_ERR_DEVICE:
        return "Sound device does not respond";
    case KIT_ERR_NOT_PLAYING:
        return "No module is playing";
    default:
        return "Undefined error";
    }
}

// Resets the choices only: the detected device, the loaded modules and an open output stay as they
// are.
int kit_set_defaults() {
    config = KitConfig{};
    timer_count = FALLBACK_COUNT;
    return KIT_OK;
}

int kit_detect_device(int* device_index) {
    detected_device = platform::audio_detect_device();
    *device_index = detected_device;
    return KIT_OK;
}

// The choice is edited in a copy, so cancelling leaves the configuration untouched.
int kit_setup_screen() {
    std::vector<platform::SetupDevice> devices;
    for (int index : {KIT_DEVICE_SYSTEM, KIT_DEVICE_OFFLINE, KIT_DEVICE_NONE}) {
        if (!platform::audio_device_usable(index)) continue;
        // The system device is offered only where it was found.
        if (index == KIT_DEVICE_SYSTEM && detected_device != KIT_DEVICE_SYSTEM) continue;
        devices.push_back({index, device_record(index)->name,
                           index == KIT_DEVICE_OFFLINE ? platform::AUDIO_RATE : 0});
    }
    platform::SetupChoice choice{selected_device(), config.rate};
    if (platform::run_setup_screen(devices, &choice) == 0) return 0;
    config.device = choice.device;
    config.rate = choice.rate;
    return 1;
}

int kit_measure_refresh(int32_t* timer_count_per_frame) {
    platform::RefreshMeasurement m = platform::measure_display_refresh();
    config.sync = m.locked && m.display_hz > 0;
    // Timer ticks in one display frame, truncated: 60 Hz gives 1193180 / 60 = 19886. Without a
    // lock, or with a rate of zero, the fallback avoids a division by zero.
    timer_count = config.sync ? static_cast<int32_t>(TIMER_HZ / m.display_hz) : FALLBACK_COUNT;
    const auto& fps = platform::options().fps;
    // A frame rate given in the options overrides the measured one for the clock, but not for the
    // timer count.
    platform::clock_set_frame_rate(fps ? *fps : platform::frame_clock_hz(m.display_hz, m.locked));
    *timer_count_per_frame = timer_count;
    return KIT_OK;
}

int kit_sync_enabled() {
    return config.sync ? 1 : 0;
}

int kit_init() {
    int device = selected_device();
    if (!platform::audio_open(device, config.rate)) return KIT_ERR_DEVICE;
    initialised = true;
    return KIT_OK;
}

const SoundDevice* kit_device() {
    return device_record(selected_device());
}

int kit_load_module(const char* file_name, Module** module) {
    platform::LoadError error = platform::LoadError::none;
    auto player =
        platform::ModulePlayer::load(file_name ? platform::show_file_path(file_name) : "", &error);
    if (!player) return load_error_code(error);
    // A song too short to measure still counts as a row's length: a pass takes some time.
    const double length = std::max(player->song_length(), 0.1);
    // The length was read above because the player is moved away here.
    loaded_modules.push_back(
        std::make_unique<Module>(Module{std::move(player), file_name, length}));
    *module = loaded_modules.back().get();
    return KIT_OK;
}

int kit_sync_timer(int32_t timer_count_per_frame) {
    if (timer_count_per_frame <= 0) return KIT_ERR_UNDEFINED;
    timer_count = timer_count_per_frame;
    return KIT_OK;
}

int kit_play_module(Module* module) {
    return kit_play_module_from(module, 0);
}

int kit_play_module_from(Module* module, uint32_t order_position) {
    if (!initialised) return KIT_ERR_DEVICE;
    // The list check must come first, since the order count is read through the module. Positions
    // run from 0 to order_count - 1, so an empty order list refuses even position 0.
    if (!is_loaded(module) || order_position >= module->player->order_count())
        return KIT_ERR_UNDEFINED;
    // Also applies when the same module is restarted, so the trace shows a stop before each new
    // start.
    if (playing) kit_stop_module(playing);
    platform::audio_play(module->player.get(), order_position);
    playing = module;
    platform::trace_event("module_start", module->name.c_str());
    return KIT_OK;
}

int kit_get_play_status(PlayStatus* status) {
    // Charged even when nothing plays, so a polling loop costs clock time whichever way it
    // returns.
    platform::clock_charge(platform::POLL_COST);
    if (!playing) return KIT_ERR_NOT_PLAYING;
    platform::RowStamp row;
    // Before the first row has sounded the player stands where it was started.
    if (!platform::audio_poll(&row)) row = playing->player->start_row();
    const double rate = platform::audio_output_rate();
    // Counted in samples of the output, so 88200 samples at 44100 Hz are 2.0 seconds. poll_music's
    // check for endless waits compares this with song_length.
    const double time =
        rate > 0 ? static_cast<double>(platform::audio_sounding_sample()) / rate : 0.0;
    *status = {row.order, row.pattern, row.row, row.tempo,
               row.speed, -1,          time,    playing->song_length};
    return KIT_OK;
}

int kit_stop_module(Module* module) {
    if (!is_loaded(module)) return KIT_ERR_UNDEFINED;
    // Stopping a loaded module that is not the playing one succeeds and leaves the music alone.
    if (playing != module) return KIT_OK;
    platform::audio_play(nullptr, 0);
    playing = nullptr;
    platform::trace_event("module_stop", module->name.c_str());
    return KIT_OK;
}

int kit_free_module(Module* module) {
    if (!is_loaded(module)) return KIT_ERR_UNDEFINED;
    // The audio layer was handed this module's raw player pointer, so it must let go before the
    // erase destroys the player. The name is traced before the erase for the same reason.
    kit_stop_module(module);
    platform::trace_event("module_free", module->name.c_str());
    std::erase_if(loaded_modules, [module](auto& m) { return m.get() == module; });
    return KIT_OK;
}

// Modules stay loaded, but playing them returns KIT_ERR_DEVICE until kit_init succeeds again.
int kit_close() {
    if (playing) kit_stop_module(playing);
    platform::audio_close();
    initialised = false;
    return KIT_OK;
}

void kit_fatal_wait(const char* scene, const char* waited_for) {
    // Copied before kit_close, which clears the playing module.
    const std::string name = playing ? playing->name : std::string("the module");
    kit_close();
    const std::string who = scene && *scene ? std::string("the ") + scene + " scene" : "the show";
    std::fprintf(stderr,
                 "zelkmirl: %s does not fit the show: its music came back round twice while "
                 "%s waited for %s (use the modules the build makes)\n",
                 name.c_str(), who.c_str(), waited_for);
    platform::note_file_named(); // the line above is the whole message
    program_exit(255);
}

void kit_fatal_error(int code) {
    kit_close();
    std::fprintf(stderr, "MIDAS Error: %s\n", kit_error_message(code));
    program_exit(255);
}
