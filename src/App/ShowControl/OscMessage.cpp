/*
 * Turns an OSC message into datagram bytes and back. Encoding appends the padded address, the type
 * tags and then the values in tag order. Decoding walks the same layout with one offset that the
 * read helpers move forward as they succeed, so a tag that is stepped over must still consume its
 * exact bytes or the later arguments are misread. A missing or unusable tag string yields a
 * message without arguments, while a truncated argument rejects the datagram.
 */
#include "App/ShowControl/OscMessage.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevant {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Data = std::span<const std::uint8_t>;

// Pads by the size of the whole buffer, which works because each field written before ends on a
// multiple of 4. There is at least one zero: "/ab" takes 4 bytes, "/abc" takes 8.
void writeString(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4 != 0)
        out.push_back(0);
}

void writeWord(Bytes& out, std::uint32_t word)
{
    out.push_back(static_cast<std::uint8_t>(word >> 24));
    out.push_back(static_cast<std::uint8_t>(word >> 16));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would turn it
// negative.
std::int32_t saturated(std::int64_t v)
{
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < low ? low : (v > high ? high : v));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes from i on. A three-byte lead with 2 bytes left gives
        // 2 <= 2 and fails before anything past the end is read.
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t cc = p[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 gives 0 (overlong), ED A0 80 gives
        // 0xD800 (a surrogate) and F4 90 80 80 gives 0x110000 (too large).
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Moves `offset` only on success.
std::optional<std::string> readString(Data data, std::size_t& offset)
{
    if (offset >= data.size())
        return std::nullopt;
    const auto* begin = data.data() + offset;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, data.size() - offset));
    if (!zero)
        return std::nullopt;
    const auto length = static_cast<std::size_t>(zero - begin);
    // Text, terminator and padding together: length 3 takes 4 bytes, length 4 takes 8.
    const std::size_t field = (length + 4) / 4 * 4;
    if (data.size() - offset < field)
        return std::nullopt;
    // Text that is not valid UTF-8 comes back empty, yet its field is consumed, so the arguments
    // after it still line up.
    std::string text;
    if (isValidUtf8(begin, length))
        text.assign(reinterpret_cast<const char*>(begin), length);
    offset += field;
    return text;
}

std::optional<std::uint32_t> readWord(Data data, std::size_t& offset)
{
    // The first test keeps the unsigned subtraction from wrapping around.
    if (offset > data.size() || data.size() - offset < 4)
        return std::nullopt;
    const auto* p = data.data() + offset;
    offset += 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::optional<std::uint64_t> readWords(Data data, std::size_t& offset)
{
    // Works on a copy, so a failure in the second half leaves the caller's offset where it was.
    std::size_t at = offset;
    const auto high = readWord(data, at);
    const auto low = high ? readWord(data, at) : std::nullopt;
    if (!low)
        return std::nullopt;
    offset = at;
    return (std::uint64_t(*high) << 32) | *low;
}

bool skip(Data data, std::size_t& offset, std::size_t count)
{
    if (offset > data.size() || data.size() - offset < count)
        return false;
    offset += count;
    return true;
}

} // namespace

std::vector<std::uint8_t> OSCMessage::encoded() const
{
    Bytes out;
    out.reserve(address.size() + 8 + args.size() * 8);
    writeString(out, address);
    std::string tags = ",";
    // The order of these tests must match the value loop below, or tags and values would disagree.
    for (const auto& arg : args)
        tags.push_back(arg.asInt() ? 'i' : (arg.asFloat() ? 'f' : 's'));
    writeString(out, tags);
    for (const auto& arg : args) {
        if (const auto* i = arg.asInt())
            writeWord(out, static_cast<std::uint32_t>(saturated(*i)));
        else if (const auto* f = arg.asFloat())
            writeWord(out, std::bit_cast<std::uint32_t>(static_cast<float>(*f)));
        else
            writeString(out, *arg.asString());
    }
    return out;
}

std::optional<OSCMessage> OSCMessage::decode(std::span<const std::uint8_t> data)
{
    std::size_t offset = 0;
    auto address = readString(data, offset);
    if (!address)
        return std::nullopt;
    OSCMessage message{std::move(*address), {}};
    const auto tags = readString(data, offset);
    // Covers a datagram that ends after its address as well as tags that do not start with a
    // comma.
    if (!tags || tags->size() <= 1 || (*tags)[0] != ',')
        return message;
    for (std::size_t t = 1; t < tags->size(); ++t) {
        const auto tag = static_cast<unsigned char>((*tags)[t]);
        switch (tag) {
        case 'i': {
            const auto word = readWord(data, offset);
            if (!word)
                return std::nullopt;
            message.args.push_back(Arg::makeInt(std::bit_cast<std::int32_t>(*word)));
            break;
        }
        case 'f': {
            const auto word = readWord(data, offset);
            if (!word)
                return std::nullopt;
            message.args.push_back(Arg::makeFloat(static_cast<double>(std::bit_cast<float>(*word))));
            break;
        }
        case 's':
        case 'S': {
            auto text = readString(data, offset);
            if (!text)
                return std::nullopt;
            message.args.push_back(Arg::makeString(std::move(*text)));
            break;
        }
        case 'h': {
            const auto words = readWords(data, offset);
            if (!words)
                return std::nullopt;
            message.args.push_back(Arg::makeInt(std::bit_cast<std::int64_t>(*words)));
            break;
        }
        case 'd': {
            const auto words = readWords(data, offset);
            if (!words)
                return std::nullopt;
            message.args.push_back(Arg::makeFloat(std::bit_cast<double>(*words)));
            break;
        }
        case 't':
            if (!skip(data, offset, 8))
                return std::nullopt;
            break;
        case 'c':
        case 'r':
        case 'm':
            if (!skip(data, offset, 4))
                return std::nullopt;
            break;
        // A blob is its size word followed by padded bytes: size 5 steps over 8. A size with the
        // top bit set is negative as a signed word and is rejected.
        case 'b': {
            const auto size = readWord(data, offset);
            if (!size || std::bit_cast<std::int32_t>(*size) < 0)
                return std::nullopt;
            // Rounded in 32-bit unsigned arithmetic; sizes up to 2^31 - 1 never wrap.
            const std::uint32_t padded = (*size + 3u) & ~3u;
            if (!skip(data, offset, padded))
                return std::nullopt;
            break;
        }
        // These tags carry no data bytes. Brackets leave no trace in the result, so array elements
        // become ordinary arguments.
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            break;
        default:
            // An unknown tag (a byte of a multi-byte character included) ends decoding.
            return message;
        }
    }
    return message;
}

} // namespace brevant
