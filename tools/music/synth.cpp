// Instrument synthesis: additive waves with exact periods for loops, shaped noise for drums.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace synth {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double C4 = 261.6255653005986; // Hz
constexpr int CYCLE = 128;               // samples per period of a pitched wave at C-4
constexpr uint32_t PITCHED_RATE = 33488; // round(C4 * CYCLE)
constexpr uint32_t DRUM_RATE = 22050;
constexpr double FULL = 30000.0; // peak of every sample; the mix is set by volumes

// Deterministic noise: xorshift32, values in [-1, 1).
struct Noise {
    uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Scales to the common peak and rounds to 16-bit PCM.
std::vector<int16_t> to_pcm(const std::vector<double>& wave) {
    double peak = 1e-9;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> pcm(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(wave[i] / peak * FULL));
    return pcm;
}

s3m::Sample make(const char* name, std::vector<double> wave, uint32_t rate, uint8_t volume) {
    s3m::Sample s;
    s.name = name;
    s.filename = std::string(name).substr(0, 8) + ".raw";
    s.pcm = to_pcm(wave);
    s.c2spd = rate;
    s.volume = volume;
    return s;
}

s3m::Sample looped(s3m::Sample s, uint32_t loop_start) {
    s.loop = true;
    s.loop_start = loop_start;
    s.loop_end = static_cast<uint32_t>(s.pcm.size());
    return s;
}

// One-pole filters over a whole buffer.
void low_pass(std::vector<double>& w, double a) {
    double y = 0.0;
    for (double& v : w) v = y += a * (v - y);
}
void high_pass(std::vector<double>& w, double a) {
    double y = 0.0;
    for (double& v : w) {
        y += a * (v - y);
        v -= y;
    }
}

// Fades the first and last samples of a one-shot so it starts and stops without a step.
void soften_edges(std::vector<double>& w, size_t attack, size_t release) {
    for (size_t i = 0; i < attack && i < w.size(); ++i) w[i] *= static_cast<double>(i) / attack;
    for (size_t i = 0; i < release && i < w.size(); ++i)
        w[w.size() - 1 - i] *= static_cast<double>(i) / release;
}

s3m::Sample kick(Colour c) {
    double seconds = 0.42;
    size_t n = static_cast<size_t>(DRUM_RATE * seconds);
    std::vector<double> w(n);
    double phase = 0.0;
    double top = c == Colour::cold ? 170.0 : 120.0;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / DRUM_RATE;
        double f = 44.0 + (top - 44.0) * std::exp(-t * 28.0);
        phase += TWO_PI * f / DRUM_RATE;
        double body = std::sin(phase) * std::exp(-t * 7.5);
        double click = std::exp(-t * 400.0) * std::sin(TWO_PI * 1400.0 * t);
        w[i] = std::tanh(1.6 * body) + (c == Colour::cold ? 0.35 : 0.12) * click;
    }
    soften_edges(w, 8, 200);
    return make("kick", w, DRUM_RATE, 64);
}

s3m::Sample snare(Colour c) {
    size_t n = static_cast<size_t>(DRUM_RATE * 0.3);
    std::vector<double> noise(n), w(n);
    Noise rng{0x5EED1234u};
    for (double& v : noise) v = rng.next();
    high_pass(noise, c == Colour::cold ? 0.25 : 0.4);
    low_pass(noise, c == Colour::cold ? 0.8 : 0.45);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / DRUM_RATE;
        double tone = std::sin(TWO_PI * 185.0 * t) * std::exp(-t * 30.0);
        w[i] = 0.8 * tone + noise[i] * 1.4 * std::exp(-t * (c == Colour::cold ? 14.0 : 18.0));
    }
    soften_edges(w, 4, 200);
    return make("snare", w, DRUM_RATE, 64);
}

s3m::Sample hat(bool open) {
    size_t n = static_cast<size_t>(DRUM_RATE * (open ? 0.35 : 0.07));
    std::vector<double> w(n);
    Noise rng{open ? 0xABCDEF01u : 0x13572468u};
    for (double& v : w) v = rng.next();
    high_pass(w, 0.55);
    high_pass(w, 0.55);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / DRUM_RATE;
        w[i] *= std::exp(-t * (open ? 9.0 : 60.0));
    }
    soften_edges(w, 4, 100);
    return make(open ? "open hat" : "hat", w, DRUM_RATE, 64);
}

