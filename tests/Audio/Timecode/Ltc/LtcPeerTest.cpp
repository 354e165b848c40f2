// Our LTC against libltc, both ways: libltc's encoder into our decoder and our encoder into
// libltc's decoder, across rates, sample rates, polarities, levels and noise.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ltc.h>

#include "Audio/Timecode/Ltc/LtcDecoder.h"
#include "Audio/Timecode/Ltc/LtcEncoder.h"
#include "LtcSignal.h"

namespace brevant {
namespace {

using R = TimecodeRate;

// One combination of the test matrix. The level is the signal's in dBFS, and the polarity is a
// factor of 1 or -1 on the samples.
struct PeerCase {
    R rate;
    double sampleRate;
    float polarity;
    double levelDb;
    bool noisy;
    TimecodeLabel start;

    std::string name() const
    {
        return std::string(rate.label()) + " @" + std::to_string(int(sampleRate)) + (polarity < 0 ? " inverted" : "")
               + " " + std::to_string(int(levelDb)) + " dBFS" + (noisy ? " +noise" : "") + " from "
               + std::to_string(start.h) + ":" + std::to_string(start.m) + ":" + std::to_string(start.s);
    }
};

// 24 cases for each rate: two sample rates, two polarities, three pairs of level and noise, two
// starts. Within two seconds the start at 0:00:59 crosses a minute, where drop-frame counting
// skips labels 00 and 01, and the start at 23:59:58 runs up to midnight.
std::vector<PeerCase> peerCases()
{
    std::vector<PeerCase> cases;
    for (const R rate : R::allCases)
        for (const double sampleRate : {44100.0, 48000.0})
            for (const float polarity : {1.0f, -1.0f})
                for (const auto& [level, noisy] : {std::pair{-18.0, false}, {-40.0, false}, {-18.0, true}})
                    for (const TimecodeLabel start : {TimecodeLabel{23, 59, 58, 0}, TimecodeLabel{0, 0, 59, 0}})
                        cases.push_back({rate, sampleRate, polarity, level, noisy, start});
    return cases;
}

// Hands libltc the drop-frame rate as 30000/1001, about 29.97; two seconds of it round to 60
// frames.
double ltcFps(R rate)
{
    return rate == R::fps2997df ? 30000.0 / 1001.0 : rate.framesPerSecond();
}
// libltc places the parity bit by this standard: 25 fps frames carry it at another bit than the 24
// and 30 fps ones.
LTC_TV_STANDARD standardOf(R rate)
{
    switch (rate.value()) {
    case R::fps24:
        return LTC_TV_FILM_24;
    case R::fps25:
        return LTC_TV_625_50;
    default:
        return LTC_TV_525_60;
    }
}

// labels[k] and ends[k] describe the same frame, so a reading can be checked both for its name and
// for its place in the samples.
struct LibltcAudio {
    std::vector<float> samples;
    std::vector<TimecodeLabel> labels; // one per frame, in order
    // Recorded rather than computed, because a frame need not be a whole number of samples: at
    // 44.1 kHz and 30000/1001 fps it is about 1471.47.
    std::vector<std::size_t> ends; // the sample count at the end of each frame
};

// libltc's LTC for `frames` frames from `start`, as floats of one polarity at `levelDb`; `drop`
// sets the drop-frame flag. libltc writes 8-bit samples, where -40 dBFS would be a single step:
// its -18 dBFS wave is taken and scaled.
LibltcAudio libltcEncode(R rate, double sampleRate, TimecodeLabel start, int frames, double levelDb, float polarity,
                         bool drop)
{
    LTCEncoder* encoder = ltc_encoder_create(sampleRate, ltcFps(rate), standardOf(rate), 0);
    ltc_encoder_set_volume(encoder, -18);
    // A level of -18 dBFS gives a gain of 1, and -40 dBFS gives 10^(-22/20), about 0.079.
    const auto gain = static_cast<float>(std::pow(10.0, (levelDb + 18) / 20));
    SMPTETimecode time{};
    std::strcpy(time.timezone, "+0000");
    time.hours = static_cast<unsigned char>(start.h);
    time.mins = static_cast<unsigned char>(start.m);
    time.secs = static_cast<unsigned char>(start.s);
    time.frame = static_cast<unsigned char>(start.f);
    ltc_encoder_set_timecode(encoder, &time);
    LibltcAudio audio;
    for (int i = 0; i < frames; ++i) {
        LTCFrame frame;
        // The flag has to be in the frame before it is encoded. It also steers
        // ltc_encoder_inc_timecode below, which skips labels at a minute only when the flag is
        // set.
        ltc_encoder_get_frame(encoder, &frame);
        frame.dfbit = drop ? 1 : 0;
        ltc_encoder_set_frame(encoder, &frame);
        // The label is read back from the encoder, so the list holds what is sent, including
        // libltc's own drop-frame skips.
        ltc_encoder_get_timecode(encoder, &time);
        audio.labels.push_back({time.hours, time.mins, time.secs, time.frame});
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        // The last argument flushes the buffer, so each turn gets the samples of its own frame and
        // none of an earlier one.
        const int length = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int s = 0; s < length; ++s)
            audio.samples.push_back(polarity * gain * (static_cast<float>(buffer[s]) - 127.5f) / 127.0f);
        audio.ends.push_back(audio.samples.size());
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return audio;
}

// 100 ms of silence or noise before the timecode, noise 20 dB below the signal throughout.
std::vector<float> withLeadIn(std::vector<float> signal, double sampleRate, double levelDb, bool noisy)
{
    const auto lead = static_cast<std::size_t>(sampleRate / 10);
    std::vector<float> audio(lead, 0.0f);
    audio.insert(audio.end(), signal.begin(), signal.end());
    // Added once the lead-in is in place, so the decoder meets the noise before any timecode. For
    // a signal at -18 dBFS it lies at -38 dBFS RMS.
    if (noisy)
        test::addInto(audio, test::whiteNoise(audio.size(), levelDb - 20));
    return audio;
}

// Finds the sent frame that the first reading names, then expects the readings to follow the sent
// labels one by one from there, with no gap or repeat.
TEST(LtcPeer, LibltcEncoderIntoOurDecoder)
{
    for (const PeerCase& c : peerCases()) {
        SCOPED_TRACE(c.name());
        const int frames = static_cast<int>(std::lround(ltcFps(c.rate) * 2));
        // The one frame more gives the last counted frame the edges that close it.
        const auto ltc =
            libltcEncode(c.rate, c.sampleRate, c.start, frames + 1, c.levelDb, c.polarity, c.rate.isDropFrame());
        const auto audio = withLeadIn(ltc.samples, c.sampleRate, c.levelDb, c.noisy);
        LtcDecoder decoder(c.sampleRate);
        const auto decoded = decoder.feed(audio);
        if (decoded.empty()) {
            ADD_FAILURE() << "no reading";
            continue;
        }
        // Which frame the first reading belongs to: the arming frame is the one before it.
        const double fps = c.rate.framesPerSecond();
        std::size_t first = 0;
        while (first < ltc.labels.size()) {
            const auto& l = ltc.labels[first];
            // A reading names the end of its frame, hence the added frame length: at 25 fps, frame
            // 0:00:59:01 starts at 59.04 and reads as 59.08.
            if (std::fabs(c.rate.seconds(l.h, l.m, l.s, l.f) + 1 / fps - decoded[0].reading.seconds) < 1e-6)
                break;
            ++first;
        }
        if (first == ltc.labels.size()) {
            ADD_FAILURE() << "first reading matches no frame";
            continue;
        }
        EXPECT_GE(first, 1u);
        // Frame 0 can only arm the decoder, so the first reading is frame 1; noise may cost one
        // frame more.
        EXPECT_LE(first, c.noisy ? 2u : 1u);
        int errors = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const std::size_t k = first + i;
            // A reading beyond the last sent frame has nothing to match and counts as an error.
            if (k >= ltc.labels.size()) {
                ++errors;
                continue;
            }
            const auto& l = ltc.labels[k];
            // The sum is not wrapped at midnight: at 25 fps the last frame of the day is expected
            // to read 86400, not 0.
            const TimecodeReading expected{c.rate.seconds(l.h, l.m, l.s, l.f) + 1 / fps, c.rate, false};
            if (std::fabs(decoded[i].reading.seconds - expected.seconds) > 1e-6 || decoded[i].reading.rate != c.rate)
                ++errors;
        }
        EXPECT_EQ(errors, 0);
        // Every frame after the arming one (the one after the last may be cut off by the end).
        EXPECT_GE(first + decoded.size(), static_cast<std::size_t>(frames));
    }
}

// A cable pulled and put back, a tape stopped and started again: each file played twice with a
// gap between. Every reading is a frame that was sent, named and dated at that frame's end, and
// each copy is read from its second or third frame on, in any block size.
TEST(LtcPeer, AGapInventsNothingAndTheTimecodeAfterItIsReadAgain)
{
    for (const PeerCase& c : peerCases()) {
        const int frames = static_cast<int>(std::lround(ltcFps(c.rate)));
        const auto ltc =
            libltcEncode(c.rate, c.sampleRate, c.start, frames, c.levelDb, c.polarity, c.rate.isDropFrame());
        const double fps = c.rate.framesPerSecond();
        for (const double gap : {0.05, 0.2, 2.0}) {
            SCOPED_TRACE(c.name() + ", gap " + std::to_string(gap));
            std::vector<float> copies = ltc.samples;
            // Where the second copy starts within copies, before the lead-in is added. A gap of
            // 0.05 s at 48 kHz is 2400 samples, a little over one frame at 25 fps.
            const std::size_t second = copies.size() + static_cast<std::size_t>(gap * c.sampleRate);
            copies.resize(second, 0.0f);
            copies.insert(copies.end(), ltc.samples.begin(), ltc.samples.end());
            const auto audio = withLeadIn(copies, c.sampleRate, c.levelDb, c.noisy);
            const auto lead = audio.size() - copies.size();
            LtcDecoder decoder(c.sampleRate);
            // read[copy][k] is set once frame k of that copy has been read.
            std::vector<std::vector<bool>> read(2, std::vector<bool>(ltc.labels.size()));
            int invented = 0;
            // The shortest gap is fed in blocks far smaller than a frame, the longer ones in
            // blocks that can span two frames or more.
            const std::size_t block = gap < 0.1 ? 64 : 4096;
            for (std::size_t at = 0; at < audio.size(); at += block)
                for (const auto& d : decoder.feed(std::span(audio).subspan(at, std::min(block, audio.size() - at)))) {
                    // The decoder counts sampleIndex from the start of the block it was fed, so
                    // the block's offset turns it into a place in the whole audio.
                    const auto index = at + static_cast<std::size_t>(d.sampleIndex);
                    const std::size_t copy = index >= lead + second ? 1 : 0;
                    const std::size_t start = lead + (copy == 1 ? second : 0);
                    bool sent = false;
                    for (std::size_t k = 0; k < ltc.labels.size() && !sent; ++k) {
                        const auto& l = ltc.labels[k];
                        // A sixteenth of a frame is five of its 80 bit cells, 120 samples at 48
                        // kHz and 25 fps. Place, name and rate must all fit the same frame, so a
                        // correct label at the wrong time still counts as invented.
                        sent = std::fabs(double(start + ltc.ends[k]) - double(index)) < c.sampleRate / fps / 16
                               && std::fabs(c.rate.seconds(l.h, l.m, l.s, l.f) + 1 / fps - d.reading.seconds) < 1e-6
                               && d.reading.rate == c.rate;
                        if (sent)
                            read[copy][k] = true;
                    }
                    if (!sent) {
                        ++invented;
                        ADD_FAILURE() << "invented " << d.reading.rate.string(d.reading.seconds) << " at "
                                      << d.reading.rate.label() << ", sample " << index;
                    }
                }
            for (std::size_t copy = 0; copy < 2; ++copy) {
                // Frame 0 of each copy arms the decoder. The second copy has to arm anew after the
                // gap, so the same bounds hold for both.
                const auto first = std::find(read[copy].begin(), read[copy].end(), true) - read[copy].begin();
                EXPECT_GE(first, 1) << "copy " << copy;
                EXPECT_LE(first, 2) << "copy " << copy;
                // Every frame after the first reading (the last may wait for an edge to close it).
                EXPECT_EQ(std::count(read[copy].begin() + first, read[copy].end() - 1, false), 0) << "copy " << copy;
            }
            // One invention ends the remaining gaps of this case; the next case still runs.
            if (invented > 0)
                break;
        }
    }
}

// Each frame libltc reads is checked against the label that its sample offset calls for, so a
// wrong label, a shifted start and a missing frame all show.
TEST(LtcPeer, OurEncoderIntoLibltcDecoder)
{
    // Blocks from one sample to more than two frames: the encoder must carry on mid-cell from one
    // fill() to the next, or libltc would see broken cells at the seams.
    const int blocks[] = {1, 37, 1920, 4096};
    for (const PeerCase& c : peerCases()) {
        SCOPED_TRACE(c.name());
        const double fps = c.rate.framesPerSecond();
        const double samplesPerFrame = c.sampleRate / fps;
        const std::int64_t startFrame = c.rate.frameNumber(c.rate.seconds(c.start.h, c.start.m, c.start.s, c.start.f));
        LtcEncoder encoder(c.sampleRate, c.rate);
        encoder.locate(static_cast<double>(startFrame) / fps);
        // The frame rate cancels out, which leaves two seconds of samples, 96000 at 48 kHz.
        const auto total = static_cast<std::size_t>(samplesPerFrame * fps * 2);
        std::vector<float> audio(total);
        std::size_t at = 0;
        for (int b = 0; at < total; ++b) {
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(blocks[b % 4]), total - at);
            encoder.fill(audio.data() + at, static_cast<std::int64_t>(n),
                         static_cast<float>(std::pow(10.0, c.levelDb / 20)));
            at += n;
        }
        for (float& x : audio)
            x *= c.polarity;
        if (c.noisy)
            test::addInto(audio, test::whiteNoise(audio.size(), c.levelDb - 20));

        // The first argument is libltc's starting estimate of the samples in a frame, the second
        // the length of its queue of read frames.
        LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(samplesPerFrame), 64);
        std::vector<LTCFrameExt> frames;
        for (std::size_t pos = 0; pos < audio.size(); pos += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, audio.size() - pos);
            ltc_decoder_write_float(decoder, audio.data() + pos, n, static_cast<ltc_off_t>(pos));
            LTCFrameExt frame;
            // Emptied after each block: one write can complete several frames, and the queue holds
            // no more than 64.
            while (ltc_decoder_read(decoder, &frame))
                frames.push_back(frame);
        }
        ltc_decoder_free(decoder);

        ASSERT_GE(frames.size(), static_cast<std::size_t>(fps * 2) - 2);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SMPTETimecode time{};
            ltc_frame_to_time(&time, &frames[i].ltc, 0);
            // Rounded to the nearest frame: at 1920 samples a frame, an offset of 3842 gives index
            // 2. How far it may lie from the exact start is checked below.
            const auto index =
                static_cast<std::int64_t>(std::llround(static_cast<double>(frames[i].off_start) / samplesPerFrame));
            const TimecodeLabel expected = c.rate.components(startFrame + index);
            EXPECT_EQ((TimecodeLabel{time.hours, time.mins, time.secs, time.frame}), expected) << "frame " << i;
            EXPECT_EQ(index,
                      static_cast<std::int64_t>(i) + (static_cast<std::int64_t>(frames.size()) < fps * 2 ? 0 : 0));
            // An eightieth of a frame is one bit cell, 24 samples at 48 kHz and 25 fps.
            EXPECT_NEAR(static_cast<double>(frames[i].off_start), static_cast<double>(index) * samplesPerFrame,
                        samplesPerFrame / 80)
                << "frame " << i;
            EXPECT_EQ(frames[i].ltc.dfbit != 0, c.rate.isDropFrame());
            EXPECT_FALSE(frames[i].reverse);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&frames[i].ltc);
            // An LTC frame is 80 bits, so ten bytes. An even number of ones gives an even number
            // of level changes, so each frame starts with the same polarity as the one before.
            int ones = 0;
            for (int byte = 0; byte < 10; ++byte)
                ones += __builtin_popcount(bytes[byte]);
            EXPECT_EQ(ones % 2, 0) << "frame " << i;
        }
    }
}

