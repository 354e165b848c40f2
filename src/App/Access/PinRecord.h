#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// A salted PBKDF2-HMAC-SHA256 record of a PIN, stored instead of the PIN itself:
// "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
class PinRecord {
public:
    static constexpr std::string_view prefix = "pbkdf2-sha256$";
    static constexpr std::uint32_t defaultIterations = 100000;

    // A record of `pin` with a fresh random salt.
    static PinRecord make(std::string_view pin, std::uint32_t iterations = defaultIterations);
    // None when the text is not a well-formed record.
    static std::optional<PinRecord> parse(std::string_view text);
    // Whether stored text claims to be a record (well-formed or damaged).
    static bool looksLikeRecord(std::string_view text) { return text.substr(0, prefix.size()) == prefix; }

    // Compares in constant time.
    bool matches(std::string_view pin) const;
    std::string text() const;

private:
    std::uint32_t iterations_ = defaultIterations;
    std::vector<unsigned char> salt_;
    std::vector<unsigned char> key_;
};

// Compares two texts in time that depends on their lengths only.
bool equalInConstantTime(std::string_view a, std::string_view b);

} // namespace brevant