s3m::Sample crash() {
    size_t n = static_cast<size_t>(DRUM_RATE * 1.6);
    std::vector<double> w(n), metal(n);
    Noise rng{0xC0FFEE11u};
    for (double& v : w) v = rng.next();
    high_pass(w, 0.35);
    // Inharmonic partials give the cymbal its shimmer over the noise.
    const double partials[] = {3150.0, 4270.0, 5530.0, 6910.0, 7480.0};
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / DRUM_RATE;
        double m = 0.0;
        for (double f : partials) m += std::sin(TWO_PI * f * t + f);
        w[i] = (w[i] + 0.08 * m) * std::exp(-t * 2.6) * (1.0 - std::exp(-t * 300.0));
    }
    soften_edges(w, 4, 2000);
    return make("crash", w, DRUM_RATE, 64);
}

// A wave of exact period `cycle` samples from harmonic amplitudes; all sines start at phase 0,
// so every period starts on a zero crossing.
double harmonic_wave(const std::vector<double>& amps, size_t i, double cycles_per_period,
                     size_t period) {
    double x = TWO_PI * cycles_per_period * static_cast<double>(i) / static_cast<double>(period);
    double v = 0.0;
    for (size_t h = 0; h < amps.size(); ++h)
        v += amps[h] * std::sin(x * static_cast<double>(h + 1));
    return v;
}

// Saw-like spectrum with `count` harmonics, each rolled off by `tilt` per step.
std::vector<double> saw_spectrum(int count, double tilt, bool odd_only) {
    std::vector<double> a(static_cast<size_t>(count), 0.0);
    for (int h = 1; h <= count; ++h)
        if (!odd_only || h % 2 == 1) a[static_cast<size_t>(h - 1)] = std::pow(tilt, h - 1) / h;
    return a;
}

// A sound whose spectrum moves from `bright` to `steady` over `attack_cycles` periods; the
// last period is looped. Attack shapes the amplitude over the first `rise` samples.
s3m::Sample evolving(const char* name, const std::vector<double>& bright,
                     const std::vector<double>& steady, int attack_cycles, double decay,
                     size_t rise, uint8_t volume) {
    size_t n = static_cast<size_t>(attack_cycles + 1) * CYCLE;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        size_t cycle = std::min<size_t>(i / CYCLE, static_cast<size_t>(attack_cycles));
        double k = std::exp(-decay * static_cast<double>(cycle)); // per whole period: seamless
        if (cycle == static_cast<size_t>(attack_cycles)) k = 0.0;
        std::vector<double> amps(std::max(bright.size(), steady.size()), 0.0);
        for (size_t h = 0; h < amps.size(); ++h) {
            double b = h < bright.size() ? bright[h] : 0.0;
            double s = h < steady.size() ? steady[h] : 0.0;
            amps[h] = s + (b - s) * k;
        }
        double env = i < rise ? static_cast<double>(i) / static_cast<double>(rise) : 1.0;
        w[i] = env * harmonic_wave(amps, i % CYCLE, 1.0, CYCLE);
    }
    return looped(make(name, w, PITCHED_RATE, volume), static_cast<uint32_t>(n - CYCLE));
}

s3m::Sample bass(Colour c) {
    bool cold = c == Colour::cold;
    auto bright = saw_spectrum(cold ? 24 : 14, cold ? 0.97 : 0.9, false);
    auto steady = saw_spectrum(8, cold ? 0.62 : 0.5, false);
    steady[0] *= 1.6;
    return evolving("bass", bright, steady, 40, cold ? 0.12 : 0.08, 24, 64);
}

s3m::Sample lead(Colour c) {
    bool cold = c == Colour::cold;
    // Cold: a hollow square; warm: a flute-like wave with a soft second harmonic.
    std::vector<double> steady =
        cold ? saw_spectrum(11, 0.86, true) : std::vector<double>{1.0, 0.28, 0.12, 0.05, 0.02};
    std::vector<double> bright = cold ? saw_spectrum(15, 0.95, false) : steady;
    return evolving("lead", bright, steady, 24, 0.15, 300, 64);
}

