/*
 * Decodes audio files with libsndfile, which reads its bytes through callbacks on a shared
 * MediaFile. open() connects the callbacks, checks the header and looks for signs of a cut file
 * before the reader is handed out; it must succeed before the other methods are used. After that,
 * read() and setFramePosition() keep position_ in step with the decoder. Failures while opening
 * are thrown as DecoderRefused or FileTruncated, later ones as MediaError.
 */
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Media/Decoders.h"

namespace brevant::media {

namespace {

constexpr std::int64_t chunkFrames = 4096;

// Strips trailing dots, spaces and line breaks, then makes the first letter small unless a second
// capital follows: "Error in WAV file." becomes "error in WAV file", while "WAV error." only loses
// its dot.
std::string lowerFirst(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// libsndfile shortens a PCM file whose data chunk runs past the end of the file and says so only
// in its log ("data : 176400 (should be 99956)"); a cut-off copy must not pass as a whole file.
bool logShowsCutData(SNDFILE* sf)
{
    std::vector<char> log(16384, '\0');
    // One byte less than the buffer is offered, so the text stays null-terminated; a longer log is
    // cut off.
    sf_command(sf, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
    const std::string text(log.data());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const auto first = line.find_first_not_of(' ');
        // WAV names its sample chunk "data", AIFF names it "SSND"; leading spaces are skipped
        // before comparing.
        if (first != std::string::npos && (line.compare(first, 4, "data") == 0 || line.compare(first, 4, "SSND") == 0)
            && line.find("(should be") != std::string::npos) {
            const auto colon = line.find(':');
            const auto paren = line.find("(should be");
            if (colon != std::string::npos && colon < paren) {
                const long long declared = std::atoll(line.c_str() + colon + 1);
                // "(should be" is 10 characters long, so parsing starts right after it. In the
                // line quoted above, declared is 176400 and actual is 99956, which counts as cut.
                const long long actual = std::atoll(line.c_str() + paren + 10);
                if (declared > actual) {
                    return true;
                }
            }
        }
        start = end + 1;
    }
    return false;
}

// Holds one libsndfile handle and the state its callbacks need. Construction only stores the file;
// the work that can fail is in open(), so a throw there finds a complete object whose destructor
// closes the handle.
class SndfileReader final : public TaggedReader {
public:
    explicit SndfileReader(std::shared_ptr<const MediaFile> file) : file_(std::move(file)) {}

    ~SndfileReader() override
    {
        if (sf_ != nullptr) {
            sf_close(sf_);
        }
    }

    // libsndfile keeps the address of this object for its callbacks, and the handle must be closed
    // once, so the object can be neither copied nor moved.
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    void open()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) -> sf_count_t { return static_cast<SndfileReader*>(self)->file_->size(); };
        io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            auto* reader = static_cast<SndfileReader*>(self);
            sf_count_t base = 0;
            if (whence == SEEK_CUR) {
                base = reader->ioPosition_;
            } else if (whence == SEEK_END) {
                base = reader->file_->size();
            }
            // In a file of 1000 bytes, SEEK_END with offset -128 gives 872. A target past the end
            // is accepted here, while one before the start is refused and leaves the position
            // alone.
            const sf_count_t target = base + offset;
            if (target < 0) {
                return -1;
            }
            reader->ioPosition_ = target;
            return target;
        };
        io.read = [](void* into, sf_count_t count, void* self) -> sf_count_t {
            auto* reader = static_cast<SndfileReader*>(self);
            const std::int64_t n = reader->file_->readAt(into, count, reader->ioPosition_);
            // The callback returns a byte count, so a read error is passed on as zero bytes, as at
            // the end of the file.
            if (n < 0) {
                return 0;
            }
            reader->ioPosition_ += n;
            return n;
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* self) -> sf_count_t { return static_cast<SndfileReader*>(self)->ioPosition_; };

