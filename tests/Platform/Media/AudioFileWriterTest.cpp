/*
 * Tests writing mono ALAC in a CAF file by writing into a temporary folder and reading the result
 * back through AudioFileReader. The round-trip test also asks ffprobe and ffmpeg, so that a
 * mistake shared by our writer and reader would still show. Several tests list the folder
 * afterwards, because a write must leave the finished file and nothing else, and a failed one must
 * leave the earlier file as it was.
 */
#include <sys/stat.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MediaTestSupport.h"

namespace brevant {
namespace {

using testing::TemporaryFolder;

// Sorted because a directory iterator promises no order. Subfolders are listed by name but not
// entered, and hidden files are included, so a leftover temporary file shows up.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<float> readMono(const std::filesystem::path& path)
{
    const auto reader = AudioFileReader::open(path);
    // At least one frame, so that an empty file does not ask for a buffer of size zero.
    PcmBuffer buffer(reader->processingFormat(), std::max<std::int64_t>(reader->length(), 1));
    reader->read(buffer, reader->length());
    // Takes the frames actually read, not length(), so a short read shows up as a wrong size in
    // the caller.
    return std::vector<float>(buffer.channel(0), buffer.channel(0) + buffer.frameLength());
}

TEST(WriteMonoAlacCaf, WritesLosslessMonoAtTheRateAndReadsBack)
{
    TemporaryFolder folder;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        // The 17 extra frames avoid a round length: 44117 at 44.1 kHz. Padding or cutting the last
        // packet would change the size found below.
        std::vector<float> samples(static_cast<std::size_t>(rate) + 17);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The peak of 0.7 stays clear of clipping, and the slowly rising pitch makes a shift
            // visible.
            samples[i] = static_cast<float>(0.7 * std::sin(0.01 * static_cast<double>(i) * (1 + i * 1e-5)));
        }
        // The same path for each rate, so the second and third rounds also replace an existing
        // file. The spaces check that the name survives the tools' command lines.
        const auto target = folder / "Cue Click 1A2B3C4D.caf";
        writeMonoAlacCaf(target, samples.data(), static_cast<std::int64_t>(samples.size()), rate);

        const std::string probe = testing::ffprobeStream(target);
        EXPECT_NE(probe.find("codec_name=alac"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
        // Converted to int first, since to_string of a double would give 44100.000000.
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(static_cast<int>(rate))), std::string::npos) << probe;

        const auto back = readMono(target);
        ASSERT_EQ(back.size(), samples.size());
        const auto reference = testing::ffmpegDecode(target, 1);
        ASSERT_EQ(reference[0].size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // One step of a 24-bit sample, about 1.2e-7, is the most that rounding the float may
            // cost.
            ASSERT_NEAR(back[i], samples[i], 1.0 / (1 << 23)) << i; // 24-bit lossless
            ASSERT_EQ(reference[0][i], back[i]) << i;
        }
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Cue Click 1A2B3C4D.caf"});
    }
}

TEST(WriteMonoAlacCaf, ClipsLoudSamplesInsteadOfWrapping)
{
    TemporaryFolder folder;
    const std::vector<float> samples{0.5f, 1.7f, -2.5f, 1.0f, -1.0f, 0.0f};
    const auto target = folder / "loud.caf";
    writeMonoAlacCaf(target, samples.data(), static_cast<std::int64_t>(samples.size()), 48000);
    const auto back = readMono(target);
    ASSERT_EQ(back.size(), samples.size());
    // The largest positive 24-bit value is 8388607 / 8388608, just under 1, so this cannot ask for
    // exact equality.
    EXPECT_NEAR(back[1], 1.0f, 1e-6);
    EXPECT_NEAR(back[2], -1.0f, 1e-6);
    EXPECT_NEAR(back[0], 0.5f, 1e-6);
}

TEST(WriteMonoAlacCaf, ReplacesTheTargetWhole)
{
    TemporaryFolder folder;
    const auto target = folder / "guide.caf";
    const std::vector<float> first(1000, 0.25f);
    // Shorter than the first, so that frames left over from the old 1000 would show in the length.
    const std::vector<float> second(300, -0.5f);
    writeMonoAlacCaf(target, first.data(), 1000, 48000);
    writeMonoAlacCaf(target, second.data(), 300, 48000);
    const auto back = readMono(target);
    ASSERT_EQ(back.size(), 300u);
    EXPECT_FLOAT_EQ(back[299], -0.5f);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"guide.caf"});
}

TEST(WriteMonoAlacCaf, AnEmptyRenderIsAValidEmptyFile)
{
    TemporaryFolder folder;
    const auto target = folder / "empty.caf";
    // A null pointer is accepted when there are no frames; with 10 frames it is refused, as the
    // failure test below checks.
    writeMonoAlacCaf(target, nullptr, 0, 48000);
    const auto reader = AudioFileReader::open(target);
    EXPECT_EQ(reader->length(), 0);
    EXPECT_EQ(reader->processingFormat(), (AudioFormat{48000, 1}));
}

// Writes a good file first, then makes calls that must fail, most of them aimed at that same path,
// and checks at the end that its samples and the folder's contents are unchanged.
TEST(WriteMonoAlacCaf, FailuresLeaveTheTargetAndNoPartialFile)
{
    TemporaryFolder folder;
    const auto target = folder / "kept.caf";
    const std::vector<float> original(500, 0.125f);
    writeMonoAlacCaf(target, original.data(), 500, 44100);

    const std::vector<float> samples(10, 0.1f);
    struct Case {
        std::string name;
        std::filesystem::path target;
        const float* samples;
        std::int64_t frames;
        double rate;
    };
    // Each row spoils one argument of an otherwise valid call, so the error can have only that
    // cause.
    const std::vector<Case> cases{
        {"rate zero", target, samples.data(), 10, 0},
        {"rate not a number", target, samples.data(), 10, std::nan("")},
        {"fractional rate", target, samples.data(), 10, 44100.5},
        {"negative length", target, samples.data(), -1, 44100},
        {"no samples", target, nullptr, 10, 44100},
        {"missing folder", folder / "missing" / "x.caf", samples.data(), 10, 44100},
    };
    for (const auto& item : cases) {
        try {
            writeMonoAlacCaf(item.target, item.samples, item.frames, item.rate);
            ADD_FAILURE() << item.name << ": no error";
        } catch (const MediaError& error) {
            // Even an error about the rate or the length must name the target file.
            EXPECT_NE(std::string(error.what()).find(item.target.filename().string()), std::string::npos)
                << item.name << ": " << error.what();
        }
    }
    // A folder that cannot be written.
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    // Reading and entering stay allowed, creating files does not, so the write fails for lack of
    // permission and not for a missing folder.
    chmod(locked.c_str(), 0500);
    if (access(locked.c_str(), W_OK) != 0) { // root may write anyway
        EXPECT_THROW(writeMonoAlacCaf(locked / "x.caf", samples.data(), 10, 44100), MediaError);
    }
    // Gives back write permission so that anything inside can be deleted during cleanup.
    chmod(locked.c_str(), 0700);

    // Exact comparison works because 0.125 is a power of two and survives 24-bit storage
    // unchanged, as 1048576 / 8388608.
    EXPECT_EQ(readMono(target), original);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"kept.caf", "locked"}));
}

} // namespace
} // namespace brevant