// Three detuned voices that all complete whole cycles in one loop: 127, 128 and 129 cycles per
// 128 periods, so the chorus beats once per loop and the loop joins without a step.
s3m::Sample ensemble(const char* name, const std::vector<double>& amps, size_t rise,
                     uint8_t volume) {
    const size_t period = static_cast<size_t>(CYCLE) * 128;
    const double voices[] = {127.0, 128.0, 129.0};
    std::vector<double> w(2 * period);
    for (size_t i = 0; i < w.size(); ++i) {
        double v = 0.0;
        for (double cycles : voices) v += harmonic_wave(amps, i, cycles, period);
        double env = i < rise ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / rise) : 1.0;
        w[i] = env * v;
    }
    return looped(make(name, w, PITCHED_RATE, volume), static_cast<uint32_t>(period));
}

s3m::Sample pad(Colour c) {
    auto amps = c == Colour::cold ? saw_spectrum(10, 0.78, false) : saw_spectrum(7, 0.62, true);
    return ensemble("pad", amps, 12000, 64);
}

s3m::Sample strings(Colour c) {
    auto amps = saw_spectrum(c == Colour::cold ? 16 : 12, 0.9, false);
    return ensemble("strings", amps, 4000, 64);
}

// Decaying plucked tone (one-shot): bright attack, upper harmonics die first.
s3m::Sample pluck(Colour c) {
    size_t n = static_cast<size_t>(PITCHED_RATE * 0.45);
    std::vector<double> w(n);
    int count = c == Colour::cold ? 12 : 8;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / PITCHED_RATE;
        double x = TWO_PI * C4 * t;
        double v = 0.0;
        for (int h = 1; h <= count; ++h) v += std::sin(x * h) / h * std::exp(-t * (5.0 + 3.0 * h));
        w[i] = v;
    }
    soften_edges(w, 16, 800);
    return make("pluck", w, PITCHED_RATE, 64);
}

// Two-operator bell: a 1:3.5 modulator gives the glassy partials; the index falls with time.
s3m::Sample bell() {
    uint32_t rate = PITCHED_RATE / 2;
    size_t n = static_cast<size_t>(rate * 1.4);
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double x = TWO_PI * C4 * t;
        double index = 2.2 * std::exp(-t * 3.0);
        w[i] = std::sin(x + index * std::sin(3.5 * x)) * std::exp(-t * 2.4);
    }
    soften_edges(w, 16, 1500);
    return make("bell", w, rate, 64);
}

// Shaped noise of exact period: partials at whole cycle counts with fixed random phases, so
// the loop is seamless. Played with slides as a riser and soft as air under the breaks.
s3m::Sample air() {
    const size_t period = 8192;
    std::vector<double> w(2 * period, 0.0);
    Noise rng{0xA1A1A1A1u};
    for (int k = 40; k < 900; k += 3) {
        double phase = (rng.next() + 1.0) * std::numbers::pi;
        double amp = 1.0 / std::sqrt(static_cast<double>(k));
        for (size_t i = 0; i < w.size(); ++i)
            w[i] += amp * std::sin(TWO_PI * k * static_cast<double>(i) / period + phase);
    }
    for (size_t i = 0; i < period; ++i) w[i] *= static_cast<double>(i) / period;
    return looped(make("air", w, DRUM_RATE, 64), static_cast<uint32_t>(period));
}

} // namespace

std::vector<s3m::Sample> instruments(Colour colour) {
    std::vector<s3m::Sample> set;
    set.push_back(kick(colour));
    set.push_back(snare(colour));
    set.push_back(hat(false));
    set.push_back(hat(true));
    set.push_back(crash());
    set.push_back(bass(colour));
    set.push_back(pad(colour));
    set.push_back(lead(colour));
    set.push_back(pluck(colour));
    set.push_back(bell());
    set.push_back(air());
    set.push_back(strings(colour));
    return set;
}

} // namespace synth
