/*
 * Produces reference timecode audio with libltc instead of the project's own encoder, encoding one
 * frame at a time and collecting the samples as floats.
 */
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <ltc.h>

namespace brevant::test {

// libltc's LTC at 25 fps from hh:00:00:00, as floats at −18 dBFS.
inline std::vector<float> libltc25(double sampleRate, int hours, int frames)
{
    LTCEncoder* encoder = ltc_encoder_create(sampleRate, 25, LTC_TV_625_50, 0);
    ltc_encoder_set_volume(encoder, -18);
    SMPTETimecode time{};
    std::strcpy(time.timezone, "+0000");
    time.hours = static_cast<unsigned char>(hours);
    ltc_encoder_set_timecode(encoder, &time);
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        // The buffer belongs to the encoder, and the flush argument of 1 makes the next frame
        // overwrite it, so the samples are copied out first.
        const int length = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int s = 0; s < length; ++s)
            samples.push_back((static_cast<float>(buffer[s]) - 127.5f) / 127.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return samples;
}

} // namespace brevant::test
