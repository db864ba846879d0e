// Small S3M modules for the music tests: one quiet looping sample, commands placed by row.
#pragma once
#include "music/s3m_writer.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

// One channel, one looped 16-bit square wave, `patterns` empty patterns, this order list.
inline s3m::Song song(int patterns, std::vector<uint8_t> orders, uint8_t speed = 6,
                      uint8_t tempo = 125) {
    s3m::Song s;
    s.title = "fixture";
    s.speed = speed;
    s.tempo = tempo;
    s.channel_settings = {0};
    s.pan = {7};
    s.orders = std::move(orders);
    s3m::Sample square;
    square.name = "square";
    for (int i = 0; i < 64; ++i) square.pcm.push_back(i < 32 ? 4000 : -4000);
    square.loop = true;
    square.loop_start = 0;
    square.loop_end = 64;
    square.c2spd = 64 * 262;
    s.samples = {square};
    s.patterns.resize(static_cast<size_t>(patterns));
    // Every pattern starts a note, so the module is never silent.
    for (auto& p : s.patterns) p.at(0, 0) = {s3m::note(4, 0), 1, 32, 0, 0};
    return s;
}

// Puts effect `letter` with `info` on a row of a pattern (channel 0).
inline void effect(s3m::Song& s, int pattern, int row, char letter, uint8_t info) {
    auto& c = s.patterns.at(static_cast<size_t>(pattern)).at(row, 0);
    c.command = s3m::command(letter);
    c.info = info;
}

inline std::vector<uint8_t> bytes(const s3m::Song& s) {
    return s3m::write_s3m(s);
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace fixture
