// The music kit: module loading and playback, sound devices, setup screen, the display timer.
// Every operation returns an error code, 0 meaning success.
#pragma once
#include <cstdint>

enum KitError : int {
    KIT_OK = 0,
    KIT_ERR_OUT_OF_MEMORY = 1,
    KIT_ERR_FILE_NOT_FOUND = 2,
    KIT_ERR_INVALID_MODULE = 3,
    KIT_ERR_DEVICE = 4, // the sound device cannot be used
    KIT_ERR_NOT_PLAYING = 5,
    KIT_ERR_UNDEFINED = 6,
};

// Device list indices (0 and 4 are the preferred outputs).
enum KitDevice : int {
    KIT_DEVICE_SYSTEM = 0,  // the system's audio output
    KIT_DEVICE_OFFLINE = 4, // rendered in step with the virtual clock
    KIT_DEVICE_NONE = 5,    // no sound (always found)
};

struct SoundDevice {
    const char* name;
    const char* card_type_names[4];
    int card_type; // counted from 1
    unsigned port;
    int irq;
    int dma;
};

struct PlayStatus {
    uint32_t position; // order-list index (skip markers counted)
    uint32_t pattern;
    uint32_t row;
    uint32_t tempo;
    uint32_t speed;
    int32_t sync; // last sync value, -1 none
    // Port extensions, for telling a wait that can never end:
    double time;        // seconds of sound played since the output opened
    double song_length; // seconds of one pass through the song (at least one turn of its loop)
};

struct Module; // a loaded module

const char* kit_error_message(int code);
int kit_set_defaults();
int kit_detect_device(int* device_index);
// The setup screen: 0 if the user cancelled, 1 when accepted.
int kit_setup_screen();
int kit_measure_refresh(int32_t* timer_count_per_frame);
// Nonzero if the refresh measurement locked on.
int kit_sync_enabled();
int kit_init();
const SoundDevice* kit_device();
int kit_load_module(const char* file_name, Module** module);
int kit_sync_timer(int32_t timer_count_per_frame);
int kit_play_module(Module* module);
// Port extension for starting the show at a scene: plays from this order position, row 0.
int kit_play_module_from(Module* module, uint32_t order_position);
int kit_get_play_status(PlayStatus* status);
int kit_stop_module(Module* module);
int kit_free_module(Module* module);
int kit_close();
// Closes the kit, prints "MIDAS Error: <message>" on stderr, exits with status 255.
[[noreturn]] void kit_fatal_error(int code);
// Port extension: the playing module cannot time the show (it came back round twice while a
// scene waited for `waited_for`). Closes the kit, says so in one line on stderr, exits with
// status 255 as a music error does.
[[noreturn]] void kit_fatal_wait(const char* scene, const char* waited_for);
