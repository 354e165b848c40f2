/*
 * Tests the disk cache of analysis results, from how an audio file is identified to how old
 * entries are deleted. A file's path, size, time, inode and a hash of sampled bytes form its
 * fingerprint; the fingerprint is hashed into the name of an entry, and the entry holds the
 * encoded result. A lookup starts from the audio file again, so a changed file leads to another
 * name and the old entry is simply not found. The tests share a fixture that gives them a
 * temporary directory, and they set modification times by hand wherever an age or a fingerprint
 * depends on them.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Platform/Core/Sha256.h"

namespace brevant {
namespace {

namespace Cache = AnalysisDiskCache;

// GoogleTest builds a new fixture for each test, so no test sees the files of another, and
// QTemporaryDir removes the tree when the fixture is destroyed.
class DiskCache : public ::testing::Test {
protected:
    std::filesystem::path root() const { return std::filesystem::path(dir.path().toStdString()); }
    // Not created here. Tests that put entries in it themselves must create it first, while
    // Cache::write is expected to succeed without that.
    std::filesystem::path folder() const { return root() / "Caches" / "Analysis"; }
    std::filesystem::path makeFile(const std::string& name, std::size_t size, char seed = 0)
    {
        const auto path = root() / name;
        std::string bytes(size, '\0');
        // The bytes repeat every 251 positions, a prime that does not divide the window offsets
        // used below, so windows at different offsets hold different bytes and a wrong offset
        // changes the hash.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static void setModified(const std::filesystem::path& path, std::time_t seconds)
    {
        // The first entry is the access time and the second the modification time. Whole seconds
        // keep the time in the fingerprint predictable, as in "12.0".
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimes(path.c_str(), times);
    }
    static std::string bytesOf(const std::filesystem::path& path)
    {
        // Binary mode and the empty end iterator below give the whole file unchanged, zero bytes
        // included.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QTemporaryDir dir;
};

// SHA-256 over the given windows of the file's bytes, first 16 bytes as hex.
std::string expectedSample(const std::string& bytes, std::initializer_list<std::size_t> offsets)
{
    Sha256 hash;
    // substr() stops at the end of the string, so a file shorter than a window adds just the bytes
    // it has.
    for (const std::size_t offset : offsets)
        hash.update(bytes.substr(offset, 65536));
    return toHex(hash.finish().data(), 16);
}

TEST_F(DiskCache, ContentSampleReadsStartMiddleAndEndWindows)
{
    // With 100000 bytes the last window starts at 100000 - 65536 = 34464 and the middle one at
    // half of that, 17232. A file no longer than one window has all three at 0, so the same bytes
    // are hashed three times.
    struct Case {
        std::size_t size;
        std::initializer_list<std::size_t> offsets;
    } cases[] = {{100000, {0, 17232, 34464}}, {65536, {0, 0, 0}}, {1000, {0, 0, 0}}};
    for (const auto& c : cases) {
        const auto path = makeFile("f" + std::to_string(c.size), c.size, 5);
        EXPECT_EQ(Cache::contentSample(path, static_cast<std::int64_t>(c.size)),
                  expectedSample(bytesOf(path), c.offsets))
            << c.size;
    }
    EXPECT_FALSE(Cache::contentSample(root() / "missing", 10));
}

TEST_F(DiskCache, FingerprintFieldsAndWhatChangesThem)
{
    const auto path = makeFile("Song.wav", 5000);
    setModified(path, 978307200 + 12); // 12 s after 2001-01-01
    struct stat info {};
    // The inode number is chosen by the file system, so it has to be read back to build the
    // expected text.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    const auto print = Cache::fingerprint(path);
    ASSERT_TRUE(print);
    EXPECT_EQ(*print,
              path.string() + "|5000|12.0|" + std::to_string(info.st_ino) + "|" + *Cache::contentSample(path, 5000));

    // Touching (same bytes), moving and copying all give another fingerprint.
    setModified(path, 978307200 + 13);
    const auto touched = Cache::fingerprint(path);
    EXPECT_NE(touched, print);
    const auto moved = root() / "Moved.wav";
    std::filesystem::rename(path, moved);
    // A rename keeps size, time, inode and bytes, so the path alone makes the difference here.
    EXPECT_NE(Cache::fingerprint(moved), touched);
    EXPECT_FALSE(Cache::fingerprint(path));
    // A FIFO is never read (it would block).
    const auto fifo = root() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Cache::fingerprint(fifo));
}

TEST_F(DiskCache, KeysAreHashesOfKindAndFingerprint)
{
    const std::string name = Cache::key(Cache::Kind::peaks, "/a.wav|1|2.0|3|abc");
    // The kind is part of the hashed text as well as the extension, so peaks and bands of one file
    // get unrelated names.
    EXPECT_EQ(name, sha256Hex("1|peaks|/a.wav|1|2.0|3|abc") + ".peaks");
    EXPECT_TRUE(Cache::isCacheFileName(name));
    EXPECT_TRUE(Cache::isCacheFileName(Cache::key(Cache::Kind::loudness, "x")));
    for (const char* other : {"notes.txt", "ABCDEF.peaks", ".peaks", ""})
        EXPECT_FALSE(Cache::isCacheFileName(other)) << other;
    std::string upper = name;
    // The length is still right; a single upper-case digit is enough for the name to be refused.
    upper[0] = 'A';
    EXPECT_FALSE(Cache::isCacheFileName(upper));
    EXPECT_FALSE(Cache::isCacheFileName(name.substr(0, 64) + ".wav"));
}

TEST_F(DiskCache, LoudnessKeyCoversTheMixAndEveryFile)
{
    const auto a = makeFile("a.wav", 3000, 1);
    // Both lanes play the same file, which shows that the key holds one fingerprint per lane, not
    // one per distinct file.
    LoudnessMatch::Mix mix{{{a, 0, 0, 10, 1}, {a, 5, 0, 10, 0.5}}, 0, 20};
    const auto name = Cache::loudnessKey(mix);
    ASSERT_TRUE(name);
    const auto print = *Cache::fingerprint(a);
    EXPECT_EQ(*name, Cache::key(Cache::Kind::loudness, mix.key() + "#" + print + "#" + print));
    // One lane without a fingerprint leaves the whole mix without a key, and the lookup then
    // reports a miss.
    mix.lanes[1].url = root() / "missing.wav";
    EXPECT_FALSE(Cache::loudnessKey(mix));
    EXPECT_FALSE(Cache::loudness(mix, folder()));
}

TEST_F(DiskCache, PayloadsDecodeOnlyAtTheirSizes)
{
    EXPECT_EQ(Cache::decodeFloats(Cache::encode(Peaks{0.5f, 1.0f})), (Peaks{0.5f, 1.0f}));
    // A float takes four bytes, so seven bytes cannot be a whole number of them.
    EXPECT_FALSE(Cache::decodeFloats(std::string(7, '\0')));
    EXPECT_EQ(Cache::decodeFloats(""), Peaks{});
    const Bands bands = {{1, 0.5f, 0.25f}, {0, 0, 1}};
    // Two bands of three floats of four bytes: 2 * 3 * 4 = 24.
    EXPECT_EQ(Cache::encode(bands).size(), 24u);
    EXPECT_EQ(Cache::decodeBands(Cache::encode(bands)), bands);
    EXPECT_FALSE(Cache::decodeBands(std::string(16, '\0'))); // four floats
    const LoudnessMeasurement m{-14.25, -1.5, -0.75};
    EXPECT_EQ(Cache::decodeLoudness(Cache::encode(m)), m);
    // A record is three doubles, 24 bytes, and one byte fewer or more is refused.
    EXPECT_FALSE(Cache::decodeLoudness(std::string(23, '\0')));
    EXPECT_FALSE(Cache::decodeLoudness(std::string(25, '\0')));
    // A loudness record is returned as read: minus infinity is what silence measures.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Cache::decodeLoudness(Cache::encode(LoudnessMeasurement{-inf, -inf, inf})),
              (LoudnessMeasurement{-inf, -inf, inf}));
    // NaN never equals itself, so this record is checked field by field instead of with one
    // comparison.
    const auto notANumber = Cache::decodeLoudness(Cache::encode(LoudnessMeasurement{std::nan(""), -3, -2}));
    ASSERT_TRUE(notANumber);
    EXPECT_TRUE(std::isnan(notANumber->lufs));
    EXPECT_EQ(notANumber->truePeakDb, -2);
    // Peaks and bands that are not finite are a damaged file: read as missing.
    EXPECT_FALSE(Cache::decodeFloats(Cache::encode(Peaks{0.5f, std::nanf("")})));
    EXPECT_FALSE(Cache::decodeBands(Cache::encode(Bands{{0, std::numeric_limits<float>::infinity(), 0}})));
}

TEST_F(DiskCache, WrittenResultsAreFoundUntilTheFileChanges)
{
    const auto audio = makeFile("a.wav", 70000, 3);
    const Peaks peaks = {0.1f, 0.2f, 0.3f};
    const auto print = Cache::fingerprint(audio);
    ASSERT_TRUE(Cache::write(folder(), Cache::key(Cache::Kind::peaks, *print), Cache::encode(peaks)));
    const auto stored = folder() / Cache::key(Cache::Kind::peaks, *print);
    // An old time on the entry makes the refresh done by the lookup visible.
    setModified(stored, 1000000);
    EXPECT_EQ(Cache::peaks(audio, folder()), peaks);
    // Reading refreshed the result's modification time.
    struct stat info {};
    ::stat(stored.c_str(), &info);
    EXPECT_GT(info.st_mtime, 1000000);
    EXPECT_FALSE(Cache::bands(audio, folder()));
    // The new time changes the fingerprint, so the lookup asks for another name although the old
    // entry is still on disk.
    setModified(audio, 978307200 + 99);
    EXPECT_FALSE(Cache::peaks(audio, folder()));

    // Wrong sizes and empty payloads read as missing.
    const auto print2 = *Cache::fingerprint(audio);
    // decodeFloats() accepts an empty payload as no peaks, but a lookup must treat an empty entry
    // as a miss.
    ASSERT_TRUE(Cache::write(folder(), Cache::key(Cache::Kind::peaks, print2), std::string()));
    EXPECT_FALSE(Cache::peaks(audio, folder()));
    ASSERT_TRUE(Cache::write(folder(), Cache::key(Cache::Kind::bands, print2), std::string(16, '\0')));
    EXPECT_FALSE(Cache::bands(audio, folder()));
}

// Entries larger than any file can give are refused unread: a 2.5 GB sparse entry costs nothing.
TEST_F(DiskCache, OversizedEntriesAreMissesWithoutBeingRead)
{
    const auto audio = makeFile("a.wav", 70000, 3);
    const auto print = *Cache::fingerprint(audio);
    std::filesystem::create_directories(folder());
    struct Case {
        Cache::Kind kind;
        std::int64_t size;
        bool found;
    };
    // The sizes one value over the limit (4 or 12 bytes more) are still whole numbers of values,
    // so it is the limit that refuses them. Exactly at the limit an entry is found.
    for (const Case& c :
         {Case{Cache::Kind::peaks, 2'500'000'000, false}, Case{Cache::Kind::bands, 2'500'000'000, false},
          Case{Cache::Kind::peaks, 4 * Cache::maximumPeakCount + 4, false},
          Case{Cache::Kind::bands, 12 * Cache::maximumPeakCount + 12, false},
          Case{Cache::Kind::peaks, 4 * Cache::maximumPeakCount, true},
          Case{Cache::Kind::bands, 12 * Cache::maximumPeakCount, true}}) {
        const auto path = folder() / Cache::key(c.kind, print);
        std::ofstream(path, std::ios::binary | std::ios::trunc).close();
        // The zeros read from the hole are finite floats, so the entries of permitted size decode.
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.size)); // sparse: zeros
        const bool found = c.kind == Cache::Kind::peaks ? Cache::peaks(audio, folder()).has_value()
                                                        : Cache::bands(audio, folder()).has_value();
        EXPECT_EQ(found, c.found) << Cache::name(c.kind) << " of " << c.size << " bytes";
        std::filesystem::remove(path);
    }
    EXPECT_EQ(Cache::peaks(audio, folder()), std::nullopt);
}

TEST_F(DiskCache, WriteCounterFlagsPruneAfterTheThreshold)
{
    const auto a = root() / "A";
    const auto b = root() / "B";
    // Written bytes are counted per folder: 24 MiB stays below the threshold and 25 MiB reaches
    // it. With one shared count the second call would already stand at 48 MiB and return true.
    EXPECT_FALSE(Cache::noteWritten(24 << 20, a, Cache::pruneEvery));
    EXPECT_FALSE(Cache::noteWritten(24 << 20, b, Cache::pruneEvery));
    EXPECT_TRUE(Cache::noteWritten(1 << 20, a, Cache::pruneEvery));
    EXPECT_FALSE(Cache::noteWritten(1, a, Cache::pruneEvery)); // restarted at 0
    EXPECT_TRUE(Cache::noteWritten(1 << 20, b, Cache::pruneEvery));
}

TEST_F(DiskCache, PruneDeletesOurOldestFilesAndNothingElse)
{
    std::filesystem::create_directories(folder());
    const auto put = [&](const std::string& name, std::size_t size, std::time_t modified) {
        const auto path = folder() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        setModified(path, modified);
        return path;
    };
    // The four entries total 400 + 300 + 300 + 200 = 1200 bytes, which the limits below are chosen
    // around.
    const auto oldest = put(Cache::key(Cache::Kind::peaks, "1"), 400, 1000);
    const auto tieFirst = put(Cache::key(Cache::Kind::bands, "2"), 300, 2000);
    const auto tieSecond = put(Cache::key(Cache::Kind::loudness, "3"), 300, 2000);
    const auto newest = put(Cache::key(Cache::Kind::peaks, "4"), 200, 3000);
    const auto foreign = put("keep-me.txt", 5000, 10); // not ours: never counted nor deleted
    // A directory whose name looks like an entry. The limit of 1200 holds only if it adds nothing
    // to the total.
    std::filesystem::create_directories(folder() / (std::string(64, 'a') + ".peaks"));

    Cache::prune(1200, folder()); // exactly at the limit: nothing goes
    EXPECT_TRUE(std::filesystem::exists(oldest));
    // One byte over the limit removes the oldest entry whole, leaving 800.
    Cache::prune(1199, folder());
    EXPECT_FALSE(std::filesystem::exists(oldest));
    EXPECT_TRUE(std::filesystem::exists(tieFirst));
    // From 800, removing one of the tied entries leaves 500, still over 400, so the other goes too
    // and 200 remain.
    Cache::prune(400, folder());
    EXPECT_FALSE(std::filesystem::exists(tieFirst));
    EXPECT_FALSE(std::filesystem::exists(tieSecond));
    EXPECT_TRUE(std::filesystem::exists(newest));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    Cache::prune(0, folder());
    EXPECT_FALSE(std::filesystem::exists(newest));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    Cache::prune(0, root() / "no such folder"); // does nothing
}

TEST_F(DiskCache, EqualTimesGoInListingOrder)
{
    std::filesystem::create_directories(folder());
    std::vector<std::filesystem::path> paths;
    for (const char* seed : {"a", "b", "c"}) {
        const auto path = folder() / Cache::key(Cache::Kind::peaks, seed);
        std::ofstream(path, std::ios::binary) << std::string(100, 'x');
        setModified(path, 5000);
        paths.push_back(path);
    }
    // Names are hashes and the order of a directory listing is unspecified, so the order is read
    // back here instead of assumed from the seeds.
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        listed.push_back(entry.path());
    // Three entries of 100 bytes against a limit of 200: exactly one has to go, and with equal
    // times it is the first one listed.
    Cache::prune(200, folder());
    EXPECT_FALSE(std::filesystem::exists(listed[0]));
    EXPECT_TRUE(std::filesystem::exists(listed[1]));
    EXPECT_TRUE(std::filesystem::exists(listed[2]));
}

} // namespace
} // namespace brevant
