/*
 * Turns a PIN into a salted key that is slow to compute, and checks a later entry by deriving the
 * key again with the stored salt and iteration count. Making and matching share one derivation, so
 * changing its hash or key length would stop stored records from matching. The text form carries
 * the count, salt and key, and parsing refuses text that does not fit that form exactly. A failure
 * in OpenSSL throws, while malformed text gives an empty optional.
 */
#include "App/Access/PinRecord.h"

#include <charconv>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace brevant {
namespace {

constexpr std::size_t saltBytes = 16;
constexpr std::size_t keyBytes = 32;
// Bounds the work a stored record can demand of matches, and keeps the count within the int that
// OpenSSL takes. Only parse checks it, so a count given to make must lie in 1 to 10000000 for its
// text to be read back.
constexpr std::uint32_t maxIterations = 10000000;

std::vector<unsigned char> derive(std::string_view pin, const std::vector<unsigned char>& salt,
                                  std::uint32_t iterations)
{
    std::vector<unsigned char> key(keyBytes);
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()), key.data())
        != 1)
        throw std::runtime_error("PIN key derivation failed");
    return key;
}

std::string toHex(const std::vector<unsigned char>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) {
        // High half first: 0xaf becomes "af".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::optional<std::vector<unsigned char>> fromHex(std::string_view text, std::size_t bytes)
{
    if (text.size() != bytes * 2)
        return std::nullopt;
    std::vector<unsigned char> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        const auto* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // from_chars stops at the first non-hex character without an error, so "4g" gives 4 with
        // `end` one short; the second test rejects it.
        if (error != std::errc() || end != first + 2)
            return std::nullopt;
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

} // namespace

PinRecord PinRecord::make(std::string_view pin, std::uint32_t iterations)
{
    PinRecord record;
    record.iterations_ = iterations;
    record.salt_.resize(saltBytes);
    if (RAND_bytes(record.salt_.data(), static_cast<int>(record.salt_.size())) != 1)
        throw std::runtime_error("no random bytes for the PIN salt");
    record.key_ = derive(pin, record.salt_, iterations);
    return record;
}

std::optional<PinRecord> PinRecord::parse(std::string_view text)
{
    if (!looksLikeRecord(text))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    const auto first = text.find('$');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = text.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    PinRecord record;
    const auto count = text.substr(0, first);
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), record.iterations_);
    // An empty count or one too big for 32 bits fails through `error`, and "100x" through `end`.
    if (error != std::errc() || end != count.data() + count.size() || record.iterations_ == 0
        || record.iterations_ > maxIterations)
        return std::nullopt;
    auto salt = fromHex(text.substr(first + 1, second - first - 1), saltBytes);
    // A third '$' would fall into the key text and make it fail here.
    auto key = fromHex(text.substr(second + 1), keyBytes);
    if (!salt || !key)
        return std::nullopt;
    record.salt_ = std::move(*salt);
    record.key_ = std::move(*key);
    return record;
}

bool PinRecord::matches(std::string_view pin) const
{
    const auto key = derive(pin, salt_, iterations_);
    return CRYPTO_memcmp(key.data(), key_.data(), key.size()) == 0;
}

std::string PinRecord::text() const
{
    return std::string(prefix) + std::to_string(iterations_) + "$" + toHex(salt_) + "$" + toHex(key_);
}

bool equalInConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Two empty texts are equal without the call, as their data pointers may be null.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace brevant
