// The system's audio output in the browser: the module rendered ahead on the page's flow into
// Web Audio buffers queued back to back on the audio context's clock, which says what sounds.
#include "platform/audio/audio_backends.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <vector>

// The page's side (page.js): Module.zAudio, made by the start button (a gesture starts sound).
// clang-format off
EM_JS(int, web_audio_available, (), { return Module.zAudio && Module.zAudio.ready() ? 1 : 0; });
EM_JS(double, web_audio_rate, (), { return Module.zAudio.rate(); });
EM_JS(double, web_audio_sounding_time, (), { return Module.zAudio.soundingTime(); });
EM_JS(double, web_audio_queue_time, (), { return Module.zAudio.queueTime(); });
EM_JS(void, web_audio_queue, (const float* left, const float* right, int frames, double when),
      { Module.zAudio.queue(left, right, frames, when); });
EM_JS(void, web_audio_pause, (int paused), { Module.zAudio.pause(paused != 0); });
EM_JS(void, web_audio_restarted, (), { Module.zAudio.restarted(); });
// clang-format on

namespace platform {
namespace {

constexpr uint64_t CHUNK_FRAMES = 2048;  // one queued buffer: 46 ms at 44,100 Hz
constexpr double LEAD_SECONDS = 0.15;    // how far ahead of the context's clock we render
constexpr double RESTART_SECONDS = 0.03; // a queue that ran dry starts again this far ahead

class WebAudioOutput : public AudioOutputBackend {
  public:
    explicit WebAudioOutput(int rate) : rate_(rate) { pump(); }
    ~WebAudioOutput() override { current = nullptr; }

    void play(ModulePlayer* player, uint32_t order_position) override {
        // Rendered ahead belongs to the old module: it still plays out, the new one follows it.
        timeline.clear();
        player_ = player;
        if (player_) player_->start(order_position);
        pump();
    }

    uint64_t sounding_sample() override {
        pump();
        return sounding_sample_now();
    }

    // Where the context's clock is in our samples: never beyond what was rendered, never back.
    uint64_t sounding_sample_now() const override {
        if (paused_ || !anchored_) return heard_;
        double t = web_audio_sounding_time();
        double at = static_cast<double>(anchor_sample_) + (t - anchor_time_) * rate_;
        uint64_t est = at > 0 ? static_cast<uint64_t>(at) : 0;
        est = std::clamp(est, heard_, rendered_);
        heard_ = est;
        return est;
    }

    uint64_t rendered_end() const override { return rendered_; }
    int rate() const override { return rate_; }

    void pause(bool paused) override {
        if (paused) sounding_sample_now();
        paused_ = paused;
        web_audio_pause(paused ? 1 : 0);
    }

    // Renders and queues buffers until the queue reaches LEAD_SECONDS ahead of the clock.
    void pump() {
        if (paused_) return;
        for (int guard = 0; guard < 64; ++guard) {
            double now = web_audio_queue_time();
            double next = anchor_time_ + static_cast<double>(rendered_ - anchor_sample_) / rate_;
            if (!anchored_ || next < now + 0.005) {
                // First buffer, or the page was too busy and the queue ran dry: the sound
                // picks up where it was, a little later, and the clock mapping moves with it.
                if (anchored_) web_audio_restarted();
                anchored_ = true;
                anchor_sample_ = rendered_;
                anchor_time_ = now + RESTART_SECONDS;
                next = anchor_time_;
            }
            if (next > now + LEAD_SECONDS) return;
            render_chunk(next);
        }
    }

    static WebAudioOutput* current;

  private:
    void render_chunk(double when) {
        std::span<float> out(mix_.data(), mix_.size());
        if (player_)
            player_->render(rate_, rendered_, out, timeline);
        else
            std::fill(out.begin(), out.end(), 0.0f);
        for (uint64_t i = 0; i < CHUNK_FRAMES; ++i) {
            left_[i] = mix_[2 * i];
            right_[i] = mix_[2 * i + 1];
        }
        web_audio_queue(left_.data(), right_.data(), static_cast<int>(CHUNK_FRAMES), when);
        rendered_ += CHUNK_FRAMES;
    }

    int rate_;
    ModulePlayer* player_ = nullptr;
    uint64_t rendered_ = 0;
    bool anchored_ = false;
    uint64_t anchor_sample_ = 0; // this sample plays at anchor_time_ on the context's clock
    double anchor_time_ = 0;
    mutable uint64_t heard_ = 0;
    bool paused_ = false;
    std::array<float, 2 * CHUNK_FRAMES> mix_{};
    std::array<float, CHUNK_FRAMES> left_{}, right_{};
};

WebAudioOutput* WebAudioOutput::current = nullptr;

} // namespace

std::unique_ptr<AudioOutputBackend> make_system_output(int) {
    if (!web_audio_available()) return nullptr;
    auto out = std::make_unique<WebAudioOutput>(static_cast<int>(web_audio_rate()));
    WebAudioOutput::current = out.get();
    return out;
}

bool system_output_available() {
    return web_audio_available() != 0;
}

} // namespace platform

// The page's timer keeps the queue full while the show waits.
extern "C" EMSCRIPTEN_KEEPALIVE void web_audio_pump() {
    if (platform::WebAudioOutput::current) platform::WebAudioOutput::current->pump();
}
