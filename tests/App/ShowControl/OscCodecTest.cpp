// The OSC codec: byte layouts, liblo's own encoding, and every malformed form.
#include <cmath>
#include <gtest/gtest.h>

#include "App/ShowControl/OscMessage.h"
#include "Platform/Net/NetTestSupport.h"

namespace brevant {
namespace {

using Arg = OSCMessage::Arg;
using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits per byte and skips spaces between pairs, so "2C 69" gives 0x2C, 0x69. A
// last character without a partner is not read, so the tables have to hold whole pairs.
Bytes hex(const std::string& text)
{
    Bytes out;
    // Written as i + 1 < size because size() - 1 would wrap on an empty string; the empty datagram
    // case needs "" to give no bytes.
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes bytesOf(const QByteArray& data)
{
    // Converting each char to uint8_t makes a byte such as 0xC3 compare as 195 even where char is
    // signed.
    return Bytes(data.begin(), data.end());
}

// The bytes after the 4-byte "/a" address: tags and value.
Bytes argumentBytes(const Arg& arg)
{
    // "/a" and its zero byte take three bytes, padded to four, so the tag string always starts at
    // offset 4 here.
    const auto all = OSCMessage{"/a", {arg}}.encoded();
    return Bytes(all.begin() + 4, all.end());
}

TEST(OSCMessageCodec, WritesArgumentsAsLaidOut)
{
    struct Case {
        Arg arg;
        std::string tagAndValue;
    };
    // Integers too wide for the 32-bit "i" tag are clamped, not wrapped: 3000000000 becomes 7F FF
    // FF FF. Floats are narrowed to 32 bits, so 0.1 is rounded to 3D CC CC CD and 1e300 becomes
    // infinity. A string needs at least one zero byte before padding, which is why "abcd" takes
    // eight bytes and "abc" only four.
    const Case cases[] = {
        {Arg::makeInt(-1), "2C 69 00 00 FF FF FF FF"},
        {Arg::makeInt(3000000000), "2C 69 00 00 7F FF FF FF"},
        {Arg::makeInt(-3000000000), "2C 69 00 00 80 00 00 00"},
        {Arg::makeFloat(0.5), "2C 66 00 00 3F 00 00 00"},
        {Arg::makeFloat(0.1), "2C 66 00 00 3D CC CC CD"},
        {Arg::makeFloat(INFINITY), "2C 66 00 00 7F 80 00 00"},
        {Arg::makeFloat(1e300), "2C 66 00 00 7F 80 00 00"},
        {Arg::makeString("abc"), "2C 73 00 00 61 62 63 00"},
        {Arg::makeString("abcd"), "2C 73 00 00 61 62 63 64 00 00 00 00"},
        {Arg::makeString(""), "2C 73 00 00 00 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argumentBytes(c.arg), hex(c.tagAndValue)) << c.tagAndValue;

    // Without arguments the tag string is still written, as a lone comma padded to four bytes. The
    // address is 11 characters, so its zero byte completes 12 and no padding follows.
    EXPECT_EQ(OSCMessage({"/brevant/go", {}}).encoded(), hex("2F 62 72 65 76 61 6E 74 2F 67 6F 00 2C 00 00 00"));
    const auto back = OSCMessage::decode(OSCMessage{"/a", {Arg::makeFloat(0.1)}}.encoded());
    ASSERT_TRUE(back);
    // Exact equality holds because decoding widens the nearest 32-bit float to 0.1 without further
    // rounding.
    EXPECT_EQ(*back->args[0].asFloat(), 0.10000000149011612);
}

// The expected bytes come from oscsend, not from this codec, so a mistake made alike in encoding
// and decoding would still show here.
TEST(OSCMessageCodec, EncodesAsLibloDoes)
{
    testing::ensureNetApplication();
    struct Case {
        OSCMessage message;
        QStringList oscsend;
    };
    // Each row pairs a message with oscsend's arguments: address, type string, then the values as
    // text. "Intro – Ü" checks that padding counts UTF-8 bytes, not characters: its 9 characters
    // are 12 bytes, so with the zero byte it fills 16.
    const Case cases[] = {
        {{"/brevant/go", {}}, {"/brevant/go", ""}},
        {{"/brevant/status/time", {Arg::makeFloat(12.3), Arg::makeFloat(47.5), Arg::makeInt(1)}},
         {"/brevant/status/time", "ffi", "12.3", "47.5", "1"}},
        {{"/brevant/status/track", {Arg::makeInt(-7), Arg::makeString("Intro – Ü")}},
         {"/brevant/status/track", "is", "-7", "Intro – Ü"}},
        {{"/x", {Arg::makeString("abcd"), Arg::makeString(""), Arg::makeInt(2147483647)}},
         {"/x", "ssi", "abcd", "", "2147483647"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message.encoded(), bytesOf(testing::oscsendBytes(c.oscsend))) << c.message.address;
}

TEST(OSCMessageCodec, ReadsEveryTagLibloWrites)
{
    testing::ensureNetApplication();
    // Twelve tags but nine values, since T, F and N carry no data.
    const auto data = bytesOf(testing::oscsendBytes(
        {"/all", "ihfdsScmTFNs", "-5", "4294967296", "0.25", "-1e300", "text", "sym", "x", "01020304", "end"}));
    const auto message = OSCMessage::decode(data);
    ASSERT_TRUE(message);
    // Seven arguments remain. Both integer widths become ints, both float widths become floats,
    // and s and S both become strings. The char and MIDI values yield no argument, yet their four
    // bytes each must be stepped over, or the closing "end" would be read from the wrong place.
    const std::vector<Arg> expected{Arg::makeInt(-5),       Arg::makeInt(4294967296), Arg::makeFloat(0.25),
                                    Arg::makeFloat(-1e300), Arg::makeString("text"),  Arg::makeString("sym"),
                                    Arg::makeString("end")};
    EXPECT_EQ(message->args, expected);
}

TEST(OSCMessageCodec, ReadsOrRefusesEachDatagramShape)
{
    struct Case {
        const char* what;
        std::string bytes;
        // nullopt means the whole datagram is refused, which differs from a message whose argument
        // list is empty.
        std::optional<OSCMessage> expected;
    };
    // The trailing space lets a case append more bytes; hex() ignores it when the address stands
    // alone.
    const std::string addr = "2F 61 00 00 "; // "/a"
    // A known tag whose value is cut short refuses the whole datagram, even when earlier arguments
    // were readable. An unknown tag has no known length, so decoding stops there and keeps what
    // came before: ",ixs" gives only the int. The blob size 7F FF FF FF no longer fits a signed
    // 32-bit int once rounded up to a multiple of four, so the length check must not wrap. In the
    // bundle, the byte after "#bundle" and its zero is no comma, so no tags are read.
    const Case cases[] = {
        {"padded address alone", addr, OSCMessage{"/a", {}}},
        {"tags without a comma", addr + "69 00 00 00 00 00 00 01", OSCMessage{"/a", {}}},
        {"tag string exactly ','", addr + "2C 00 00 00", OSCMessage{"/a", {}}},
        {"address without a zero byte", "2F 61 62 63", std::nullopt},
        {"address ending inside its padding", "2F 61 62 63 64 00", std::nullopt},
        {"empty datagram", "", std::nullopt},
        {"float cut off after an int", addr + "2C 69 66 00 00 00 00 01", std::nullopt},
        {"unknown tag ends decoding", addr + "2C 69 78 73 00 00 00 00 00 00 00 01 61 62 63 00",
         OSCMessage{"/a", {Arg::makeInt(1)}}},
        {"T adds nothing", addr + "2C 54 69 00 00 00 00 09", OSCMessage{"/a", {Arg::makeInt(9)}}},
        {"h as high and low word", addr + "2C 68 00 00 00 00 00 01 00 00 00 00",
         OSCMessage{"/a", {Arg::makeInt(4294967296)}}},
        {"h of all ones is -1", addr + "2C 68 00 00 FF FF FF FF FF FF FF FF", OSCMessage{"/a", {Arg::makeInt(-1)}}},
        {"d as a bit pattern", addr + "2C 64 00 00 3F F8 00 00 00 00 00 00", OSCMessage{"/a", {Arg::makeFloat(1.5)}}},
        {"h cut short", addr + "2C 68 00 00 00 00 00 01", std::nullopt},
        {"blob of 5 skips 8", addr + "2C 62 69 00 00 00 00 05 01 02 03 04 05 00 00 00 00 00 00 07",
         OSCMessage{"/a", {Arg::makeInt(7)}}},
        {"blob past the end", addr + "2C 62 00 00 00 00 00 05 01 02 03 04", std::nullopt},
        {"blob of negative size", addr + "2C 62 00 00 FF FF FF FF", std::nullopt},
        {"blob near the 32-bit limit", addr + "2C 62 00 00 7F FF FF FF 00", std::nullopt},
        {"time tag skipped", addr + "2C 74 69 00 00 00 00 01 00 00 00 02 00 00 00 03",
         OSCMessage{"/a", {Arg::makeInt(3)}}},
        {"time tag cut short", addr + "2C 74 00 00 00 00 00 01", std::nullopt},
        {"midi then int", addr + "2C 6D 69 00 01 02 03 04 00 00 00 05", OSCMessage{"/a", {Arg::makeInt(5)}}},
        {"char cut short", addr + "2C 63 00 00 00 00", std::nullopt},
        {"string cut inside its padding", addr + "2C 73 00 00 61 62 63 64 00", std::nullopt},
        {"string without a zero byte", addr + "2C 73 00 00 61 62 63 64", std::nullopt},
        {"invalid UTF-8 reads as empty, then goes on", addr + "2C 73 69 00 C3 28 00 00 00 00 00 02",
         OSCMessage{"/a", {Arg::makeString(""), Arg::makeInt(2)}}},
        {"overlong UTF-8 is invalid", addr + "2C 73 00 00 C0 AF 00 00", OSCMessage{"/a", {Arg::makeString("")}}},
        {"multi-byte tag is unknown", addr + "2C C3 A9 69 00 00 00 00 00 00 00 01", OSCMessage{"/a", {}}},
        {"bundle is an address with no arguments", "23 62 75 6E 64 6C 65 00 00 00 00 00 00 00 00 01 00 00 00 10",
         OSCMessage{"#bundle", {}}},
        {"bytes after the last argument are ignored", addr + "2C 69 00 00 00 00 00 01 DE AD",
         OSCMessage{"/a", {Arg::makeInt(1)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OSCMessage::decode(hex(c.bytes)), c.expected) << c.what;
}

} // namespace
} // namespace brevant
