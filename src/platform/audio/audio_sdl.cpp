// The system's audio output through SDL: the mixer runs in SDL's audio thread, the port's
// timer interrupt, and tells the main flow how far the sound has got.
#include "platform/audio/audio.h"
#include "platform/audio/audio_backends.h"
#include "platform/machine/system_files.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

constexpr int DEVICE_BUFFER_FRAMES = 512; // 11.6 ms at 44,100 Hz

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keeps what SDL and the sound libraries under it print on a machine without sound off the
// terminal while it lives.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int null = ::open(null_device(), O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

class SdlAudioSubsystem {
  public:
    SdlAudioSubsystem() {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
    }
    ~SdlAudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
};

class SdlAudioDevice {
  public:
    SdlAudioDevice(int rate, SDL_AudioCallback callback, void* user) {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = DEVICE_BUFFER_FRAMES;
        want.callback = callback;
        want.userdata = user;
        QuietStderr quiet;
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (id_ == 0) throw std::runtime_error(SDL_GetError());
    }
    // Closing joins SDL's audio thread: no callback runs after this.
    ~SdlAudioDevice() { SDL_CloseAudioDevice(id_); }
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    SDL_AudioDeviceID id() const { return id_; }
    const SDL_AudioSpec& obtained() const { return obtained_; }

  private:
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec obtained_{};
};

// Holds the audio device's lock (the callback is not running) while it lives.
class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID id) : id_(id) { SDL_LockAudioDevice(id_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(id_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID id_;
};

// Frames between the end of the buffer just handed to the device and the sound heard at that
// moment: the device holds about one more buffer ahead of the one it was given. A driver that
// writes to a file has it out at once.
uint64_t buffered_latency(uint64_t buffer_frames) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "disk") == 0) return buffer_frames;
    return 2 * buffer_frames;
}

class SystemOutput : public AudioOutputBackend {
  public:
    explicit SystemOutput(int rate)
        : rate_(rate), device_(rate, &SystemOutput::callback, this),
          latency_(buffered_latency(device_.obtained().samples)) {
        SDL_PauseAudioDevice(device_.id(), 0);
    }
    ~SystemOutput() override = default;

    void play(ModulePlayer* player, uint32_t order_position) override {
        DeviceLock lock(device_.id());
        // The callback is not running: the main flow may act as the producer here.
        timeline.clear();
        player_ = player;
        if (player_) player_->start(order_position);
    }

    uint64_t sounding_sample() override { return sounding_sample_now(); }

    // The end of the last buffer handed over, moved on by the time since, less what the device
    // still holds; never beyond what was rendered and never backwards.
    uint64_t sounding_sample_now() const override {
        if (paused_.load(std::memory_order_relaxed)) return heard_.load(std::memory_order_relaxed);
        uint64_t rendered = 0;
        int64_t at = 0;
        read_handover(&rendered, &at);
        int64_t since = std::max<int64_t>(steady_ns() - at, 0);
        auto moved = static_cast<uint64_t>(static_cast<double>(since) * rate_ / 1e9);
        uint64_t est = rendered + moved;
        est = est > latency_ ? est - latency_ : 0;
        est = std::min(est, rendered);
        // Polls come from the main flow; a rare second reader may at worst store an older value.
        uint64_t prev = heard_.load(std::memory_order_relaxed);
        if (est <= prev) return prev;
        heard_.store(est, std::memory_order_relaxed);
        return est;
    }

    uint64_t rendered_end() const override {
        uint64_t rendered = 0;
        int64_t at = 0;
        read_handover(&rendered, &at);
        return rendered;
    }

    bool steady_time_of(uint64_t sample, int64_t* ns) const override {
        if (paused_.load(std::memory_order_relaxed)) return false;
        uint64_t rendered = 0;
        int64_t at = 0;
        read_handover(&rendered, &at);
        double frames = static_cast<double>(sample) + static_cast<double>(latency_) -
                        static_cast<double>(rendered);
        *ns = at + static_cast<int64_t>(frames * 1e9 / rate_);
        return true;
    }

    void pause(bool paused) override {
        if (paused) sounding_sample_now();
        paused_.store(paused, std::memory_order_relaxed);
        SDL_PauseAudioDevice(device_.id(), paused ? 1 : 0);
    }

    int rate() const override { return rate_; }

  private:
    // The last buffer's end and the time it was handed over, as one consistent pair.
    void read_handover(uint64_t* rendered, int64_t* at) const {
        for (;;) {
            uint64_t s0 = seq_.load(std::memory_order_acquire);
            *rendered = rendered_.load(std::memory_order_relaxed);
            *at = handed_at_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!(s0 & 1) && seq_.load(std::memory_order_relaxed) == s0) return;
        }
    }

    static void callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SystemOutput*>(user);
        std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<size_t>(bytes) / sizeof(float));
        try {
            self->fill(out);
        } catch (...) {
            // An exception must not cross SDL's thread: this buffer is silence.
            std::fill(out.begin(), out.end(), 0.0f);
        }
    }

    void fill(std::span<float> out) {
        uint64_t start = rendered_.load(std::memory_order_relaxed);
        if (player_)
            player_->render(rate_, start, out, timeline);
        else
            std::fill(out.begin(), out.end(), 0.0f);
        uint64_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        rendered_.store(start + out.size() / 2, std::memory_order_relaxed);
        handed_at_.store(steady_ns(), std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    int rate_;
    SdlAudioSubsystem subsystem_;
    ModulePlayer* player_ = nullptr; // touched by the main flow only under the device lock
    std::atomic<uint64_t> seq_{0};   // odd while the callback updates the two below
    std::atomic<uint64_t> rendered_{0};
    std::atomic<int64_t> handed_at_{0};
    mutable std::atomic<uint64_t> heard_{0};
    std::atomic<bool> paused_{false};
    SdlAudioDevice device_;
    uint64_t latency_;
};

} // namespace

std::unique_ptr<AudioOutputBackend> make_system_output(int rate) {
    try {
        return std::make_unique<SystemOutput>(rate);
    } catch (...) {
        return nullptr;
    }
}

bool system_output_available() {
    try {
        SdlAudioSubsystem subsystem;
        const char* driver = SDL_GetCurrentAudioDriver();
        // The dummy driver swallows samples faster than real time: it is no clock to play by.
        if (!driver || std::strcmp(driver, "dummy") == 0) return false;
        SdlAudioDevice device(
            AUDIO_RATE, [](void*, Uint8* s, int n) { std::memset(s, 0, n); }, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform
