extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Media/Decoders.h"

// Compressed formats through FFmpeg, restricted to the audio demuxers and decoders we need: media
// files are untrusted. The file is read through our own descriptor (no protocols are reached), and
// the container may open nothing else.
//
// Exact length and sample-accurate seeking: at open every packet of the audio stream is listed
// (demuxing only, no decoding) with the number of samples it yields after the container's start
// skip (encoder priming), its end padding and its discard flag, the same rules the decoding
// library applies. The decoder is told to leave those to us, so playback applies exactly what the
// list says. A seek goes back some packets before the target (decoders that overlap frames need
// them to converge), decodes and drops up to the target.

namespace brevant::media {

namespace {

constexpr int ioBufferSize = 64 * 1024;
constexpr std::size_t maxPackets = 50'000'000;
// Real packets hold a few thousand samples; a damaged sample table can claim billions.
constexpr std::int64_t maxPacketSamples = std::int64_t{1} << 18;
constexpr char formatWhitelist[] = "mov,mp3,aac,caf";
constexpr char decoderWhitelist[] =
    "aac,aac_fixed,alac,mp3float,mp3,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,"
    "pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_s8,pcm_u8";
constexpr std::array allowedCodecs{
    AV_CODEC_ID_AAC,       AV_CODEC_ID_ALAC,      AV_CODEC_ID_MP3,       AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE,
    AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,
};

std::string errorText(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    std::string result(text.data());
    if (!result.empty() && result[0] >= 'A' && result[0] <= 'Z') {
        result[0] = static_cast<char>(result[0] - 'A' + 'a');
    }
    return result;
}

void quietLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Reads through the shared descriptor at our own offset.
struct IoState {
    std::shared_ptr<const MediaFile> file;
    std::int64_t position = 0;
};

int readIo(void* opaque, std::uint8_t* buffer, int size)
{
    auto* io = static_cast<IoState*>(opaque);
    const std::int64_t n = io->file->readAt(buffer, size, io->position);
    if (n < 0) {
        return AVERROR(EIO);
    }
    if (n == 0) {
        return AVERROR_EOF;
    }
    io->position += n;
    return static_cast<int>(n);
}

std::int64_t seekIo(void* opaque, std::int64_t offset, int whence)
{
    auto* io = static_cast<IoState*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return io->file->size();
    }
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = io->position;
    } else if (whence == SEEK_END) {
        base = io->file->size();
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset > INT64_MAX - base || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    io->position = base + offset;
    return io->position;
}

// Nothing a container names (reference movies, external data) is ever opened.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

struct IoContextFree {
    void operator()(AVIOContext* context) const
    {
        if (context != nullptr) {
            av_freep(&context->buffer);
        }
        avio_context_free(&context);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

struct DictionaryGuard {
    AVDictionary* dictionary = nullptr;
    ~DictionaryGuard() { av_dict_free(&dictionary); }
};

// One packet of the audio stream as listed at open.
struct PacketEntry {
    std::int64_t position; // byte offset in the file, or -1
    std::int64_t timestamp; // decoding time stamp in the stream's time base, or AV_NOPTS_VALUE
    std::int64_t outStart; // first output frame this packet yields
    std::int32_t skipFront; // decoded samples dropped at its front
    std::int32_t outCount; // samples it yields
};

// The skip and padding rules of the decoding library, applied by us to the listed packets.
struct TrimState {
    std::int64_t skip = 0;

    // Returns {skipFront, outCount} for a packet that decodes to `samples` samples.
    std::pair<std::int64_t, std::int64_t> apply(std::int64_t samples, const AVPacket& packet)
    {
        std::int64_t discardEnd = 0;
        std::size_t sideSize = 0;
        if (const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            side != nullptr && sideSize >= 10) {
            skip = static_cast<std::int64_t>(side[0] | (side[1] << 8) | (side[2] << 16)
                                             | (static_cast<std::uint32_t>(side[3]) << 24));
            discardEnd = static_cast<std::int64_t>(side[4] | (side[5] << 8) | (side[6] << 16)
                                                   | (static_cast<std::uint32_t>(side[7]) << 24));
        }
        if ((packet.flags & AV_PKT_FLAG_DISCARD) != 0) {
            skip = std::max<std::int64_t>(0, skip - samples);
            return {samples, 0};
        }
        std::int64_t front = 0;
        std::int64_t count = samples;
        if (skip > 0 && count > 0) {
            if (count <= skip) {
                skip -= count;
                return {samples, 0};
            }
            front = skip;
            count -= skip;
            skip = 0;
        }
        if (discardEnd > 0 && discardEnd <= count) {
            count -= discardEnd;
        }
        return {front, count};
    }
};

bool isAllowed(AVCodecID id)
{
    return std::find(allowedCodecs.begin(), allowedCodecs.end(), id) != allowedCodecs.end();
}

// Appends `frame` as planar float to `planes` (one vector per channel).
void appendFrame(const AVFrame& frame, std::vector<std::vector<float>>& planes)
{
    const int channels = static_cast<int>(planes.size());
    const int frameChannels = frame.ch_layout.nb_channels;
    const int n = frame.nb_samples;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int c = 0; c < channels; ++c) {
        auto& out = planes[static_cast<std::size_t>(c)];
        const std::size_t base = out.size();
        out.resize(base + static_cast<std::size_t>(n), 0.0f);
        if (c >= frameChannels) {
            continue;
        }
        const std::uint8_t* data = planar ? frame.extended_data[c] : frame.extended_data[0];
        const int step = planar ? 1 : frameChannels;
        const int offset = planar ? 0 : c;
        float* dst = out.data() + base;
        for (int i = 0; i < n; ++i) {
            const int k = i * step + offset;
            switch (format) {
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_U8P:
                dst[i] = static_cast<float>(static_cast<int>(data[k]) - 0x80) * (1.0f / (1 << 7));
                break;
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                dst[i] = static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[k]) * (1.0f / (1 << 15));
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                dst[i] = static_cast<float>(reinterpret_cast<const std::int32_t*>(data)[k]) * (1.0f / (1U << 31));
                break;
            case AV_SAMPLE_FMT_S64:
            case AV_SAMPLE_FMT_S64P:
                dst[i] = static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(data)[k])
                                            * (1.0 / 9223372036854775808.0));
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                dst[i] = reinterpret_cast<const float*>(data)[k];
                break;
            case AV_SAMPLE_FMT_DBL:
            case AV_SAMPLE_FMT_DBLP:
                dst[i] = static_cast<float>(reinterpret_cast<const double*>(data)[k]);
                break;
            default:
                dst[i] = 0.0f;
                break;
            }
        }
    }
}

