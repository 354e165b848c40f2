/*
 * Turns a PIN known to both sides into a shared 64-byte key and two proof tags. A Party hashes the
 * PIN, the channel text and the session id to a group point and multiplies it by its scalar to get
 * its share. receive() multiplies the peer's share by the same scalar and hashes the transcript
 * into the key. The tags are keyed from that key, so receive() must succeed before they mean
 * anything. Fields that vary in length enter the hashes behind a length prefix, so two different
 * field lists can't run together into the same bytes.
 */
#include "App/Link/LinkCpace.h"

#include <sodium.h>

#include <stdexcept>

namespace brevant::LinkCpace {
namespace {

constexpr std::string_view dsi = "CPaceRistretto255";
// The input block of SHA-512 in bytes; generatorString() pads up to it.
constexpr std::size_t hashBlockSize = 128;
// The channel: this application's link, protocol 1; both sides use the same text.
const Bytes& channel()
{
    static const Bytes ci = [] {
        const std::string_view text = "Brevant Link 1";
        return Bytes(text.begin(), text.end());
    }();
    return ci;
}

void ensureSodium()
{
    // The static runs sodium_init() once, even when threads meet here. A negative result is kept,
    // so later calls throw as well.
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not start");
}

void append(Bytes& out, const Bytes& data)
{
    out.insert(out.end(), data.begin(), data.end());
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& data)
{
    return Bytes(data.begin(), data.end());
}

} // namespace

// Writes the size in base 128, low seven bits first, with the top bit set on each byte except the
// last, then the data. A size of 300 is 2 * 128 + 44 and gives AC 02. Empty data still gives one
// byte, 00, because the loop body runs before its test.
Bytes prependLength(const Bytes& data)
{
    Bytes out;
    std::size_t length = data.size();
    do {
        const auto low = static_cast<std::uint8_t>(length & 0x7f);
        length >>= 7;
        out.push_back(length ? static_cast<std::uint8_t>(low | 0x80) : low);
    } while (length);
    append(out, data);
    return out;
}

Bytes generatorString(std::string_view dsiText, const Bytes& prs, const Bytes& ci, const Bytes& sid)
{
    const Bytes d = bytesOf(dsiText);
    const std::size_t used = 1 + prependLength(prs).size() + prependLength(d).size();
    // With the 17-byte dsi and a four-digit PIN, used is 1 + 5 + 18 = 24 and zpad is 104: the
    // domain text, the PIN and the padding fill exactly one 128-byte block, and ci starts the
    // next. The 1 is the padding's own length byte, enough because zpad stays below 128. Input
    // that already fills the block gets no zeros.
    const std::size_t zpad = used < hashBlockSize ? hashBlockSize - used : 0;
    Bytes out;
    append(out, prependLength(d));
    append(out, prependLength(prs));
    append(out, prependLength(Bytes(zpad, 0)));
    append(out, prependLength(ci));
    append(out, prependLength(sid));
    return out;
}

std::optional<std::array<std::uint8_t, 32>> generator(const Bytes& prs, const Bytes& ci, const Bytes& sid)
{
    ensureSodium();
    const Bytes text = generatorString(dsi, prs, ci, sid);
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> hash{};
    crypto_hash_sha512(hash.data(), text.data(), text.size());
    std::array<std::uint8_t, 32> g{};
    crypto_core_ristretto255_from_hash(g.data(), hash.data());
    // The hash comes from the PIN, so it does not stay on the stack.
    sodium_memzero(hash.data(), hash.size());
    if (!crypto_core_ristretto255_is_valid_point(g.data()))
        return std::nullopt;
    return g;
}

std::optional<std::array<std::uint8_t, 32>> scalarMult(const std::array<std::uint8_t, 32>& scalar,
                                                       const std::array<std::uint8_t, 32>& point)
{
    ensureSodium();
    std::array<std::uint8_t, 32> out{};
    // Refuses invalid encodings and an identity result.
    if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), point.data()) != 0)
        return std::nullopt;
    return out;
}

std::array<std::uint8_t, keySize> sessionKey(const Bytes& sid, const std::array<std::uint8_t, 32>& k, const Bytes& ya,
                                             const Bytes& ada, const Bytes& yb, const Bytes& adb)
{
    ensureSodium();
    Bytes text;
    // Both sides must hash the same fields in the same order, so the shares go in by role,
    // initiator first, and not by who is calling.
    append(text, prependLength(bytesOf(std::string_view("CPaceRistretto255_ISK"))));
    append(text, prependLength(sid));
    append(text, prependLength(bytesOf(k)));
    append(text, prependLength(ya));
    append(text, prependLength(ada));
    append(text, prependLength(yb));
    append(text, prependLength(adb));
    std::array<std::uint8_t, keySize> isk{};
    crypto_hash_sha512(isk.data(), text.data(), text.size());
    // The transcript contains the shared point k, so it is wiped once hashed.
    sodium_memzero(text.data(), text.size());
    return isk;
}

