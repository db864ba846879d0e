// The module player on libopenmpt: loading with the kit's error mapping, and a render that
// cuts its pieces at tick boundaries so every row start lands on its exact sample.
#include "platform/audio/player.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// The order and row the player reports hold the last frame of a read, so reads are short: a
// row start found inside a piece that does not begin on a tick boundary is at most this early.
constexpr size_t PIECE_FRAMES = 64;

// A channel with a speed, tempo, jump, break or special (loop, delay) command anywhere: muted,
// its commands would not run, as in the tracker, and the rows would fall elsewhere.
std::vector<bool> timing_channels(openmpt::module& m) {
    std::vector<bool> timing(static_cast<size_t>(std::max(m.get_num_channels(), 0)), false);
    for (int32_t p = 0; p < m.get_num_patterns(); ++p)
        for (int32_t r = 0; r < m.get_pattern_num_rows(p); ++r)
            for (size_t c = 0; c < timing.size(); ++c) {
                const auto channel = static_cast<int32_t>(c);
                if (timing[c] || m.get_pattern_row_channel_command(
                                     p, r, channel, openmpt::module::command_effect) == 0)
                    continue;
                const std::string effect = m.format_pattern_row_channel_command(
                    p, r, channel, openmpt::module::command_effect);
                timing[c] = effect.find_first_of("ABCST") != std::string::npos;
            }
    return timing;
}

} // namespace

uint64_t tick_frames(int rate, uint32_t tempo) {
    if (tempo == 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(rate) * 2.5 / static_cast<double>(tempo));
}

struct ModulePlayer::Impl {
    // libopenmpt keeps a reference to its log: a stream without a buffer, so nothing is printed.
    std::ostream quiet_log{nullptr};
    std::unique_ptr<openmpt::module_ext> module;
    // The module's bytes, so a module played again starts from a fresh load: what it sounds
    // like then never depends on how far it was rendered before (the renderer on its own thread
    // runs ahead of the main flow's).
    std::vector<uint8_t> bytes;
    bool rendered = false;     // since the last load
    int32_t filter_length = 0; // the module's own resampling, for what is heard
    // Channels with a command that moves the song's timing somewhere in their patterns.
    std::vector<bool> timing_channels;
    // Read at load: the renderer may own the module on its thread while the show asks.
    double song_length = 0.0;
    uint32_t order_count = 0;
    bool fresh = true;   // the next piece starts a row whatever the player says
    uint64_t played = 0; // frames rendered since start()
    uint64_t next_tick = 0;
    int32_t order = -1, pattern = -1, row = -1;
    RowStamp start;
    // A landing: where the next start() goes, and what its first render still has to do.
    bool resume = false;
    int32_t resume_order = 0, resume_row = 0;
    uint64_t resume_skip = 0; // frames of the row rendered and dropped
    size_t fade_in_left = 0;
};

namespace {
constexpr size_t RESUME_FADE_FRAMES = 220; // 5 ms at 44,100 Hz
}

ModulePlayer::ModulePlayer(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModulePlayer::~ModulePlayer() = default;

std::unique_ptr<ModulePlayer> ModulePlayer::load_memory(std::span<const uint8_t> bytes,
                                                        LoadError* error) {
    try {
        auto impl = std::make_unique<Impl>();
        impl->bytes.assign(bytes.begin(), bytes.end());
        impl->module =
            std::make_unique<openmpt::module_ext>(bytes.data(), bytes.size(), impl->quiet_log);
        // libopenmpt opens many formats; the kit plays Scream Tracker 3 modules only.
        if (impl->module->get_metadata("type") != "s3m") {
            *error = LoadError::invalid_module;
            return nullptr;
        }
        impl->module->set_repeat_count(-1);
        impl->filter_length =
            impl->module->get_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH);
        impl->timing_channels = timing_channels(*impl->module);
        impl->song_length = impl->module->get_duration_seconds();
        impl->order_count = static_cast<uint32_t>(std::max(impl->module->get_num_orders(), 0));
        *error = LoadError::none;
        return std::make_unique<ModulePlayer>(Key{}, std::move(impl));
    } catch (const std::bad_alloc&) {
        *error = LoadError::out_of_memory;
    } catch (...) {
        *error = LoadError::invalid_module;
    }
    return nullptr;
}

std::unique_ptr<ModulePlayer> ModulePlayer::load(const std::string& path, LoadError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = LoadError::file_not_found;
        return nullptr;
    }
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file || !S_ISREG(st.st_mode)) {
            *error = LoadError::invalid_module;
            return nullptr;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        return load_memory(bytes, error);
    } catch (const std::bad_alloc&) {
        *error = LoadError::out_of_memory;
    } catch (...) {
        *error = LoadError::invalid_module;
    }
    return nullptr;
}

double ModulePlayer::song_length() const {
    return impl_->song_length;
}

uint32_t ModulePlayer::order_count() const {
    return impl_->order_count;
}

const RowStamp& ModulePlayer::start_row() const {
    return impl_->start;
}

