// The offline renderer on its own thread: it renders a bounded stretch ahead of the frames
// delivered, in the same steps from the same starting frames as the renderer on the main flow,
// so the samples and every row stamp are the same. The main flow waits for the renderer only
// when the clock reaches a frame it has not rendered yet, so the show never sees a row sooner
// or later than it would without the thread.
#include "platform/audio/audio_backends.h"
#include "platform/machine/fork_handlers.h"

#ifndef __EMSCRIPTEN__ // no threads in the browser

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Render steps held ahead: about 12 s at 44100 Hz (4 MB), so the sound gets well ahead while
// the picture is the slower part and the picture runs on it where the sound is.
constexpr uint64_t RING_STEPS = 1024;
constexpr uint64_t RING_FRAMES = OFFLINE_RENDER_STEP * RING_STEPS;
constexpr uint64_t WAIT_EXTRA = 8; // steps more a waiting main flow waits for
constexpr uint64_t WAKE_ROOM = 64; // free steps that wake a renderer waiting for room

class RenderAheadOutput;
RenderAheadOutput* live_output = nullptr; // the one open, for the fork handlers

class RenderAheadOutput : public OfflineOutput {
  public:
    // Takes the WAV file only once the thread runs: without a thread, the caller keeps it.
    RenderAheadOutput(int rate, std::unique_ptr<WavWriter>& wav)
        : rate_(rate), ring_(2 * RING_FRAMES, 0.0f), thread_([this] { run(); }) {
        wav_ = std::move(wav);
        static std::once_flag fork_handlers;
        std::call_once(fork_handlers, [] {
            add_fork_handlers(&RenderAheadOutput::before_fork, &RenderAheadOutput::after_fork,
                              &RenderAheadOutput::in_forked_child);
        });
        live_output = this;
    }