// The audio runs at 30000/1001 fps but its frames lack the drop-frame flag, so the decoder must
// name the rate 30 and count seconds at 30 labels each.
TEST(LtcPeer, DropFrameRateWithoutTheFlagReadsAsThirty)
{
    const auto ltc = libltcEncode(R::fps2997df, 48000, {1, 0, 0, 0}, 31, -18, 1, false);
    LtcDecoder decoder(48000);
    const auto decoded = decoder.feed(ltc.samples);
    ASSERT_GE(decoded.size(), 29u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        // Frame 0 arms the decoder, so reading i belongs to frame i + 1.
        const auto& l = ltc.labels[i + 1];
        EXPECT_EQ(decoded[i].reading.rate, R::fps30);
        EXPECT_NEAR(decoded[i].reading.seconds, R(R::fps30).seconds(l.h, l.m, l.s, l.f) + 1 / 30.0, 1e-9);
    }
}

// Played backwards, biphase mark still gives valid cells with the same bits in reverse order. Only
// that order, above all in the sync word, tells the decoder to read nothing.
TEST(LtcPeer, ReversedAudioReadsNothing)
{
    for (const R rate : R::allCases) {
        auto ltc = libltcEncode(rate, 48000, {10, 0, 0, 0}, 50, -18, 1, rate.isDropFrame());
        std::reverse(ltc.samples.begin(), ltc.samples.end());
        LtcDecoder decoder(48000);
        EXPECT_TRUE(decoder.feed(ltc.samples).empty()) << rate.label();
    }
}

} // namespace
} // namespace brevant
