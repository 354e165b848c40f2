#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brevant {

// SHA-256, for cache keys, content fingerprints, package manifests and show signatures.
// Feed bytes in pieces with update(), then take the digest once with finish().
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything fed so far. The hasher cannot be fed again afterwards.
    Digest finish();

    static Digest of(std::string_view bytes);
    // Throws FileError with the reason when the file cannot be read or is not a regular file
    // (a FIFO or a device is refused rather than read forever).
    static Digest ofFile(const std::filesystem::path& file);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal text of bytes: two digits per byte.
std::string toHex(const std::uint8_t* bytes, std::size_t size);
inline std::string toHex(const Sha256::Digest& digest)
{
    return toHex(digest.data(), digest.size());
}

inline std::string sha256Hex(std::string_view bytes)
{
    return toHex(Sha256::of(bytes));
}
inline std::string sha256HexOfFile(const std::filesystem::path& file)
{
    return toHex(Sha256::ofFile(file));
}

} // namespace brevant