void ModulePlayer::resume_at(uint32_t order, uint32_t row, uint64_t frames_into_row) {
    impl_->resume = true;
    impl_->resume_order = static_cast<int32_t>(order);
    impl_->resume_row = static_cast<int32_t>(row);
    impl_->resume_skip = frames_into_row;
}

void ModulePlayer::start(uint32_t order_position, bool heard) {
    if (impl_->rendered) {
        try {
            auto fresh = std::make_unique<openmpt::module_ext>(
                impl_->bytes.data(), impl_->bytes.size(), impl_->quiet_log);
            fresh->set_repeat_count(-1);
            impl_->module = std::move(fresh);
            impl_->rendered = false;
        } catch (...) {
            // The same bytes loaded once: should a second load fail, the module plays on as it is.
        }
    }
    auto& m = *impl_->module;
    // Unheard, a channel that cannot move the timing is muted (not mixed at all), and the others
    // are mixed from the nearest sample.
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                       heard ? impl_->filter_length : 1);
    auto* channels =
        static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    for (size_t c = 0; channels && c < impl_->timing_channels.size(); ++c)
        channels->set_channel_mute_status(static_cast<int32_t>(c),
                                          !heard && !impl_->timing_channels[c]);
    const bool resume = impl_->resume;
    impl_->resume = false;
    if (resume) {
        // The channels as a whole run has them there, the notes ringing on from their samples.
        m.ctl_set_boolean("seek.sync_samples", true);
        m.set_position_order_row(impl_->resume_order, impl_->resume_row);
    } else {
        impl_->resume_skip = 0;
        m.set_position_order_row(static_cast<int32_t>(order_position), 0);
    }
    impl_->fade_in_left = resume ? RESUME_FADE_FRAMES : 0;
    int32_t order = std::max(m.get_current_order(), 0);
    impl_->start = {0,
                    static_cast<uint32_t>(order),
                    static_cast<uint32_t>(std::max(m.get_order_pattern(order), 0)),
                    static_cast<uint32_t>(resume ? impl_->resume_row : 0),
                    static_cast<uint32_t>(std::max(m.get_current_speed(), 0)),
                    static_cast<uint32_t>(std::max(m.get_current_tempo(), 0))};
    impl_->fresh = true;
    impl_->played = 0;
    impl_->next_tick = 0;
}

void ModulePlayer::render(int rate, uint64_t first_sample, std::span<float> out,
                          RowTimeline& timeline) {
    Impl& p = *impl_;
    if (p.resume_skip > 0) {
        // The part of the row before the landing, rendered as it would be and dropped.
        uint64_t skip = p.resume_skip;
        size_t fade = p.fade_in_left;
        p.resume_skip = 0;
        p.fade_in_left = 0;
        RowTimeline dropped;
        std::vector<float> scratch(2 * 512);
        for (uint64_t done = 0; done < skip;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(512, skip - done));
            render(rate, 0, std::span<float>(scratch.data(), 2 * n), dropped);
            done += n;
        }
        p.fresh = true; // the landing's row is stamped where the output plays it
        p.fade_in_left = fade;
    }
    p.rendered = true;
    size_t frames = out.size() / 2;
    size_t done = 0;
    while (done < frames) {
        size_t n = std::min(frames - done, PIECE_FRAMES);
        bool at_tick = p.played == p.next_tick;
        if (p.next_tick > p.played) n = std::min<uint64_t>(n, p.next_tick - p.played);
        float* piece = out.data() + 2 * done;
        size_t got = p.module->read_interleaved_stereo(rate, n, piece);
        std::fill(piece + 2 * got, piece + 2 * n, 0.0f);

        int32_t order = p.module->get_current_order();
        int32_t pattern = p.module->get_current_pattern();
        int32_t row = p.module->get_current_row();
        auto tempo = static_cast<uint32_t>(std::max(p.module->get_current_tempo(), 0));
        if (p.fresh || order != p.order || pattern != p.pattern || row != p.row) {
            auto speed = static_cast<uint32_t>(std::max(p.module->get_current_speed(), 0));
            timeline.push({first_sample + done, static_cast<uint32_t>(order),
                           static_cast<uint32_t>(pattern), static_cast<uint32_t>(row), speed,
                           tempo});
            p.fresh = false;
            p.order = order;
            p.pattern = pattern;
            p.row = row;
        }
        // The tempo the player reports after the first frame of a tick is that tick's tempo.
        if (at_tick) p.next_tick = p.played + std::max<uint64_t>(tick_frames(rate, tempo), 1);
        p.played += n;
        done += n;
    }
    for (size_t i = 0; p.fade_in_left > 0 && i < frames; ++i, --p.fade_in_left) {
        float gain = static_cast<float>(RESUME_FADE_FRAMES - p.fade_in_left) /
                     static_cast<float>(RESUME_FADE_FRAMES);
        out[2 * i] *= gain;
        out[2 * i + 1] *= gain;
    }
}

} // namespace platform