        SF_INFO info{};
        sf_ = sf_open_virtual(&io, SFM_READ, &info, this);
        if (sf_ == nullptr) {
            // There is no handle after a failed open; a null one asks for the error of that last
            // open.
            throw DecoderRefused(lowerFirst(sf_strerror(nullptr)));
        }
        format_ = AudioFormat{static_cast<double>(info.samplerate), info.channels};
        if (!format_.isWithinLimits()) {
            throw DecoderRefused("its header declares an unsupported sample rate or channel count");
        }
        if (info.frames < 0 || info.frames > maxFrameCount) {
            throw DecoderRefused("its header declares an impossible length");
        }
        if (logShowsCutData(sf_)) {
            throw FileTruncated("the file is truncated");
        }
        length_ = info.frames;
        isOgg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
        // Integer samples are then delivered as floats scaled to the range -1 to 1.
        sf_command(sf_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        // Must come before checkLastFrame(), which decodes into this buffer. Stereo needs 4096 × 2
        // = 8192 floats.
        interleaved_.resize(static_cast<std::size_t>(chunkFrames * format_.channelCount));
        const int container = info.format & SF_FORMAT_TYPEMASK;
        if (container == SF_FORMAT_FLAC || container == SF_FORMAT_MPEG) {
            checkLastFrame();
        }
        if (const char* title = sf_get_string(sf_, SF_STR_TITLE)) {
            tags_.title = title;
        }
        if (const char* artist = sf_get_string(sf_, SF_STR_ARTIST)) {
            tags_.artist = artist;
        }
    }

    // A compressed stream states its length in a header the data may not bear out (a cut copy,
    // or a forged count): the last frame it claims must decode.
    void checkLastFrame()
    {
        // An empty stream has no last frame, and length_ - 1 would be negative.
        if (length_ == 0) {
            return;
        }
        if (sf_seek(sf_, length_ - 1, SEEK_SET) < 0 || sf_readf_float(sf_, interleaved_.data(), 1) != 1) {
            throw FileTruncated("its header declares a length the file does not hold; the file may be truncated");
        }
        // Back to frame 0, where position_ still stands; otherwise the first read() would start at
        // the end.
        if (sf_seek(sf_, 0, SEEK_SET) < 0) {
            throw DecoderRefused("it cannot be read from its start");
        }
    }

    AudioFormat processingFormat() const override { return format_; }
    std::int64_t length() const override { return length_; }
    std::int64_t framePosition() const override { return position_; }
    AudioTags tags() const override { return tags_; }

    void setFramePosition(std::int64_t frame) override
    {
        // A target equal to length_ is allowed; the next read() then returns 0.
        const std::int64_t target = std::clamp<std::int64_t>(frame, 0, length_);
        if (target == position_) {
            return;
        }
        // An Ogg stream is first taken back to its start; for target 0 the seek below already does
        // that.
        if (isOgg_ && target != 0) {
            sf_seek(sf_, 0, SEEK_SET);
        }
        if (sf_seek(sf_, target, SEEK_SET) < 0) {
            throw MediaError(readFailure(file_->displayName(), "it cannot be read from that position"));
        }
        position_ = target;
    }

    std::int64_t read(float* const* planes, std::int64_t frames) override
    {
        // Limits the request to what is left: at position 9000 of 10000, asking for 4096 gives
        // 1000.
        const std::int64_t wanted = std::clamp<std::int64_t>(frames, 0, length_ - position_);
        const int channels = format_.channelCount;
        std::int64_t done = 0;
        while (done < wanted) {
            // The interleaved buffer holds one chunk, so 10000 frames are read as 4096, 4096 and
            // 1808.
            const std::int64_t ask = std::min(chunkFrames, wanted - done);
            const sf_count_t got = sf_readf_float(sf_, interleaved_.data(), ask);
            // The request lies within the declared length, so running dry here means missing data
            // and not a normal end.
            if (got <= 0) {
                throw MediaError(readFailure(file_->displayName(), "the file is damaged or truncated"));
            }
            for (int c = 0; c < channels; ++c) {
                float* out = planes[c] + done;
                // Each channel starts at its own offset and steps over the others: for the second
                // of two channels, samples 1, 3, 5 and so on.
                const float* in = interleaved_.data() + c;
                for (sf_count_t i = 0; i < got; ++i) {
                    out[i] = in[i * channels];
                }
            }
            done += got;
            position_ += got;
        }
        return done;
    }

private:
    std::shared_ptr<const MediaFile> file_;
    // Byte offset for the callbacks, unlike position_, which counts frames. Keeping it here lets
    // several readers share one MediaFile without moving each other.
    sf_count_t ioPosition_ = 0;
    SNDFILE* sf_ = nullptr;
    AudioFormat format_;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    AudioTags tags_;
    bool isOgg_ = false;
    std::vector<float> interleaved_;
};

} // namespace

std::unique_ptr<TaggedReader> openWithSndfile(std::shared_ptr<const MediaFile> file)
{
    // The reader needs its final address before open() registers it; if open() throws, the
    // unique_ptr destroys it.
    auto reader = std::make_unique<SndfileReader>(std::move(file));
    reader->open();
    return reader;
}

} // namespace brevant::media
