/*
 * Turns link messages and raw chunks into length-prefixed frames and cuts incoming bytes back into
 * them. encoded() goes through the general JSON encoder, while stateFrame() writes the same bytes
 * directly and so has to stay in step with it. On the receiving side the Decoder keeps unread
 * bytes between feed() calls, which therefore need the bytes in stream order.
 */
#include "App/Link/LinkFrame.h"

#include <array>
#include <cmath>
#include <nlohmann/detail/conversions/to_chars.hpp>

namespace brevant {
namespace {

// Writes one JSON object's members in the order given (the keys' sorted order), as the
// message encoder's dump writes them.
class ObjectWriter {
public:
    // Appends to the caller's string, which has to outlive the writer; close() is needed to
    // complete the object.
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    void close() { out_ += '}'; }

    // False for a number JSON cannot carry.
    bool number(std::string_view key, double value)
    {
        // Checked before the key is written, so a refused number leaves no key without a value.
        if (!std::isfinite(value))
            return false;
        // The JSON library's own formatter keeps the digits equal to its dump, for example 3.0 for
        // a whole 3. It adds no terminating zero, hence the length taken from the returned end.
        std::array<char, 64> digits{};
        const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        put(key, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
        return true;
    }
    void boolean(std::string_view key, bool value) { put(key, value ? "true" : "false"); }
    void uuid(std::string_view key, const Uuid& value)
    {
        // The text goes out unescaped, so it must hold no character that JSON would escape.
        putKey(key);
        out_ += '"';
        out_ += value.toString();
        out_ += '"';
    }

private:
    void putKey(std::string_view key)
    {
        if (!first_)
            out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }
    void put(std::string_view key, std::string_view text)
    {
        putKey(key);
        out_ += text;
    }

    std::string& out_;
    bool first_ = true;
};

} // namespace

std::string LinkFrame::frameBytes(std::uint8_t kind, const std::string& payload)
{
    // The length counts the kind byte but not itself: a payload of 3 bytes gives length 4 and a
    // frame of 8 bytes.
    const auto length = static_cast<std::uint32_t>(payload.size() + 1);
    std::string out;
    out.reserve(payload.size() + 5);
    out.push_back(static_cast<char>(length >> 24));
    out.push_back(static_cast<char>(length >> 16));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length));
    out.push_back(static_cast<char>(kind));
    out += payload;
    return out;
}

std::optional<std::string> LinkFrame::stateFrame(const LinkState& s)
{
    // Reserves the four length bytes, filled in at the end, and the kind byte, whose final value
    // is already 0.
    std::string out(5, '\0');
    out.reserve(512);
    out += "{\"state\":";
    ObjectWriter w(out);
    bool finite = true;
    const auto number = [&](std::string_view key, const std::optional<double>& value) {
        // An absent value leaves its key out. One failed number keeps finite false, whatever
        // follows.
        if (value)
            finite = w.number(key, *value) && finite;
    };
    const auto flag = [&](std::string_view key, const std::optional<bool>& value) {
        if (value)
            w.boolean(key, *value);
    };
    const auto uuid = [&](std::string_view key, const std::optional<Uuid>& value) {
        if (value)
            w.uuid(key, *value);
    };
    // The keys must stay in sorted byte order, because the JSON library's default object sorts
    // them; a new state key has to be put in its sorted place.
    flag("announcesTriggers", s.announcesTriggers);
    flag("clickOn", s.clickOn);
    uuid("cueID", s.cueID);
    flag("exitCueLoop", s.exitCueLoop);
    flag("exitLoop", s.exitLoop);
    number("fadingOut", s.fadingOut);
    flag("guideOn", s.guideOn);
    flag("inPreRoll", s.inPreRoll);
    number("jumpAt", s.jumpAt);
    number("jumpTo", s.jumpTo);
    number("mainTime", s.mainTime);
    flag("playing", s.playing);
    number("position", s.position);
    // Comes before "preselectedID" because a capital R sorts before a small s.
    number("preRollRemaining", s.preRollRemaining);
    uuid("preselectedID", s.preselectedID);
    uuid("setlistID", s.setlistID);
    uuid("titleID", s.titleID);
    w.close();
    if (!finite)
        return std::nullopt;
    out += ",\"t\":\"state\"}";
    // Everything after the length field counts, kind byte included: 105 bytes in all give 101.
    const auto length = static_cast<std::uint32_t>(out.size() - 4);
    out[0] = static_cast<char>(length >> 24);
    out[1] = static_cast<char>(length >> 16);
    out[2] = static_cast<char>(length >> 8);
    out[3] = static_cast<char>(length);
    return out;
}

std::optional<std::string> LinkFrame::encoded() const
{
    if (const auto* chunk = std::get_if<Chunk>(&value))
        return frameBytes(1, std::string(chunk->begin(), chunk->end()));
    const auto text = encodeLinkMessage(std::get<LinkMessage>(value));
    if (!text)
        return std::nullopt;
    return frameBytes(0, *text);
}

// Returns the frames completed by these bytes, possibly none. A failure also discards the frames
// already cut in the same call.
LinkFrame::Decoder::Result LinkFrame::Decoder::feed(const char* data, std::size_t size)
{
    // Consumed bytes are dropped from the front only now and then, so feeding byte by byte
    // stays linear.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        // Dropping waits until at least half the buffer is consumed, so the bytes moved never
        // outnumber those dropped: 60 used of 100 moves 40.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(data, size);
    Result result;
    for (;;) {
        const std::size_t available = buffer_.size() - start_;
        if (available < 4)
            break;
        // Read as unsigned, since a negative char would spread its sign bits over the length.
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
        const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16)
                                     | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        // Judged from the four length bytes alone, so an oversized frame is refused without
        // buffering its body. A length of 0 would leave no room for the kind byte read below.
        if (length == 0 || length > limit_) {
            result.frames.clear();
            result.failure = Failure::badLength;
            return result;
        }
        if (available < std::size_t(length) + 4)
            break;
        const unsigned char kind = p[4];
        // Points into buffer_, so the payload has to be copied or decoded before the buffer
        // changes. Moving start_ leaves the bytes in place.
        const char* payload = buffer_.data() + start_ + 5;
        const std::size_t payloadSize = length - 1;
        start_ += std::size_t(length) + 4;
        if (kind == 1) {
            result.frames.push_back({Chunk(payload, payload + payloadSize)});
        } else if (kind == 0) {
            // The frame is already consumed, so an unreadable message is skipped and the stream
            // goes on with the next one.
            if (auto message = decodeLinkMessage(std::string_view(payload, payloadSize)))
                result.frames.push_back({std::move(*message)});
        } else {
            result.frames.clear();
            result.failure = Failure::unknownKind;
            return result;
        }
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return result;
}

} // namespace brevant
