#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// A 128-bit identifier. Written in canonical upper-case form (8-4-4-4-12), as documents,
// messages and identifiers carry it; read case-insensitively.
class Uuid {
public:
    Uuid() = default; // all zero
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) identifier.
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNull() const;

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace brevant

template <>
struct std::hash<brevant::Uuid> {
    std::size_t operator()(const brevant::Uuid& id) const noexcept;
};
