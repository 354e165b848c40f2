// The key exchange against the published ristretto255/SHA-512 test vectors.
#include <gtest/gtest.h>

#include "App/Link/LinkCpace.h"

namespace brevant {
namespace {

using namespace LinkCpace;

// The text must be valid hex, since the result is dereferenced unchecked.
Bytes h(std::string_view text)
{
    return *fromHex(text);
}

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& a)
{
    return hex(a.data(), a.size());
}

// The text may hold at most 64 hex digits, as the copy is bounded by the input alone; a shorter
// one leaves trailing zeros.
std::array<std::uint8_t, 32> array32(std::string_view text)
{
    const Bytes b = h(text);
    std::array<std::uint8_t, 32> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// The expected values in the vector tests hold only for exactly these input bytes.
const Bytes prs = {'P', 'a', 's', 's', 'w', 'o', 'r', 'd'};
const Bytes ci = h("6f630b425f726573706f6e6465720b415f696e69746961746f72");
const Bytes sid = h("7e4b4791d6a8ef019b936c79fb7f2c57");

TEST(LinkCpace, StringFunctions)
{
    EXPECT_EQ(hex(prependLength({})), "00");
    EXPECT_EQ(hex(prependLength({'1', '2', '3', '4'})), "0431323334");
    Bytes range(128);
    for (int i = 0; i < 128; ++i)
        range[i] = static_cast<std::uint8_t>(i);
    // Lengths are written seven bits at a time, low bits first, with the top bit marking a further
    // byte. 128 becomes 80 01, and the 00 after it is the first data byte.
    EXPECT_EQ(hex(prependLength(range)).substr(0, 6), "800100");
    const Bytes text = generatorString("CPaceRistretto255", prs, ci, sid);
    // The four inputs with their length bytes take 18 + 9 + 27 + 17 = 71 bytes. The other 101 are
    // 100 zeros and their length byte, which fill the first 128-byte SHA-512 block together with
    // the leading 18 + 9.
    EXPECT_EQ(text.size(), 172u);
    EXPECT_EQ(hex(text).substr(0, 56), "11435061636552697374726574746f3235350850617373776f726464");
}

TEST(LinkCpace, MatchesTheDraftVectors)
{
    const auto g = generator(prs, ci, sid);
    ASSERT_TRUE(g);
    EXPECT_EQ(hexOf(*g), "a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b");

    const auto ya = array32("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
    const auto yb = array32("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
    const auto Ya = scalarMult(ya, *g);
    const auto Yb = scalarMult(yb, *g);
    ASSERT_TRUE(Ya && Yb);
    EXPECT_EQ(hexOf(*Ya), "d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a");
    EXPECT_EQ(hexOf(*Yb), "08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307");
    // Each side multiplies the other's share by its own scalar; the order of the scalars does not
    // matter, so both reach one point.
    const auto ka = scalarMult(ya, *Yb);
    const auto kb = scalarMult(yb, *Ya);
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(hexOf(*ka), "e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09");
    EXPECT_EQ(*ka, *kb);

    const Bytes ada = {'A', 'D', 'a'}, adb = {'A', 'D', 'b'};
    // Both sides must pass the shares and their associated data in the same order, or their keys
    // differ.
    const auto isk = sessionKey(sid, *ka, Bytes(Ya->begin(), Ya->end()), ada, Bytes(Yb->begin(), Yb->end()), adb);
    EXPECT_EQ(hexOf(isk), "4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d"
                          "8346f30aa58377117eb20d527f2cbc5c76381f7fd372e89df8239f87f2e02ed1");
}

TEST(LinkCpace, RefusesInvalidAndIdentityPoints)
{
    const auto s = array32("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    EXPECT_EQ(hexOf(*scalarMult(s, array32("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"))),
              "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");
    // Only the first byte differs from the accepted point above, and that already makes the
    // encoding invalid.
    EXPECT_FALSE(scalarMult(s, array32("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")));
    EXPECT_FALSE(scalarMult(s, std::array<std::uint8_t, 32>{}));
    Party party("1234", sid);
    // A peer's share meets the same refusal: 32 zero bytes encode the identity, and 31 bytes are
    // the wrong length.
    EXPECT_FALSE(party.receive(Bytes(32, 0), true));
    EXPECT_FALSE(party.receive(Bytes(31, 1), true));
}

TEST(LinkCpace, OnlyTheSamePinGivesTagsThatVerify)
{
    for (const auto& [backupPin, mainPin, agree] :
         {std::tuple{"0427", "0427", true}, std::tuple{"0427", "0428", false}, std::tuple{"", "0427", false}}) {
        Party backup(backupPin, sid);
        Party main(mainPin, sid);
        // The flag is true for the initiator, so the two sides must pass opposite values.
        // Receiving succeeds even with different PINs; the mismatch shows only in the tags.
        ASSERT_TRUE(main.receive(backup.share(), false));
        ASSERT_TRUE(backup.receive(main.share(), true));
        const auto mainTag = main.responderTag();
        const auto backupTag = backup.initiatorTag();
        // Each side can compute both tags, so it checks the one it receives against its own copy.
        EXPECT_EQ(tagsEqual(Bytes(mainTag.begin(), mainTag.end()), backup.responderTag()), agree);
        EXPECT_EQ(tagsEqual(Bytes(backupTag.begin(), backupTag.end()), main.initiatorTag()), agree);
        EXPECT_NE(backup.share(), main.share());
    }
    // Fresh scalars: two runs with one PIN never share a key.
    Party a("0427", sid), b("0427", sid), c("0427", sid);
    ASSERT_TRUE(a.receive(b.share(), true) && b.receive(a.share(), false));
    Party d("0427", sid);
    ASSERT_TRUE(c.receive(d.share(), true) && d.receive(c.share(), false));
    EXPECT_NE(a.key(), c.key());
}

} // namespace
} // namespace brevant
