/*
 * Opens audio files through one of two decoders, summarises them, and writes mono lossless files.
 * Reading opens the file once, picks a decoder by extension and tries the other only after a plain
 * refusal; the reader and the info function share that path. Writing checks its arguments, encodes
 * into a partial sibling, syncs it and renames it over the target. Decoder refusals and write
 * failures leave here as a MediaError whose sentence names the file.
 */
#include "Platform/Media/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "Platform/Media/Decoders.h"
#include "Platform/Media/MediaFile.h"

namespace brevant {

namespace media {

std::int64_t TaggedReader::read(PcmBuffer& buffer, std::int64_t frames)
{
    // Checked first because the plane form receives bare pointers and cannot tell how many it was
    // given.
    if (buffer.channelCount() != processingFormat().channelCount) {
        throw MediaError("The audio buffer does not match the file's channel count.");
    }
    std::vector<float*> planes(static_cast<std::size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c) {
        planes[static_cast<std::size_t>(c)] = buffer.channel(c);
    }
    // A negative request becomes 0 and a large one is cut to the capacity, so the decoder is never
    // asked to write past a plane.
    const std::int64_t got = read(planes.data(), std::clamp<std::int64_t>(frames, 0, buffer.frameCapacity()));
    buffer.setFrameLength(got);
    return got;
}

} // namespace media

namespace {

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Compressed formats whose exact length and seeking come from FFmpeg's packet list; everything
// else goes to libsndfile first. Either falls back to the other, since extensions lie.
bool preferFfmpeg(const std::filesystem::path& path)
{
    static const std::vector<std::string> extensions{".m4a", ".mp4", ".aac", ".alac", ".m4b", ".mp3"};
    return std::find(extensions.begin(), extensions.end(), lowerExtension(path)) != extensions.end();
}

std::unique_ptr<media::TaggedReader> openTagged(const std::filesystem::path& path)
{
    // Opened once and shared by both attempts. It stands outside the try, so an error from opening
    // passes to the caller unchanged.
    auto file = std::make_shared<const media::MediaFile>(media::MediaFile::open(path));
    using Open = std::unique_ptr<media::TaggedReader> (*)(std::shared_ptr<const media::MediaFile>);
    const Open first = preferFfmpeg(path) ? media::openWithFfmpeg : media::openWithSndfile;
    const Open second = preferFfmpeg(path) ? media::openWithSndfile : media::openWithFfmpeg;
    // FileTruncated derives from DecoderRefused, so its handler must come first; otherwise a
    // truncated file would be passed on to the second decoder.
    try {
        return first(file);
    } catch (const media::FileTruncated& truncated) {
        throw MediaError(media::readFailure(file->displayName(), truncated.what()));
    } catch (const media::DecoderRefused& firstRefusal) {
        try {
            return second(file);
        } catch (const media::FileTruncated& truncated) {
            // The second decoder knew the file and found it cut: that says more than a refusal.
            throw MediaError(media::readFailure(file->displayName(), truncated.what()));
        } catch (const media::DecoderRefused&) {
            // When both refuse, the first reason is reported, as that decoder was the one chosen
            // for the extension.
            throw MediaError(media::readFailure(file->displayName(), firstRefusal.what()));
        }
    }
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& path)
{
    return openTagged(path);
}

AudioFileInfo readAudioFileInfo(const std::filesystem::path& path)
{
    const auto reader = openTagged(path);
    AudioFileInfo info;
    info.format = reader->processingFormat();
    info.length = reader->length();
    // Seconds are frames divided by rate: 441000 frames at 44100 Hz give 10.
    info.duration = static_cast<double>(info.length) / info.format.sampleRate;
    const media::AudioTags tags = reader->tags();
    info.title = tags.title;
    info.artist = tags.artist;
    return info;
}

namespace {

std::string writeFailure(const std::filesystem::path& target, const std::string& reason)
{
    return "Cannot write \"" + target.filename().string() + "\": " + reason + ".";
}

// The system's text for an error, as the end of our sentence.
std::string systemReason(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty()) {
        // Turns "No space left on device" into "no space left on device", to follow the colon in
        // writeFailure.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::filesystem::path partialSibling(const std::filesystem::path& target)
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> digits;
    // Sixteen hexadecimal digits and the terminating zero.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", digits(device));
    // For "take.caf" this gives "take partial <16 digits>.caf" in the same folder. Rename cannot
    // cross file systems, so the partial file has to lie beside the target.
    return target.parent_path() / (target.stem().string() + " partial " + suffix + ".caf");
}

// Writes the whole file through an open descriptor; returns the failure or an empty text.
std::string writeAlac(int fd, const float* samples, std::int64_t frames, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_ALAC_24;
    // SF_FALSE leaves the descriptor open after sf_close, because the caller still has to sync and
    // close it.
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    // Without a handle, the reason for a failed open is asked for with a null pointer.
    if (sf == nullptr) {
        return sf_strerror(nullptr);
    }
    // Lossless 24-bit holds −1 ... 1; louder samples are clipped rather than wrapped.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Frames per write; 150000 frames go out as 65536, 65536 and 18928.
    constexpr std::int64_t chunk = 65536;
    std::string failure;
    for (std::int64_t done = 0; done < frames && failure.empty();) {
        const std::int64_t n = std::min(chunk, frames - done);
        if (sf_writef_float(sf, samples + done, n) != n) {
            failure = sf_strerror(sf);
        }
        done += n;
    }
    // Closing completes the file, so its result counts as well, but an earlier failure keeps its
    // more precise text.
    if (sf_close(sf) != 0 && failure.empty()) {
        failure = "the file could not be completed";
    }
    return failure;
}

} // namespace

void writeMonoAlacCaf(const std::filesystem::path& target, const float* samples, std::int64_t frames, double sampleRate)
{
    // The encoder takes a whole-number rate, so 44100.5 is refused rather than silently cut to
    // 44100. The range check also makes the later cast to int fit.
    if (!std::isfinite(sampleRate) || sampleRate < minSampleRate || sampleRate > maxSampleRate
        || sampleRate != std::round(sampleRate)) {
        throw MediaError(writeFailure(target, "the sample rate is not supported"));
    }
    // Zero frames are allowed, even with null samples, and give a file without audio.
    if (frames < 0 || frames > maxFrameCount || (frames > 0 && samples == nullptr)) {
        throw MediaError(writeFailure(target, "the audio is not valid"));
    }
    const std::filesystem::path partial = partialSibling(target);
    // O_EXCL makes the open fail if the name already exists, so no other file is overwritten.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        throw MediaError(writeFailure(target, systemReason(errno)));
    }
    std::string failure = writeAlac(fd, samples, frames, static_cast<int>(sampleRate));
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete contents.
    if (failure.empty() && ::fsync(fd) != 0) {
        failure = systemReason(errno);
    }
    // Closes after a failure too, so the descriptor does not leak; the first reason is kept.
    if (::close(fd) != 0 && failure.empty()) {
        failure = systemReason(errno);
    }
    // Replaces an existing target in one step, and runs only if everything before it succeeded.
    if (failure.empty() && std::rename(partial.c_str(), target.c_str()) != 0) {
        failure = systemReason(errno);
    }
    // The reason was already taken from errno, so removing the partial file cannot change the
    // message.
    if (!failure.empty()) {
        ::unlink(partial.c_str());
        throw MediaError(writeFailure(target, failure));
    }
    // Make the rename itself durable; a failure here no longer endangers the file.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A folder that cannot be opened is passed over: the target is already in place and the call
    // still succeeds.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace brevant
