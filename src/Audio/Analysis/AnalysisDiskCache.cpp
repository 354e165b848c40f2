/*
 * Stores analysis results as raw numbers in files named by a hash of what they were computed from.
 * A lookup takes a fingerprint of the audio, turns it into a file name with key, and lets
 * readResult load and decode that file. Changed audio gives another name, so its old entry is
 * simply not found and stays until prune removes it. write saves a payload and counts its bytes
 * per folder under writtenLock, and pruning starts when the count reaches a threshold. Each encode
 * must match its decoder byte for byte.
 */
#include "Audio/Analysis/AnalysisDiskCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "Audio/Analysis/NumberKey.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/Sha256.h"

namespace brevant::AnalysisDiskCache {

namespace {

// encode and the decoders copy memory without swapping bytes, so a big-endian build stops here
// instead of misreading files.
static_assert(std::endian::native == std::endian::little, "cache payloads are written as little-endian memory");

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the stored modification times.
constexpr double referenceEpoch = 978307200.0;

// The whole file when it holds at most `limit` bytes; none when larger or unreadable.
std::optional<std::string> readWhole(const std::filesystem::path& file, std::int64_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than allowed is asked for, so a file that grew after the size check is
    // noticed. With a limit of 24, a 24-byte file passes and a longer one yields 25 bytes and is
    // refused. A shorter file sets only the end-of-file state, hence the test of bad() alone.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || in.gcount() > limit)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

template <class Value, class Decode>
std::optional<Value> readResult(const std::filesystem::path& file, Kind kind, Decode decode)
{
    // Only a regular file is read: a FIFO or device put in the cache folder is never opened.
    // One larger than any audio file can give is damaged or planted, and is not even read.
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link is refused as well.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > static_cast<std::uintmax_t>(maximumPayload(kind)))
        return std::nullopt;
    const auto bytes = readWhole(file, maximumPayload(kind));
    if (!bytes)
        return std::nullopt;
    // Marks the entry as just used: prune removes the oldest modification times first. A failure
    // here is ignored and the read goes on.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), error);
    return decode(*bytes);
}

// Guards the map below and its counters.
std::mutex writtenLock;
std::map<std::filesystem::path, std::int64_t>& writtenSincePrune()
{
    // Never destroyed: an analysis job of the thread pool may still write while the process
    // exits, and the pool is waited for only after this function's statics are gone.
    static auto& counters = *new std::map<std::filesystem::path, std::int64_t>();
    return counters;
}

template <class T>
void append(std::string& out, const T* values, std::size_t count)
{
    if (count > 0)
        out.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

} // namespace

// The text goes into the hashed key and is the file's ending. isCacheFileName lists the same three
// words, so a new kind must be added there too, or prune will pass over its files.
std::string_view name(Kind kind)
{
    switch (kind) {
    case Kind::peaks:
        return "peaks";
    case Kind::bands:
        return "bands";
    case Kind::loudness:
        return "loudness";
    }
    return "peaks";
}

// Follows the encoders: a peak is one 4-byte float, a band triple three floats, and a loudness
// result three 8-byte doubles. readResult refuses larger files.
std::int64_t maximumPayload(Kind kind)
{
    switch (kind) {
    case Kind::peaks:
        return 4 * maximumPeakCount;
    case Kind::bands:
        return 12 * maximumPeakCount;
    case Kind::loudness:
        return 24;
    }
    return 0;
}

std::optional<std::string> contentSample(const std::filesystem::path& url, std::int64_t size)
{
    // Non-blocking open so a FIFO cannot hang us; then only a regular file is read.
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Windows at the start, middle and end. For a size of ten windows they begin at 0, 4.5 and 9
    // windows. Below one window all three begin at 0 and the same bytes are hashed three times,
    // which still gives a stable result.
    const std::int64_t offsets[3] = {0, size >= contentWindow ? size / 2 - contentWindow / 2 : 0,
                                     std::max<std::int64_t>(size - contentWindow, 0)};
    Sha256 hash;
    std::vector<char> buffer(static_cast<std::size_t>(contentWindow));
    for (const std::int64_t offset : offsets) {
        std::size_t filled = 0;
        // pread may return fewer bytes than asked, so it is repeated until the window is full or
        // the file ends. Only the bytes really read are hashed.
        while (filled < buffer.size()) {
            const ssize_t got = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                                        static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
            if (got < 0) {
                ::close(fd);
                return std::nullopt;
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        hash.update(buffer.data(), filled);
    }
    ::close(fd);
    const Sha256::Digest digest = hash.finish();
    // The first 16 of the digest's 32 bytes are enough for the sample.
    return toHex(digest.data(), 16);
}

// Joins path, size, modification time, inode and content sample. The sample covers only three
// windows of a long file; size and time also change the text when an edit falls between them. None
// when the file cannot be examined or read.
std::optional<std::string> fingerprint(const std::filesystem::path& url)
{
    struct stat info {};
    if (url.empty() || ::lstat(url.c_str(), &info) != 0)
        return std::nullopt;
    const auto size = static_cast<std::int64_t>(info.st_size);
    // Whole seconds are shifted to the 2001 epoch before the fraction is added: 978307201 s and
    // 500000000 ns give 1.5.
    const double modified =
        static_cast<double>(info.st_mtim.tv_sec) - referenceEpoch + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    const auto sample = contentSample(url, size);
    if (!sample)
        return std::nullopt;
    return url.string() + "|" + std::to_string(size) + "|" + shortestDecimal(modified) + "|"
           + std::to_string(static_cast<std::uint64_t>(info.st_ino)) + "|" + *sample;
}

std::string key(Kind kind, const std::string& fingerprintText)
{
    // A change to any part of this text, the leading "1|" included, gives new file names, and
    // entries written before are no longer found.
    const std::string text = "1|" + std::string(name(kind)) + "|" + fingerprintText;
    return sha256Hex(text) + "." + std::string(name(kind));
}

std::optional<std::string> loudnessKey(const LoudnessMatch::Mix& mix)
{
    // The mix's own key comes first, then one fingerprint per lane in lane order, so a change to
    // any lane's file gives another name. One lane without a fingerprint means no key at all.
    std::string joined = mix.key();
    for (const auto& lane : mix.lanes) {
        const auto print = fingerprint(lane.url);
        if (!print)
            return std::nullopt;
        joined += "#" + *print;
    }
    return key(Kind::loudness, joined);
}

bool isCacheFileName(std::string_view text)
{
    const auto dot = text.find('.');
    // A dot at index 64 proves that 64 characters come before it, so the loop and substr(65) stay
    // within the text. Capital hex digits are refused.
    if (dot != 64)
        return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const std::string_view kind = text.substr(65);
    return kind == "peaks" || kind == "bands" || kind == "loudness";
}

std::string encode(const Peaks& peaks)
{
    std::string out;
    append(out, peaks.data(), peaks.size());
    return out;
}

std::string encode(const Bands& bands)
{
    std::string out;
    out.reserve(bands.size() * 12);
    for (const BandTriple& b : bands) {
        // Copied field by field, so the file layout does not depend on how BandTriple is laid out
        // in memory.
        const float values[3] = {b.low, b.mid, b.high};
        append(out, values, 3);
    }
    return out;
}

std::string encode(const LoudnessMeasurement& m)
{
    const double values[3] = {m.lufs, m.peakDb, m.truePeakDb};
    std::string out;
    append(out, values, 3);
    return out;
}

std::optional<Peaks> decodeFloats(std::string_view bytes)
{
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    Peaks values(bytes.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), bytes.size());
    // One NaN or infinity marks the whole payload as damaged, and the lookup counts as a miss.
    // decodeBands inherits this test.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
        return std::nullopt;
    return values;
}

std::optional<Bands> decodeBands(std::string_view bytes)
{
    const auto floats = decodeFloats(bytes);
    // A triple takes 12 bytes: 24 bytes are six floats and give two triples, while 16 bytes are
    // four floats and are refused.
    if (!floats || floats->size() % 3 != 0)
        return std::nullopt;
    Bands bands(floats->size() / 3);
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i] = {(*floats)[3 * i], (*floats)[3 * i + 1], (*floats)[3 * i + 2]};
    return bands;
}

std::optional<LoudnessMeasurement> decodeLoudness(std::string_view bytes)
{
    if (bytes.size() != 24)
        return std::nullopt;
    double values[3];
    std::memcpy(values, bytes.data(), 24);
    // As read, infinities included: minus infinity is the integrated loudness of silence.
    return LoudnessMeasurement{values[0], values[1], values[2]};
}

std::optional<Peaks> peaks(const std::filesystem::path& url, const std::filesystem::path& folder)
{
    const auto print = fingerprint(url);
    if (!print)
        return std::nullopt;
    auto result = readResult<Peaks>(folder / key(Kind::peaks, *print), Kind::peaks, decodeFloats);
    // An empty file decodes without error but holds no result, so it is treated as a miss.
    if (result && result->empty())
        return std::nullopt;
    return result;
}

std::optional<Bands> bands(const std::filesystem::path& url, const std::filesystem::path& folder)
{
    const auto print = fingerprint(url);
    if (!print)
        return std::nullopt;
    auto result = readResult<Bands>(folder / key(Kind::bands, *print), Kind::bands, decodeBands);
    if (result && result->empty())
        return std::nullopt;
    return result;
}

std::optional<LoudnessMeasurement> loudness(const LoudnessMatch::Mix& mix, const std::filesystem::path& folder)
{
    const auto name = loudnessKey(mix);
    if (!name)
        return std::nullopt;
    return readResult<LoudnessMeasurement>(folder / *name, Kind::loudness, decodeLoudness);
}

bool write(const std::filesystem::path& folder, const std::string& fileName, const std::string& payload)
{
    std::error_code error;
    // The error is not looked at here; the write counts as failed only when writeFileAtomically
    // throws.
    std::filesystem::create_directories(folder, error);
    try {
        writeFileAtomically(folder / fileName, payload);
    } catch (const std::exception&) {
        return false;
    }
    // Reached only after a successful write, so failed ones are not counted. noteWritten has
    // released its lock by the time prune runs.
    if (noteWritten(static_cast<std::int64_t>(payload.size()), folder, pruneEvery))
        prune(sizeLimit, folder);
    return true;
}

bool noteWritten(std::int64_t bytes, const std::filesystem::path& folder, std::int64_t threshold)
{
    // Held to the end, because `counter` refers into the shared map. When several threads write at
    // once, only the one that reaches the threshold gets true.
    const std::lock_guard lock(writtenLock);
    std::int64_t& counter = writtenSincePrune()[folder];
    const std::int64_t total = counter + bytes;
    // With a threshold of 100 and a counter at 70, 20 more bytes store 90 and return false;
    // another 10 reach 100, reset the counter and return true.
    if (total < threshold) {
        counter = total;
        return false;
    }
    counter = 0;
    return true;
}

void prune(std::int64_t limit, const std::filesystem::path& folder)
{
    struct Entry {
        std::filesystem::path path;
        std::int64_t size;
        struct timespec modified;
    };
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::filesystem::path path = it->path();
        // Other files in the folder are neither counted nor removed.
        if (!isCacheFileName(path.filename().string()))
            continue;
        struct stat info {};
        // lstat looks at the entry itself, so a link that bears a cache name is skipped.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries.push_back({path, static_cast<std::int64_t>(info.st_size), info.st_mtim});
    }
    std::int64_t total = 0;
    for (const Entry& e : entries)
        total += e.size;
    if (total <= limit)
        return;
    // Oldest first, with nanoseconds deciding within one second. Since readResult renews the time,
    // the entries read least recently go first.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    // With a limit of 100 and sizes 50, 40 and 30 from oldest to newest, the total of 120 drops to
    // 70 after the first removal and the other two stay.
    for (const Entry& e : entries) {
        if (total <= limit)
            break;
        std::filesystem::remove(e.path, error);
        total -= e.size;
    }
}

} // namespace brevant::AnalysisDiskCache
