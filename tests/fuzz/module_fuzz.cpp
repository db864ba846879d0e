// libFuzzer target for module loading as the kit does it: any bytes load or fail with a kit
// error, and a loaded module renders its first rows without a fault.
#include "platform/audio/audio_timeline.h"
#include "platform/audio/player.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LoadError error = platform::LoadError::none;
    auto player = platform::ModulePlayer::load_memory(std::span<const uint8_t>(data, size), &error);
    if (!player) return 0;
    static platform::RowTimeline timeline;
    std::vector<float> out(2 * 2048);
    (void)player->song_length();
    const uint32_t orders = player->order_count();
    for (uint32_t start : {0u, orders ? orders - 1 : 0u}) {
        player->start(start);
        for (int piece = 0; piece < 4; ++piece)
            player->render(44100, static_cast<uint64_t>(piece) * 2048, out, timeline);
        timeline.clear();
    }
    return 0;
}
