// The channel layout both modules share: drums in the middle, pads spread, lead and echo apart.
#include "songs.h"

namespace songs {

const score::Band& band() {
    static const score::Band b{.kick = 0,
                               .snare = 1,
                               .hat = 2,
                               .crash = 3,
                               .bass = 4,
                               .pad_low = 5,
                               .pad_mid = 6,
                               .pad_high = 7,
                               .lead = 8,
                               .echo = 9,
                               .arp = 10,
                               .extra = 11};
    return b;
}

void set_up_channels(s3m::Song& song) {
    // Channel settings: distinct, left ones 0..7, right ones 8..15, matching the pans.
    song.channel_settings = {0, 1, 8, 2, 3, 4, 9, 10, 11, 5, 12, 6};
    song.pan = {7, 8, 10, 5, 7, 3, 12, 9, 8, 4, 11, 5};
    song.speed = 6;
    song.tempo = 125;
}

} // namespace songs