std::array<std::uint8_t, tagSize> tag(const std::array<std::uint8_t, keySize>& isk, const Bytes& share, const Bytes& ad)
{
    ensureSodium();
    // The MAC key is a hash of a label and the session key, so the session key itself never keys
    // the HMAC. Both parts have a fixed length and need no prefix.
    Bytes keyText = bytesOf(std::string_view("CPaceMac"));
    append(keyText, bytesOf(isk));
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> macKey{};
    crypto_hash_sha512(macKey.data(), keyText.data(), keyText.size());
    sodium_memzero(keyText.data(), keyText.size());
    // With a 32-byte share and empty ad the message is 33 + 1 = 34 bytes.
    Bytes message = prependLength(share);
    append(message, prependLength(ad));
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&state, macKey.data(), macKey.size());
    crypto_auth_hmacsha512_update(&state, message.data(), message.size());
    std::array<std::uint8_t, tagSize> out{};
    crypto_auth_hmacsha512_final(&state, out.data());
    sodium_memzero(macKey.data(), macKey.size());
    return out;
}

bool tagsEqual(const Bytes& received, const std::array<std::uint8_t, tagSize>& expected)
{
    ensureSodium();
    // The size test comes first because crypto_verify_64 reads 64 bytes from each side. It takes
    // the same time wherever the bytes differ, so timing doesn't tell how much of a tag matched.
    return received.size() == tagSize && crypto_verify_64(received.data(), expected.data()) == 0;
}

// A missing generator or product does not throw: share_ stays empty, and receive() then returns
// false.
Party::Party(std::string_view pin, Bytes sid) : sid_(std::move(sid))
{
    ensureSodium();
    crypto_core_ristretto255_scalar_random(scalar_.data());
    const auto g = generator(bytesOf(pin), channel(), sid_);
    if (g)
        if (const auto y = scalarMult(scalar_, *g))
            share_ = bytesOf(*y);
}

Party::Party(std::string_view pin, Bytes sid, const std::array<std::uint8_t, 32>& scalar)
    : sid_(std::move(sid)), scalar_(scalar)
{
    ensureSodium();
    const auto g = generator(bytesOf(pin), channel(), sid_);
    if (g)
        if (const auto y = scalarMult(scalar_, *g))
            share_ = bytesOf(*y);
}

Party::~Party()
{
    sodium_memzero(scalar_.data(), scalar_.size());
    sodium_memzero(isk_.data(), isk_.size());
}

// Moving a std::array copies it, so the source's scalar and key are wiped by hand; otherwise they
// would stay in memory twice until the source dies.
Party::Party(Party&& other) noexcept
    : sid_(std::move(other.sid_)), scalar_(other.scalar_), share_(std::move(other.share_)), ya_(std::move(other.ya_)),
      yb_(std::move(other.yb_)), isk_(other.isk_)
{
    sodium_memzero(other.scalar_.data(), other.scalar_.size());
    sodium_memzero(other.isk_.data(), other.isk_.size());
}

Party& Party::operator=(Party&& other) noexcept
{
    // Without this test a self-move would wipe the party's own scalar and key.
    if (this != &other) {
        sid_ = std::move(other.sid_);
        scalar_ = other.scalar_;
        share_ = std::move(other.share_);
        ya_ = std::move(other.ya_);
        yb_ = std::move(other.yb_);
        isk_ = other.isk_;
        sodium_memzero(other.scalar_.data(), other.scalar_.size());
        sodium_memzero(other.isk_.data(), other.isk_.size());
    }
    return *this;
}

bool Party::receive(const Bytes& peerShare, bool asInitiator)
{
    // The copy below fills a fixed 32-byte array, so a share of another length must be turned away
    // first.
    if (share_.empty() || peerShare.size() != shareSize)
        return false;
    std::array<std::uint8_t, 32> point{};
    std::copy(peerShare.begin(), peerShare.end(), point.begin());
    const auto k = scalarMult(scalar_, point);
    if (!k)
        return false;
    // One side must pass true and the other false. If both took the same role, each would put its
    // own share in the same place and the two keys would differ.
    ya_ = asInitiator ? share_ : peerShare;
    yb_ = asInitiator ? peerShare : share_;
    isk_ = sessionKey(sid_, *k, ya_, {}, yb_, {});
    return true;
}

// This tag covers the initiator's share and the other one the responder's, so with different
// shares a side can't prove itself by echoing the tag it received.
std::array<std::uint8_t, tagSize> Party::initiatorTag() const
{
    return tag(isk_, ya_, {});
}

std::array<std::uint8_t, tagSize> Party::responderTag() const
{
    return tag(isk_, yb_, {});
}

std::string hex(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view text)
{
    if (text.size() % 2)
        return std::nullopt;
    // Takes both cases although hex() writes lower case only; -1 marks any other character.
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]);
        const int lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit is the high half: "2a" gives 2 * 16 + 10 = 42.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

} // namespace brevant::LinkCpace