class FfmpegReader final : public TaggedReader {
public:
    explicit FfmpegReader(std::shared_ptr<const MediaFile> file) { io_.file = std::move(file); }

    void open()
    {
        quietLibraryLog();
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
        if (buffer == nullptr) {
            throw DecoderRefused("there is not enough memory");
        }
        ioContext_.reset(avio_alloc_context(buffer, ioBufferSize, 0, &io_, readIo, nullptr, seekIo));
        if (!ioContext_) {
            av_free(buffer);
            throw DecoderRefused("there is not enough memory");
        }
        AVFormatContext* format = avformat_alloc_context();
        if (format == nullptr) {
            throw DecoderRefused("there is not enough memory");
        }
        format->pb = ioContext_.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = refuseNestedOpen;
        DictionaryGuard options;
        av_dict_set(&options.dictionary, "format_whitelist", formatWhitelist, 0);
        av_dict_set(&options.dictionary, "codec_whitelist", decoderWhitelist, 0);
        av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
        const std::string name = io_.file->displayName();
        // On failure the context is freed by the call; our I/O context stays ours.
        if (const int result = avformat_open_input(&format, name.c_str(), nullptr, &options.dictionary); result < 0) {
            throw DecoderRefused("it is not an audio file that can be read (" + errorText(result) + ")");
        }
        format_.reset(format);
        if (const int result = avformat_find_stream_info(format, nullptr); result < 0) {
            throw DecoderRefused("it is not an audio file that can be read (" + errorText(result) + ")");
        }
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) {
            throw DecoderRefused("it holds no audio that can be read");
        }
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            format->streams[i]->discard = static_cast<int>(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        AVStream* stream = format->streams[stream_];
        const AVCodecParameters* parameters = stream->codecpar;
        if (!isAllowed(parameters->codec_id)) {
            throw DecoderRefused("its audio encoding is not supported");
        }
        audioFormat_ = AudioFormat{static_cast<double>(parameters->sample_rate), parameters->ch_layout.nb_channels};
        if (!audioFormat_.isWithinLimits()) {
            throw DecoderRefused("its header declares an unsupported sample rate or channel count");
        }
        codec_ = codec;
        openDecoder();
        // Lossless and PCM packets decode on their own; transform codecs overlap neighbouring
        // frames (and mp3 borrows bits from earlier frames), so a seek decodes some packets first.
        prerollPackets_ = parameters->codec_id == AV_CODEC_ID_AAC || parameters->codec_id == AV_CODEC_ID_MP3 ? 16 : 0;
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !frame_) {
            throw DecoderRefused("there is not enough memory");
        }
        readTags();
        listPackets();
        planes_.assign(static_cast<std::size_t>(audioFormat_.channelCount), {});
        scratch_.assign(static_cast<std::size_t>(audioFormat_.channelCount), {});
        restartAt(0);
    }

    AudioFormat processingFormat() const override { return audioFormat_; }
    std::int64_t length() const override { return length_; }
    std::int64_t framePosition() const override { return position_; }
    AudioTags tags() const override { return tags_; }

    void setFramePosition(std::int64_t frame) override
    {
        const std::int64_t target = std::clamp<std::int64_t>(frame, 0, length_);
        if (target == position_) {
            return;
        }
        // Within what is decoded already: move inside it.
        const std::int64_t pendingStart = position_ - pendingOffset_;
        if (pendingFrames() > 0 && target >= pendingStart && target < pendingEnd()) {
            pendingOffset_ = target - pendingStart;
            position_ = target;
            return;
        }
        if (target == length_) {
            clearPending();
            position_ = target;
            parkedAtEnd_ = true;
            return;
        }
        const std::size_t targetPacket = packetContaining(target);
        // A little ahead: go on decoding.
        if (!parkedAtEnd_ && target > position_ && targetPacket >= nextPacket_
            && targetPacket - nextPacket_ <= static_cast<std::size_t>(prerollPackets_) + 1) {
            skipTo(target);
            return;
        }
        const std::size_t first = targetPacket > static_cast<std::size_t>(prerollPackets_)
                                      ? targetPacket - static_cast<std::size_t>(prerollPackets_)
                                      : 0;
        restartAt(first);
        if (position_ > target) {
            // The container put us past the target: start over from the beginning.
            restartAt(0);
        }
        skipTo(target);
    }

    std::int64_t read(float* const* planes, std::int64_t frames) override
    {
        const std::int64_t wanted = std::clamp<std::int64_t>(frames, 0, length_ - position_);
        std::int64_t done = 0;
        while (done < wanted) {
            if (pendingOffset_ >= pendingFrames()) {
                decodeNextPacket();
                continue;
            }
            const std::int64_t take = std::min(wanted - done, pendingFrames() - pendingOffset_);
            for (std::size_t c = 0; c < planes_.size(); ++c) {
                std::memcpy(planes[c] + done, planes_[c].data() + pendingOffset_,
                            static_cast<std::size_t>(take) * sizeof(float));
            }
            pendingOffset_ += take;
            position_ += take;
            done += take;
        }
        return done;
    }

