#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// An update could not be checked, verified or installed; what() is the reason for the operator.
class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* updateNotVerifiedText = "The update could not be verified and was not installed.";

// One version offered by the update feed.
struct UpdateItem {
    std::string version;
    std::string url; // https only
    std::uint64_t length = 0; // of the archive, in bytes
    std::string sha256; // of the archive, lower-case hex
    std::string signature; // Ed25519 signature of the archive's bytes (64 raw bytes)
    std::string notes;
    bool operator==(const UpdateItem&) const = default;
};

// The largest feed read; a longer body is refused.
inline constexpr std::size_t maxFeedBytes = 1024 * 1024;

// Whether `signature` is a valid Ed25519 signature of `message` by the key in `publicKeyPem`.
// A key that is not an Ed25519 public key verifies nothing.
bool verifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signature);

// The feed's items once its detached signature is proven: nothing of an unverified feed is
// parsed. Throws UpdateError for a wrong signature, a feed that is not of the expected shape, or
// any item that is incomplete or names an address other than https.
std::vector<UpdateItem> readVerifiedFeed(std::string_view feed, std::string_view signature,
                                         std::string_view publicKeyPem);

// Checks a downloaded archive against its feed item: length first, then SHA-256, then the
// signature. Throws UpdateError(updateNotVerifiedText) on any mismatch; the caller deletes it.
void verifyArchive(const std::filesystem::path& archive, const UpdateItem& item, std::string_view publicKeyPem);

} // namespace brevant
