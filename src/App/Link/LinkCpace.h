#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

using Bytes = std::vector<std::uint8_t>;

// PIN admission without the PIN on the wire: CPace over ristretto255 with SHA-512, the backup
// as initiator (A), the main as responder (B). Each side proves it derived the same key with a
// tag; a wrong PIN gives a tag that does not verify, and an eavesdropper or a fake peer learns
// only whether its one guess was right.
namespace LinkCpace {

constexpr std::size_t shareSize = 32;
constexpr std::size_t tagSize = 64;
constexpr std::size_t sessionIdSize = 16;
constexpr std::size_t keySize = 64;

// Building blocks, exposed for the published test vectors.
Bytes prependLength(const Bytes& data);
Bytes generatorString(std::string_view dsi, const Bytes& prs, const Bytes& ci, const Bytes& sid);
// The group generator for a PIN: none when the hash maps to the identity (never in practice).
std::optional<std::array<std::uint8_t, 32>> generator(const Bytes& prs, const Bytes& ci, const Bytes& sid);
// y·g; none when the result is the identity or the point is not valid.
std::optional<std::array<std::uint8_t, 32>> scalarMult(const std::array<std::uint8_t, 32>& scalar,
                                                       const std::array<std::uint8_t, 32>& point);
// The intermediate session key of the initiator-responder transcript.
std::array<std::uint8_t, keySize> sessionKey(const Bytes& sid, const std::array<std::uint8_t, 32>& k, const Bytes& ya,
                                             const Bytes& ada, const Bytes& yb, const Bytes& adb);
// The tag one side sends over its own share, keyed from the session key.
std::array<std::uint8_t, tagSize> tag(const std::array<std::uint8_t, keySize>& isk, const Bytes& share,
                                      const Bytes& ad);
bool tagsEqual(const Bytes& received, const std::array<std::uint8_t, tagSize>& expected);

// One side of one exchange. The secret scalar is wiped when the value dies.
class Party {
public:
    // Draws a fresh scalar; `pin` is the four digits both sides were given.
    Party(std::string_view pin, Bytes sid);
    // A fixed scalar, for the test vectors only.
    Party(std::string_view pin, Bytes sid, const std::array<std::uint8_t, 32>& scalar);
    ~Party();
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;
    Party(Party&&) noexcept;
    Party& operator=(Party&&) noexcept;

    // This side's share; empty when the generator could not be made.
    const Bytes& share() const { return share_; }
    const Bytes& sessionId() const { return sid_; }

    // Takes the peer's share and derives the session key; false for a share that is not a
    // valid point (the exchange is then abandoned).
    bool receive(const Bytes& peerShare, bool asInitiator);
    // The tags, valid after receive().
    std::array<std::uint8_t, tagSize> initiatorTag() const;
    std::array<std::uint8_t, tagSize> responderTag() const;
    const std::array<std::uint8_t, keySize>& key() const { return isk_; }

private:
    Bytes sid_;
    std::array<std::uint8_t, 32> scalar_{};
    Bytes share_;
    Bytes ya_;
    Bytes yb_;
    std::array<std::uint8_t, keySize> isk_{};
};

// Lower-case hexadecimal, and back (none for odd length or other characters).
std::string hex(const std::uint8_t* data, std::size_t size);
inline std::string hex(const Bytes& data)
{
    return hex(data.data(), data.size());
}
std::optional<Bytes> fromHex(std::string_view text);

} // namespace LinkCpace
} // namespace brevant