    ~RenderAheadOutput() override {
        catch_up(clock_now());
        live_output = nullptr;
        if (orphaned_) {
            thread_.detach(); // it does not run in this process
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        renderer_wake_.notify_one();
        thread_.join();
    }

    // Delivers frames [.., floor(t * rate / 1e9)) once the frame due at t is rendered too, so
    // every row starting at or before it is stamped. A stretch longer than the ring goes in
    // parts.
    void catch_up(Nanos t) override {
        uint64_t target = frames_at(t, rate_);
        uint64_t done = delivered_.load(std::memory_order_relaxed);
        if (target < done) return;
        for (;;) {
            // The most the renderer can hold ahead of what is delivered.
            uint64_t reach = done + RING_FRAMES - OFFLINE_RENDER_STEP + 1;
            uint64_t rendered = wait_rendered(std::min(target + 1, reach), reach);
            uint64_t upto = std::min(target, rendered);
            deliver(done, upto);
            done = upto;
            if (rendered > target) return;
        }
    }

    void play(ModulePlayer* player, uint32_t order_position) override {
        catch_up(clock_now());
        {
            std::unique_lock lock(mutex_);
            hold_ = true;
            main_wake_.wait(lock, [this] { return orphaned_ || !rendering_; });
            // What was rendered ahead belongs to the old module: the new one starts on the
            // frame due now, and the old one is never touched again.
            uint64_t now = delivered_.load(std::memory_order_relaxed);
            base_ = now;
            rendered_.store(now, std::memory_order_release);
            timeline.clear();
            // A forked child never renders a module: its renderer stayed behind.
            player_ = orphaned_ ? nullptr : player;
            if (player_) player_->start(order_position, wav_ || audio_has_taps());
            hold_ = false;
        }
        renderer_wake_.notify_one();
    }

    uint64_t sounding_sample() override {
        catch_up(clock_now());
        return delivered_.load(std::memory_order_relaxed);
    }
    uint64_t sounding_sample_now() const override {
        return delivered_.load(std::memory_order_relaxed);
    }
    uint64_t rendered_end() const override { return rendered_.load(std::memory_order_acquire); }
    int rate() const override { return rate_; }

  private:
    // A child forked from the program (a test's death test, say) has no renderer thread: the
    // fork is made with the lock held, so the child gets it free, and it fills what the renderer
    // had not rendered with silence itself.
    static void before_fork() {
        if (live_output) live_output->mutex_.lock();
    }
    static void after_fork() {
        if (live_output) live_output->mutex_.unlock();
    }
    static void in_forked_child() {
        if (!live_output) return;
        live_output->orphaned_ = true;
        // A renderer waiting on a condition when the fork came is still counted there, and in
        // the child it never leaves: destroying the condition would wait for it forever. Nobody
        // waits in the child, so fresh conditions take the old ones' place.
        new (&live_output->renderer_wake_) std::condition_variable;
        new (&live_output->main_wake_) std::condition_variable;
        live_output->mutex_.unlock();
    }

    // Renderer thread: one step at a time while the ring has room for it.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            renderer_asleep_.store(true);
            renderer_wake_.wait(lock, [this] { return stop_ || (!hold_ && ring_has_room()); });
            renderer_asleep_.store(false);
            if (stop_) return;
            uint64_t at = rendered_.load(std::memory_order_relaxed);
            ModulePlayer* player = player_;
            std::span<float> step(ring_.data() + 2 * ((at - base_) % RING_FRAMES),
                                  2 * OFFLINE_RENDER_STEP);
            rendering_ = true;
            lock.unlock();
            if (player)
                player->render(rate_, at, step, timeline);
            else
                std::fill(step.begin(), step.end(), 0.0f);
            lock.lock();
            rendering_ = false;
            rendered_.store(at + OFFLINE_RENDER_STEP, std::memory_order_release);
            if (hold_ || (main_needs_ && at + OFFLINE_RENDER_STEP >= main_needs_))
                main_wake_.notify_one();
        }
    }

    // Renderer, under the lock: the next step fits beside the frames not yet delivered.
    bool ring_has_room() const {
        return rendered_.load(std::memory_order_relaxed) + OFFLINE_RENDER_STEP <=
               delivered_.load() + RING_FRAMES;
    }

    // Main flow: the rendered end once it is at least `need`. A flow that has to wait waits for
    // a few steps more (no further than `reach`): where the sound is the slower part of the run,
    // it then wakes once per few steps, not on every one.
    uint64_t wait_rendered(uint64_t need, uint64_t reach) {
        uint64_t rendered = rendered_.load(std::memory_order_acquire);
        if (rendered >= need) return rendered;
        if (orphaned_) {
            for (; rendered < need; rendered += OFFLINE_RENDER_STEP)
                std::fill_n(ring_.data() + 2 * ((rendered - base_) % RING_FRAMES),
                            2 * OFFLINE_RENDER_STEP, 0.0f);
            rendered_.store(rendered);
            return rendered;
        }
        need = std::min(need + WAIT_EXTRA * OFFLINE_RENDER_STEP, reach);
        std::unique_lock lock(mutex_);
        main_needs_ = need;
        renderer_wake_.notify_one();
        main_wake_.wait(lock, [&] {
            rendered = rendered_.load(std::memory_order_acquire);
            return rendered >= need;
        });
        main_needs_ = 0;
        return rendered;
    }

    // Main flow: hands frames [from, upto) to the taps and the WAV file and frees their room.
    void deliver(uint64_t from, uint64_t upto) {
        if (upto <= from) return;
        size_t frames = upto - from;
        size_t at = (from - base_) % RING_FRAMES;
        const float* samples = ring_.data() + 2 * at;
        if (at + frames > RING_FRAMES) {
            // The stretch wraps round the ring's end: the taps get it in one piece all the same.
            size_t head = RING_FRAMES - at;
            joined_.resize(2 * frames);
            std::memcpy(joined_.data(), samples, 2 * head * sizeof(float));
            std::memcpy(joined_.data() + 2 * head, ring_.data(),
                        2 * (frames - head) * sizeof(float));
            samples = joined_.data();
        }
        deliver_to_taps(samples, frames);
        if (wav_) wav_->write(samples, frames);
        delivered_.store(upto);
        // Wake a renderer that waits for room only once there is room for many steps, so it
        // renders many per wake.
        if (renderer_asleep_.load() &&
            upto + RING_FRAMES >=
                rendered_.load(std::memory_order_relaxed) + WAKE_ROOM * OFFLINE_RENDER_STEP) {
            std::lock_guard lock(mutex_);
            renderer_wake_.notify_one();
        }
    }

    const int rate_;
    std::unique_ptr<WavWriter> wav_;
    std::vector<float> ring_; // frame f at (f - base_) % RING_FRAMES
    std::vector<float> joined_;

    std::mutex mutex_;
    std::condition_variable renderer_wake_, main_wake_;
    // Changed by the main flow only while the renderer is held (under the lock).
    ModulePlayer* player_ = nullptr;
    uint64_t base_ = 0; // the frame the current module (or silence) started rendering at
    // Under the lock.
    bool stop_ = false, hold_ = false, rendering_ = false;
    bool orphaned_ = false;   // in a forked child (main flow only)
    uint64_t main_needs_ = 0; // the rendered end the main flow waits for; 0: none
    // Lock-free between the two threads (the sleep flag and delivered_ are sequentially
    // consistent, so a renderer going to sleep sees the room a delivery made, or is woken).
    std::atomic<uint64_t> delivered_{0}; // frames handed on (the sample sounding now)
    std::atomic<uint64_t> rendered_{0};  // frames rendered; the ring holds [delivered_, rendered_)
    std::atomic<bool> renderer_asleep_{false};

    std::thread thread_; // last: starts when everything above is set up
};

} // namespace

std::shared_ptr<OfflineOutput> make_render_ahead_output(int rate, std::unique_ptr<WavWriter>& wav) {
    return std::make_shared<RenderAheadOutput>(rate, wav);
}

} // namespace platform

#endif