private:
    std::int64_t pendingFrames() const { return planes_.empty() ? 0 : static_cast<std::int64_t>(planes_[0].size()); }
    std::int64_t pendingEnd() const { return position_ + pendingFrames() - pendingOffset_; }

    void clearPending()
    {
        for (auto& plane : planes_) {
            plane.clear();
        }
        pendingOffset_ = 0;
    }

    // A fresh decoder for every restart: flushing leaves some state behind (the AAC decoder keeps
    // the previous window shape), and a seek must give the same samples whatever came before.
    void openDecoder()
    {
        const AVStream* stream = format_->streams[stream_];
        decoder_.reset(avcodec_alloc_context3(codec_));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0) {
            throw DecoderRefused("its audio encoding is not supported");
        }
        decoder_->pkt_timebase = stream->time_base;
        decoder_->thread_count = 1;
        // Start skip, end padding and discarded packets are applied by us from the packet list.
        decoder_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        decoder_->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        DictionaryGuard decoderOptions;
        av_dict_set(&decoderOptions.dictionary, "codec_whitelist", decoderWhitelist, 0);
        if (const int result = avcodec_open2(decoder_.get(), codec_, &decoderOptions.dictionary); result < 0) {
            throw DecoderRefused("its audio cannot be decoded (" + errorText(result) + ")");
        }
    }

    [[noreturn]] void fail(const std::string& reason) const
    {
        throw MediaError(readFailure(io_.file->displayName(), reason));
    }

    void readTags()
    {
        auto tag = [&](const char* key) -> std::string {
            const AVDictionaryEntry* entry = av_dict_get(format_->metadata, key, nullptr, 0);
            if (entry == nullptr) {
                entry = av_dict_get(format_->streams[stream_]->metadata, key, nullptr, 0);
            }
            return entry != nullptr && entry->value != nullptr ? entry->value : "";
        };
        tags_.title = tag("title");
        tags_.artist = tag("artist");
    }

    std::int64_t samplesOf(const AVPacket& packet)
    {
        const AVStream* stream = format_->streams[stream_];
        const auto rate = static_cast<int>(audioFormat_.sampleRate);
        // Durations count whole samples only when the time base divides a sample; otherwise (or
        // without a duration) decode the packet to count.
        const bool wholeSamples = stream->time_base.num == 1 && stream->time_base.den % rate == 0;
        if (packet.duration > 0 && wholeSamples) {
            return av_rescale_q(packet.duration, stream->time_base, AVRational{1, rate});
        }
        return decodeCount(packet);
    }

    std::int64_t decodeCount(const AVPacket& packet)
    {
        for (auto& plane : scratch_) {
            plane.clear();
        }
        decodeInto(packet, scratch_);
        return scratch_.empty() ? 0 : static_cast<std::int64_t>(scratch_[0].size());
    }

    // Sends one packet (without its trimming hints) and appends every frame it yields.
    void decodeInto(const AVPacket& source, std::vector<std::vector<float>>& into)
    {
        AVPacket* packet = av_packet_clone(&source);
        if (packet == nullptr) {
            return;
        }
        av_packet_shrink_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 0);
        packet->flags &= ~AV_PKT_FLAG_DISCARD;
        const int sent = avcodec_send_packet(decoder_.get(), packet);
        av_packet_free(&packet);
        if (sent < 0) {
            return; // a damaged packet: its samples become silence
        }
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
            if (into.size() == static_cast<std::size_t>(audioFormat_.channelCount)) {
                appendFrame(*frame_, into);
            }
            av_frame_unref(frame_.get());
        }
    }

    void listPackets()
    {
        scratch_.assign(static_cast<std::size_t>(audioFormat_.channelCount), {});
        TrimState trim;
        std::int64_t total = 0;
        AVPacket* packet = packet_.get();
        for (;;) {
            const int result = av_read_frame(format_.get(), packet);
            if (result == AVERROR_EOF) {
                break;
            }
            if (result < 0) {
                throw DecoderRefused("the file is damaged (" + errorText(result) + ")");
            }
            if (packet->stream_index != stream_) {
                av_packet_unref(packet);
                continue;
            }
            // Every packet takes at least a byte of the file; a sample table that claims more
            // (all pointing at the same bytes) would only keep us busy.
            if (index_.size() >= maxPackets || static_cast<std::int64_t>(index_.size()) > io_.file->size()) {
                av_packet_unref(packet);
                throw DecoderRefused("it holds too many audio packets");
            }
            const std::int64_t samples = samplesOf(*packet);
            if (samples < 0 || samples > maxPacketSamples) {
                av_packet_unref(packet);
                throw DecoderRefused("it holds an impossible audio packet");
            }
            const auto [front, count] = trim.apply(samples, *packet);
            index_.push_back(PacketEntry{packet->pos, packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, total,
                                         static_cast<std::int32_t>(front), static_cast<std::int32_t>(count)});
            total += count;
            av_packet_unref(packet);
            if (total > maxFrameCount) {
                throw DecoderRefused("it is too long");
            }
        }
        length_ = total;
        checkDeclaredLength();
    }

    // Containers with a sample table state their length; far less audio than stated is a cut file.
    // A PCM data chunk states its exact sample count (the demuxer's frame count), so any shortfall
    // there is a cut; otherwise the table's duration, with room for encoder padding.
    void checkDeclaredLength() const
    {
        const AVStream* stream = format_->streams[stream_];
        const std::string name = format_->iformat->name;
        const bool tableBased = name.find("mov") != std::string::npos || name == "caf";
        if (!tableBased) {
            return;
        }
        const bool pcm = avcodec_get_type(stream->codecpar->codec_id) == AVMEDIA_TYPE_AUDIO
                         && av_get_exact_bits_per_sample(stream->codecpar->codec_id) > 0;
        if (name == "caf" && pcm && stream->nb_frames > 0) {
            if (stream->nb_frames > length_) {
                throw FileTruncated("the file is truncated");
            }
            return;
        }
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) {
            return;
        }
        const std::int64_t declared =
            av_rescale_q(stream->duration, stream->time_base, AVRational{1, static_cast<int>(audioFormat_.sampleRate)});
        const std::int64_t tolerance =
            std::max<std::int64_t>(8192, static_cast<std::int64_t>(audioFormat_.sampleRate / 2));
        if (declared - length_ > tolerance) {
            throw FileTruncated("the file is truncated");
        }
    }

    std::size_t packetContaining(std::int64_t frame) const
    {
        const auto after = std::upper_bound(index_.begin(), index_.end(), frame,
                                            [](std::int64_t f, const PacketEntry& e) { return f < e.outStart; });
        return after == index_.begin() ? 0 : static_cast<std::size_t>(after - index_.begin()) - 1;
    }

    bool sameEntry(const PacketEntry& entry, const AVPacket& packet) const
    {
        if (entry.position >= 0 && packet.pos >= 0) {
            return entry.position == packet.pos;
        }
        const std::int64_t ts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        return entry.timestamp != AV_NOPTS_VALUE && entry.timestamp == ts;
    }

    // Reads the next packet of the audio stream into packet_; false at the end.
    bool readAudioPacket()
    {
        av_packet_unref(packet_.get());
        havePacket_ = false;
        for (;;) {
            const int result = av_read_frame(format_.get(), packet_.get());
            if (result < 0) {
                return false;
            }
            if (packet_->stream_index == stream_) {
                return true;
            }
            av_packet_unref(packet_.get());
        }
    }

    // Puts the demuxer on packet `first` (or the nearest one before it that it lands on).
    void restartAt(std::size_t first)
    {
        clearPending();
        parkedAtEnd_ = false;
        nextPacket_ = index_.size();
        try {
            openDecoder();
        } catch (const DecoderRefused& refusal) {
            fail(refusal.what());
        }
        if (index_.empty()) {
            position_ = 0;
            return;
        }
        const PacketEntry& entry = index_[first];
        // Raw streams (mp3, ADTS) have no index of their own, so a byte offset finds the frame
        // exactly; containers with a sample table seek by their own time stamps.
        const std::string demuxer = format_->iformat->name;
        const bool rawStream = demuxer == "mp3" || demuxer == "aac";
        int result = -1;
        if (rawStream && entry.position >= 0) {
            result = av_seek_frame(format_.get(), stream_, entry.position, AVSEEK_FLAG_BYTE);
        }
        if (result < 0 && entry.timestamp != AV_NOPTS_VALUE) {
            result = av_seek_frame(format_.get(), stream_, entry.timestamp, AVSEEK_FLAG_BACKWARD);
        }
        if (result < 0 || !readAudioPacket()) {
            fail("it cannot be read from that position");
        }
        // Find which listed packet the container landed on.
        std::size_t landed = index_.size();
        const std::size_t lo = first > 64 ? first - 64 : 0;
        for (std::size_t i = lo; i < index_.size() && i <= first + 64; ++i) {
            if (sameEntry(index_[i], *packet_)) {
                landed = i;
                break;
            }
        }
        if (landed == index_.size()) {
            for (std::size_t i = 0; i < index_.size(); ++i) {
                if (sameEntry(index_[i], *packet_)) {
                    landed = i;
                    break;
                }
            }
        }
        if (landed == index_.size()) {
            av_packet_unref(packet_.get());
            fail("it cannot be read from that position");
        }
        nextPacket_ = landed;
        position_ = index_[landed].outStart;
        havePacket_ = true;
    }

    // Decodes the next listed packet into the pending planes.
    void decodeNextPacket()
    {
        if (nextPacket_ >= index_.size()) {
            fail("the file is damaged or has changed");
        }
        if (!havePacket_ && !readAudioPacket()) {
            fail("the file is damaged or has changed");
        }
        havePacket_ = false;
        const PacketEntry& entry = index_[nextPacket_];
        if (!sameEntry(entry, *packet_)) {
            av_packet_unref(packet_.get());
            fail("the file is damaged or has changed");
        }
        for (auto& plane : scratch_) {
            plane.clear();
        }
        decodeInto(*packet_, scratch_);
        av_packet_unref(packet_.get());
        clearPending();
        const auto decoded = static_cast<std::int64_t>(scratch_[0].size());
        for (std::size_t c = 0; c < planes_.size(); ++c) {
            auto& out = planes_[c];
            out.assign(static_cast<std::size_t>(entry.outCount), 0.0f);
            const std::int64_t available = std::clamp<std::int64_t>(decoded - entry.skipFront, 0, entry.outCount);
            std::copy_n(scratch_[c].begin() + std::min<std::int64_t>(entry.skipFront, decoded), available, out.begin());
        }
        position_ = entry.outStart;
        ++nextPacket_;
    }

    // Decodes forward from the current packet and drops what lies before `target`.
    void skipTo(std::int64_t target)
    {
        if (position_ > target) {
            fail("it cannot be read from that position");
        }
        while (pendingEnd() <= target) {
            decodeNextPacket();
        }
        pendingOffset_ = target - position_;
        position_ = target;
    }

    IoState io_;
    std::unique_ptr<AVIOContext, IoContextFree> ioContext_;
    std::unique_ptr<AVFormatContext, FormatFree> format_;
    std::unique_ptr<AVCodecContext, CodecFree> decoder_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    const AVCodec* codec_ = nullptr;
    int stream_ = -1;
    int prerollPackets_ = 0;
    AudioFormat audioFormat_;
    AudioTags tags_;
    std::vector<PacketEntry> index_;
    std::int64_t length_ = 0;

    std::size_t nextPacket_ = 0; // the listed packet that decodes next
    bool havePacket_ = false; // packet_ holds that packet already (just after a seek)
    bool parkedAtEnd_ = false; // moved to the end without decoding; the demuxer is elsewhere
    std::vector<std::vector<float>> planes_; // decoded, not yet delivered
    std::vector<std::vector<float>> scratch_; // one packet's decoded samples
    std::int64_t pendingOffset_ = 0;
    std::int64_t position_ = 0; // output frame of the next delivered sample
};

} // namespace

std::unique_ptr<TaggedReader> openWithFfmpeg(std::shared_ptr<const MediaFile> file)
{
    auto reader = std::make_unique<FfmpegReader>(std::move(file));
    reader->open();
    return reader;
}

} // namespace brevant::media
