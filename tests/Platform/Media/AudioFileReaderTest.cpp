/*
 * Tests reading audio files against material that ffmpeg and sox generate at run time, so both
 * tools must be installed. One stereo source is encoded once per format and shared. The
 * parameterised format tests compare full reads and seeks with it or with ffmpeg's own decode. The
 * refusal tests copy the bytes of those encodings, damage the copy and expect a MediaError that
 * names the file and the cause. The last test covers duration and tags.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MediaTestSupport.h"

namespace brevant {
namespace {

using testing::quoted;
using testing::TemporaryFolder;

// These three must agree with the literals in the ffmpeg commands below (s=44100, two expressions,
// d=1.3). Together they give 1.3 * 44100 = 57330 frames as the source's length.
constexpr int sourceRate = 44100;
constexpr int sourceChannels = 2;
constexpr double sourceSeconds = 1.3;

// What a full read is checked against.
enum class Reference {
    // The ffmpeg tool's decode of the same file, length and every sample (same decoder, or lossless).
    ffmpegDecode,
    // Its samples, but the length of the source: the container states that the last packet is
    // shorter than what the decoder yields, and the tool keeps the encoder's padding there.
    ffmpegSamplesSourceLength,
    // The source's length only: ffmpeg's own Vorbis decoder drops the first 128 samples that the
    // stream's granule positions keep; we follow the granule positions.
    sourceLength,
};

// One row of the format table. The name serves as test name, file stem and lookup key for
// encoded(), so it must be unique. The extension also matters to ffmpeg, which picks the container
// from it. The arguments go into the shell command unquoted, after the source input, and may
// therefore add a second input, as the video row does.
struct Encoding {
    std::string name;
    std::string extension;
    std::string ffmpegArguments;
    Reference reference;
};

void PrintTo(const Encoding& encoding, std::ostream* out)
{
    *out << encoding.name;
}

// GoogleTest accepts only letters, digits and underscores here, and no duplicates, which limits
// the names in the table.
std::string encodingName(const ::testing::TestParamInfo<Encoding>& info)
{
    return info.param.name;
}

// AAC without noise substitution: its noise comes from a generator that runs on from frame to
// frame, so no decoder reproduces it sample for sample after a seek.
const std::vector<Encoding> encodings{
    {"Wav16", "wav", "-c:a pcm_s16le", Reference::ffmpegDecode},
    {"Wav24", "wav", "-c:a pcm_s24le", Reference::ffmpegDecode},
    {"Aiff", "aiff", "-c:a pcm_s16be", Reference::ffmpegDecode},
    {"Flac", "flac", "-c:a flac", Reference::ffmpegDecode},
    {"Mp3", "mp3", "-c:a libmp3lame -b:a 128k", Reference::ffmpegDecode},
    {"Mp3WithoutInfoFrame", "mp3", "-c:a libmp3lame -b:a 96k -write_xing 0", Reference::ffmpegDecode},
    {"OggVorbis", "ogg", "-c:a libvorbis", Reference::sourceLength},
    {"M4aAac", "m4a", "-c:a aac -aac_pns 0 -b:a 128k", Reference::ffmpegSamplesSourceLength},
    {"M4aAlac", "m4a", "-c:a alac", Reference::ffmpegDecode},
    {"AdtsAac", "aac", "-c:a aac -aac_pns 0 -b:a 96k", Reference::ffmpegDecode},
    {"CafAlac", "caf", "-c:a alac", Reference::ffmpegDecode},
    {"CafPcm", "caf", "-c:a pcm_s16le", Reference::ffmpegDecode},
    // Only the audio of a film is read.
    {"Mp4WithVideo", "mp4", "-f lavfi -i testsrc=d=1.3:s=160x120:r=25 -c:v libx264 -c:a aac -aac_pns 0 -b:a 128k",
     Reference::ffmpegSamplesSourceLength},
};

// One source for all encodings: two different chirps, so that any shift by a sample shows.
class Sources {
public:
    // Built on first use and kept until the process ends, so the source is rendered once, and not
    // at all when no running test asks for it.
    static Sources& shared()
    {
        static Sources sources;
        return sources;
    }
    std::filesystem::path fileFor(const Encoding& encoding)
    {
        // The file's existence is the cache: the first test to ask pays for the encoding, later
        // ones get the same file. Tests must therefore not change it; the damaging ones work on a
        // copy of its bytes.
        const auto path = folder_ / (encoding.name + "." + encoding.extension);
        if (!std::filesystem::exists(path)) {
            testing::run("ffmpeg -nostdin -v error -y -i " + quoted(source_) + " " + encoding.ffmpegArguments + " "
                         + quoted(path));
        }
        return path;
    }
    const TemporaryFolder& folder() const { return folder_; }

private:
    Sources() : source_(folder_ / "source.wav")
    {
        // The bar separates the left and right expressions. The phase (200+900*t)*t rises at
        // 200+1800*t, so the left channel sweeps from 200 to 2540 Hz in 1.3 seconds and the right
        // from 330 to 3970 Hz. Swapped channels would show as well as shifted samples.
        testing::run("ffmpeg -nostdin -v error -y -f lavfi -i "
                     "'aevalsrc=0.5*sin(2*PI*(200+900*t)*t)|0.4*sin(2*PI*(330+1400*t)*t):s=44100:d=1.3' "
                     "-c:a pcm_f32le "
                     + quoted(source_));
    }
    // Must stay declared before source_, whose initialiser builds a path inside this folder;
    // members are initialised in declaration order.
    TemporaryFolder folder_;
    std::filesystem::path source_;
};

// Reads from the current position until read() returns 0 and gives one vector per channel. The
// reader is left at its end, so callers that need it again must seek or open another. The block of
// 1000 frames matches no common packet size, which makes reads begin and end inside packets.
std::vector<std::vector<float>> readAll(AudioFileReader& reader)
{
    const int channels = reader.processingFormat().channelCount;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
    PcmBuffer buffer(reader.processingFormat(), 1000);
    for (;;) {
        // May be less than asked for, as in the last block, so only n frames are appended; the
        // rest of the buffer is not part of this read.
        const std::int64_t n = reader.read(buffer, 1000);
        if (n == 0) {
            break;
        }
        for (int c = 0; c < channels; ++c) {
            planes[static_cast<std::size_t>(c)].insert(planes[static_cast<std::size_t>(c)].end(), buffer.channel(c),
                                                       buffer.channel(c) + n);
        }
    }
    return planes;
}

// Compares count samples from the two offsets and returns the largest absolute difference, 0 when
// count is 0. Nothing checks the ranges: callers must first make sure that both vectors reach
// offset + count.
double largestDifference(const std::vector<float>& a, std::size_t aFrom, const std::vector<float>& b, std::size_t bFrom,
                         std::size_t count)
{
    double largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        largest = std::max(largest, std::abs(static_cast<double>(a[aFrom + i]) - b[bFrom + i]));
    }
    return largest;
}

class AudioFileReaderFormats : public ::testing::TestWithParam<Encoding> {};

TEST_P(AudioFileReaderFormats, LengthAndSamplesEqualAFullDecode)
{
    const auto path = Sources::shared().fileFor(GetParam());
    const auto reader = AudioFileReader::open(path);
    ASSERT_EQ(reader->processingFormat(), (AudioFormat{sourceRate, sourceChannels}));
    const auto ours = readAll(*reader);
    // Stops here on a mismatch, since the later checks use length() in place of the number of
    // samples read.
    ASSERT_EQ(static_cast<std::int64_t>(ours[0].size()), reader->length()) << "length() must be what reading yields";
    EXPECT_EQ(reader->framePosition(), reader->length());

    const auto sourceLength = static_cast<std::int64_t>(std::llround(sourceSeconds * sourceRate));
    // Vorbis ends here: its samples are offset against ffmpeg's decode, so a comparison by index
    // would fail.
    if (GetParam().reference == Reference::sourceLength) {
        EXPECT_EQ(reader->length(), sourceLength);
        return;
    }
    const auto reference = testing::ffmpegDecode(path, sourceChannels);
    if (GetParam().reference == Reference::ffmpegDecode) {
        ASSERT_EQ(reader->length(), static_cast<std::int64_t>(reference[0].size()));
    } else {
        ASSERT_EQ(reader->length(), sourceLength);
        // Shows that the tool's decode really has the extra padding, without which this row would
        // belong under ffmpegDecode. It also keeps the loop below inside the reference, as that
        // runs over our shorter length.
        ASSERT_GT(reference[0].size(), ours[0].size());
    }
    for (int c = 0; c < sourceChannels; ++c) {
        // Exactly zero, with no tolerance, for the lossy formats too, because both sides are
        // expected to decode identically.
        EXPECT_EQ(largestDifference(ours[c], 0, reference[c], 0, ours[c].size()), 0.0) << "channel " << c;
    }
}

TEST_P(AudioFileReaderFormats, SeeksAreSampleAccurate)
{
    const auto path = Sources::shared().fileFor(GetParam());
    // Comes from a separate reader that never seeks, so a seeking error cannot affect both sides
    // of the comparison.
    const auto whole = readAll(*AudioFileReader::open(path));
    const auto length = static_cast<std::int64_t>(whole[0].size());
    const auto reader = AudioFileReader::open(path);
    // Backwards, forwards, across packet edges (1024, 1152), into the first packets and to the end.
    const std::vector<std::int64_t> positions{length / 2, 1,     1023, 1024, 1025,         1151,       1152, 1153,
                                              4095,       30000, 2500, 0,    length - 700, length - 1, 17};
    // Longer than a packet of 1024 or 1152 frames, so a read that is not cut short by the end of
    // the file has to cross into a following packet after the seek.
    constexpr std::int64_t span = 1500;
    PcmBuffer buffer(reader->processingFormat(), span);
    for (const std::int64_t position : positions) {
        reader->setFramePosition(position);
        EXPECT_EQ(reader->framePosition(), position);
        const std::int64_t n = reader->read(buffer, span);
        // Near the end only the remainder comes back: 700 frames from length - 700 and a single
        // one from length - 1. The next position, 17, then checks that a reader which has met the
        // end can go back.
        ASSERT_EQ(n, std::min(span, length - position)) << "at " << position;
        for (int c = 0; c < sourceChannels; ++c) {
            std::vector<float> got(buffer.channel(c), buffer.channel(c) + n);
            EXPECT_EQ(
                largestDifference(got, 0, whole[c], static_cast<std::size_t>(position), static_cast<std::size_t>(n)),
                0.0)
                << "at " << position << ", channel " << c;
        }
    }
    // Positions outside the file are clamped, not refused: past the end becomes length, where
    // reading yields 0, and negative becomes 0.
    reader->setFramePosition(length + 100);
    EXPECT_EQ(reader->framePosition(), length);
    EXPECT_EQ(reader->read(buffer, span), 0);
    reader->setFramePosition(-5);
    EXPECT_EQ(reader->framePosition(), 0);
    EXPECT_EQ(reader->read(buffer, 10), 10);
    // Checks that reading restarts at frame 0 in fact, and not just in the reported position.
    EXPECT_EQ(buffer.channel(0)[3], whole[0][3]);
}

INSTANTIATE_TEST_SUITE_P(Encodings, AudioFileReaderFormats, ::testing::ValuesIn(encodings), encodingName);

TEST(AudioFileReader, ReadsIntoCallerPlanesAndChecksTheBuffer)
{
    const auto path = Sources::shared().fileFor(encodings[0]);
    const auto reader = AudioFileReader::open(path);
    std::vector<float> left(300), right(300);
    // One pointer per channel, in channel order; each must have room for the number of frames
    // requested.
    float* planes[] = {left.data(), right.data()};
    reader->setFramePosition(100);
    EXPECT_EQ(reader->read(planes, 300), 300);
    const auto whole = readAll(*AudioFileReader::open(path));
    EXPECT_EQ(left[0], whole[0][100]);
    // Reading began at frame 100, so index 299 is frame 399 of the file.
    EXPECT_EQ(right[299], whole[1][399]);

    // The channel count must match the file's: a mono buffer for a stereo file throws instead of
    // dropping a channel.
    PcmBuffer mono(AudioFormat{sourceRate, 1}, 10);
    EXPECT_THROW(reader->read(mono, 10), MediaError);
    // A request larger than the buffer reads what fits.
    PcmBuffer small(reader->processingFormat(), 8);
    EXPECT_EQ(reader->read(small, 100), 8);
    EXPECT_EQ(small.frameLength(), 8);
}

// Files that must be refused with a reason, never crash or hang.
struct Refusal {
    std::string name;
    // The error message must contain this as well as the reason, so that a user can tell which
    // file failed.
    std::string fileName;
    // Creates the damaged file at the given path, or leaves nothing there for the missing case.
    // The path lies in a new, empty folder for each test.
    std::function<void(const std::filesystem::path&)> make;
    std::string reason; // a part of the message
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no whitespace, which binary data needs.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string randomBytes(std::size_t count, unsigned seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Looks a format up by its table name and encodes it if needed. An unknown name throws, so a
// misspelt one in the tables fails its test instead of passing as some other refusal.
std::filesystem::path encoded(const std::string& name)
{
    for (const auto& encoding : encodings) {
        if (encoding.name == name) {
            return Sources::shared().fileFor(encoding);
        }
    }
    throw std::runtime_error("no such encoding");
}

// Overwrites four bytes in place, lowest first: 2'000'000 is 0x1E8480 and becomes 80 84 1E 00. The
// string must already reach at + 4, as it is not extended.
void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The functions run inside the tests, so building this table starts no ffmpeg. The cuts rely on
// the source's size: Wav16 has 57330 frames of 4 bytes, 229320 bytes of data, so keeping 100000
// loses more than half while the header still claims it all. The pipe and the device must be
// turned away by their kind: opening a pipe without a writer can block, and /dev/zero has no end.
const std::vector<Refusal> refusals{
    {"Missing", "missing.wav", [](const std::filesystem::path&) {}, "does not exist"},
    {"Folder", "folder.wav", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "folder"},
    {"Fifo", "pipe.wav", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "pipe"},
    {"Device", "zero.wav", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
     "device"},
    {"Empty", "empty.wav", [](const std::filesystem::path& p) { writeBytes(p, ""); }, "empty.wav"},
    {"CutInTheHeader", "header.wav",
     [](const std::filesystem::path& p) { writeBytes(p, fileBytes(encoded("Wav16")).substr(0, 30)); }, "header.wav"},
    {"CutInTheData", "cut.wav",
     [](const std::filesystem::path& p) { writeBytes(p, fileBytes(encoded("Wav16")).substr(0, 100000)); }, "truncated"},
    {"CutAiff", "cut.aiff",
     [](const std::filesystem::path& p) { writeBytes(p, fileBytes(encoded("Aiff")).substr(0, 100000)); }, "truncated"},
    {"RandomBytesAsWav", "noise.wav", [](const std::filesystem::path& p) { writeBytes(p, randomBytes(50000, 1)); },
     "noise.wav"},
    {"RandomBytesAsM4a", "noise.m4a", [](const std::filesystem::path& p) { writeBytes(p, randomBytes(50000, 2)); },
     "noise.m4a"},
    {"M4aWithoutItsEnd", "cut.m4a",
     [](const std::filesystem::path& p) {
         const std::string whole = fileBytes(encoded("M4aAac"));
         // ffmpeg puts the index of an M4A file at its end by default, so the first half holds
         // packets but no table to find them with.
         writeBytes(p, whole.substr(0, whole.size() / 2));
     },
     "cut.m4a"},
    {"AbsurdSampleRate", "rate.wav",
     [](const std::filesystem::path& p) {
         std::string bytes = fileBytes(encoded("Wav16"));
         // Offset 24 is the sample rate in a plain WAV header: 12 bytes of RIFF header, 8 of chunk
         // header, 2 of format tag and 2 of channel count come before it.
         putLittleEndian(bytes, 24, 2'000'000U);
         writeBytes(p, bytes);
     },
     "sample rate"},
    {"TooManyChannels", "channels.wav",
     [](const std::filesystem::path& p) { testing::run("sox -n -r 8000 -c 100 -b 16 " + quoted(p) + " trim 0 0.01"); },
     "channel count"},
    {"AbsurdPacketDurations", "long.m4a",
     [](const std::filesystem::path& p) {
         // Without its edit list, a sample table whose first packets claim 1.9 billion samples each.
         std::string bytes = fileBytes(encoded("M4aAac"));
         const auto edits = bytes.find("elst");
         const auto stts = bytes.find("stts");
         // A failed ASSERT returns from this lambda only. The test goes on without a file but is
         // already marked as failed.
         ASSERT_NE(edits, std::string::npos);
         ASSERT_NE(stts, std::string::npos);
         // Renaming the box makes it an unknown type that readers skip, and keeps the size of
         // everything, so no other offset in the file moves.
         bytes[edits + 3] = 'X';
         // After the four letters come 4 bytes of version and flags, 4 of entry count and 4 of the
         // first entry's packet count; its duration per packet follows at + 16. The value is
         // byte-swapped because the helper writes little-endian.
         putLittleEndian(bytes, stts + 16, 0x00041473U); // big-endian 0x73140400
         writeBytes(p, bytes);
     },
     "impossible"},
    {"AbsurdFlacLength", "long.flac",
     [](const std::filesystem::path& p) {
         // STREAMINFO's 36-bit sample count, all ones: about 18 days at 44.1 kHz.
         std::string bytes = fileBytes(encoded("Flac"));
         // The count starts in the low four bits of byte 21; the high four belong to the bits per
         // sample and must survive, hence the OR.
         bytes[21] = static_cast<char>(bytes[21] | 0x0F);
         for (std::size_t i = 22; i < 26; ++i) {
             bytes[i] = static_cast<char>(0xFF);
         }
         writeBytes(p, bytes);
     },
     "length"},
};

class AudioFileReaderRefusals : public ::testing::TestWithParam<Refusal> {};

// Passes only by way of a MediaError, from opening or from reading. Any other exception leaves the
// test and fails it, and so does a read that reaches the end.
TEST_P(AudioFileReaderRefusals, GiveTheReason)
{
    TemporaryFolder folder;
    const auto path = folder / GetParam().fileName;
    GetParam().make(path);
    try {
        const auto reader = AudioFileReader::open(path);
        // Some damage only shows while reading; it must still be an error, not garbage or a crash.
        PcmBuffer buffer(reader->processingFormat(), 4096);
        while (reader->read(buffer, 4096) > 0) {}
        FAIL() << "opened and read to the end";
    } catch (const MediaError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(GetParam().fileName), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFileReaderRefusals, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// A length is what the file can give: a header whose claim the data does not bear out is refused
// when the file is opened, by whichever decoder recognised it, never read as a shorter or longer
// file than it says.
TEST(AudioFileReader, ClaimsTheDataDoesNotBearOutAreRefusedAtOpen)
{
    TemporaryFolder folder;
    // Keeps the header with its full claim and drops the second half of the file.
    const auto half = [](const std::string& name) {
        const std::string whole = fileBytes(encoded(name));
        return whole.substr(0, whole.size() / 2);
    };
    const std::vector<Refusal> claims{
        {"CutPcmCaf", "cut.caf", [&](const std::filesystem::path& p) { writeBytes(p, half("CafPcm")); }, "truncated"},
        {"CutAlacCaf", "cut-alac.caf", [&](const std::filesystem::path& p) { writeBytes(p, half("CafAlac")); },
         "cut-alac.caf"},
        {"CutFlac", "cut.flac", [&](const std::filesystem::path& p) { writeBytes(p, half("Flac")); }, "truncated"},
        {"FlacClaimingTwentyBillionFrames", "claims.flac",
         [](const std::filesystem::path& p) {
             // STREAMINFO's 36-bit sample count set to 2e10 (0x4A817C800), about 5 days at 44.1 kHz.
             std::string bytes = fileBytes(encoded("Flac"));
             // Clears the low four bits before setting them to 4, the top digit of 0x4A817C800,
             // and keeps the high four. The bytes A8 17 C8 00 then complete the 36 bits.
             bytes[21] = static_cast<char>((bytes[21] & 0xF0) | 0x04);
             const unsigned char count[] = {0xA8, 0x17, 0xC8, 0x00};
             for (std::size_t i = 0; i < 4; ++i) {
                 bytes[22 + i] = static_cast<char>(count[i]);
             }
             writeBytes(p, bytes);
         },
         "length"},
    };
    for (const Refusal& claim : claims) {
        const auto path = folder / claim.fileName;
        claim.make(path);
        try {
            // Unlike the suite above, nothing is read here: an error that showed up only in read()
            // would count as a failure.
            const auto reader = AudioFileReader::open(path);
            // Does not end the loop, so one run reports all the claims that were wrongly accepted.
            ADD_FAILURE() << claim.name << " opened with " << reader->length() << " frames";
        } catch (const MediaError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(claim.fileName), std::string::npos) << message;
            EXPECT_NE(message.find(claim.reason), std::string::npos) << claim.name << ": " << message;
        }
    }
}

TEST(AudioFileInfo, GivesDurationAndTags)
{
    TemporaryFolder folder;
    struct Case {
        std::string fileName;
        std::string arguments;
    };
    const std::vector<Case> cases{
        {"tagged.wav", "-c:a pcm_s16le"},
        {"tagged.flac", "-c:a flac"},
        {"tagged.mp3", "-c:a libmp3lame"},
        {"tagged.m4a", "-c:a aac"},
    };
    for (const auto& item : cases) {
        const auto path = folder / item.fileName;
        // The sine source is mono, which is why one channel is expected below. The inner single
        // quotes keep each two-word tag a single shell argument.
        testing::run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:d=2:sample_rate=48000' " + item.arguments
                     + " -metadata title='Opening Number' -metadata artist='The Band' " + quoted(path));
        const AudioFileInfo info = readAudioFileInfo(path);
        EXPECT_EQ(info.title, "Opening Number") << item.fileName;
        EXPECT_EQ(info.artist, "The Band") << item.fileName;
        EXPECT_EQ(info.format, (AudioFormat{48000, 1})) << item.fileName;
        // 0.03 seconds is 1440 frames at 48 kHz, room for a packet of padding from the lossy
        // encoders.
        EXPECT_NEAR(info.duration, 2.0, 0.03) << item.fileName;
        // The duration must follow from the frame count, for example 96000 / 48000 = 2.0, and not
        // from a separate, rounded value in the container.
        EXPECT_DOUBLE_EQ(info.duration, static_cast<double>(info.length) / 48000) << item.fileName;
    }
    const auto untagged = Sources::shared().fileFor(encodings[0]);
    const AudioFileInfo info = readAudioFileInfo(untagged);
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.length, static_cast<std::int64_t>(std::llround(sourceSeconds * sourceRate)));
    // A missing file is an error, not an empty result.
    EXPECT_THROW(readAudioFileInfo(folder / "missing.mp3"), MediaError);
}

} // namespace
} // namespace brevant
