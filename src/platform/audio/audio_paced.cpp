// The paced outputs: the offline renderer and "no sound". Both render on the main flow, one
// step ahead of the clock, so a row that starts on the sample due now is already stamped.
#include "platform/audio/audio_backends.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr uint64_t RENDER_STEP = OFFLINE_RENDER_STEP;

class PacedOutput : public OfflineOutput {
  public:
    PacedOutput(int rate, bool deliver, std::unique_ptr<WavWriter> wav, uint64_t start)
        : rate_(rate), deliver_(deliver), wav_(std::move(wav)), delivered_(start), ahead_(start) {
        pending_.reserve(2 * RENDER_STEP * 64);
    }

    // The taps and the WAV file get the sound up to the moment the output closes.
    ~PacedOutput() override { catch_up(clock_now()); }

    // Brings the output to clock time t: frames [.., floor(t * rate / 1e9)) are delivered, and
    // at least the frame due at t is rendered.
    void catch_up(Nanos t) override {
        uint64_t target = frames_at(t, rate_);
        if (target < delivered_) return;
        render_until(target + 1);
        deliver(target - delivered_);
    }

    void play(ModulePlayer* player, uint32_t order_position) override {
        catch_up(clock_now());
        // What was rendered ahead belongs to the old module: the new one starts on the frame
        // due now.
        pending_.clear();
        read_ = 0;
        ahead_ = delivered_;
        timeline.clear();
        player_ = player;
        if (player_) player_->start(order_position, deliver_ && (wav_ || audio_has_taps()));
        render_until(delivered_ + 1);
    }

    uint64_t sounding_sample() override {
        catch_up(clock_now());
        return delivered_;
    }
    uint64_t sounding_sample_now() const override { return delivered_; }
    uint64_t rendered_end() const override { return ahead_; }
    int rate() const override { return rate_; }

  private:
    void render_until(uint64_t frame) {
        while (ahead_ < frame) {
            // What is delivered leaves the front now and then, not on every delivery: what
            // stays behind is moved once per many steps.
            if (read_ > 0 && pending_.size() + 2 * RENDER_STEP > pending_.capacity()) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(read_));
                read_ = 0;
            }
            size_t at = pending_.size();
            pending_.resize(at + 2 * RENDER_STEP, 0.0f);
            std::span<float> piece(pending_.data() + at, 2 * RENDER_STEP);
            if (player_) player_->render(rate_, ahead_, piece, timeline);
            ahead_ += RENDER_STEP;
        }
    }

    void deliver(uint64_t frames) {
        if (frames == 0) return;
        float* samples = pending_.data() + read_;
        if (deliver_) deliver_offline(samples, frames, wav_.get());
        read_ += 2 * frames;
        if (read_ == pending_.size()) {
            pending_.clear();
            read_ = 0;
        }
        delivered_ += frames;
    }

    int rate_;
    bool deliver_;
    std::unique_ptr<WavWriter> wav_;
    ModulePlayer* player_ = nullptr;
    uint64_t delivered_; // frames handed on (the sample sounding now)
    uint64_t ahead_;     // frames rendered; pending_ holds [delivered_, ahead_) from read_ on
    std::vector<float> pending_;
    size_t read_ = 0;
};

} // namespace

uint64_t frames_at(Nanos t, int rate) {
    if (t <= 0) return 0;
    auto ns = static_cast<uint64_t>(t);
    auto r = static_cast<uint64_t>(rate);
    return ns / 1'000'000'000 * r + ns % 1'000'000'000 * r / 1'000'000'000;
}

OfflineRender default_offline_render() {
#ifdef __EMSCRIPTEN__
    return OfflineRender::in_step;
#else
    return std::thread::hardware_concurrency() > 1 ? OfflineRender::ahead : OfflineRender::in_step;
#endif
}

std::shared_ptr<AudioOutputBackend> make_offline_output(int rate, std::unique_ptr<WavWriter> wav,
                                                        [[maybe_unused]] OfflineRender how) {
    std::shared_ptr<OfflineOutput> out;
#ifndef __EMSCRIPTEN__
    if (how == OfflineRender::ahead) {
        try {
            out = make_render_ahead_output(rate, wav);
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the main flow renders, as in the browser.
        }
    }
#endif
    // The recording starts at clock 0: the silence before the kit opened is delivered too.
    if (!out) out = std::make_shared<PacedOutput>(rate, true, std::move(wav), 0);
    out->catch_up(clock_now());
    std::weak_ptr<OfflineOutput> weak = out;
    clock_add_listener([weak](Nanos, Nanos to) {
        if (auto o = weak.lock()) o->catch_up(to);
    });
    return out;
}

std::unique_ptr<AudioOutputBackend> make_silent_output(int rate) {
    return std::make_unique<PacedOutput>(rate, false, nullptr, frames_at(clock_now(), rate));
}

} // namespace platform
