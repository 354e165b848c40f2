/*
 * Decides whether a feed or a downloaded archive may be used, by Ed25519 signatures checked
 * against a public key the caller passes. readVerifiedFeed checks the signature over the raw feed
 * bytes before parsing them, then turns each entry into an UpdateItem through itemFrom.
 * verifyArchive holds a file against the length, hash and signature of such an item. A failed
 * check throws UpdateError, except in verifyEd25519, which returns false.
 */
#include "Platform/Update/UpdateVerification.h"

#include <QByteArray>
#include <QUrl>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Platform/Core/Sha256.h"

namespace brevant {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool isLowerHex(std::string_view text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Any bad required field throws, and readVerifiedFeed does not catch it, so one bad entry rejects
// the whole feed. Only notes may be missing or of another type.
UpdateItem itemFrom(const nlohmann::json& object)
{
    const auto fail = [] {
        throw UpdateError("The update feed lists a version that is incomplete or not served over https.");
    };
    if (!object.is_object())
        fail();
    const auto text = [&](const char* key) -> std::string {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            fail();
        return it->get<std::string>();
    };
    UpdateItem item;
    item.version = text("version");
    item.url = text("url");
    item.sha256 = text("sha256");
    const auto length = object.find("length");
    // is_number_unsigned turns away negative numbers and anything written as a fraction, even
    // 12.0.
    if (length == object.end() || !length->is_number_unsigned() || length->get<std::uint64_t>() == 0)
        fail();
    item.length = length->get<std::uint64_t>();
    // Malformed base64 decodes to an empty array here, which the 64-byte check below refuses.
    const QByteArray signature =
        QByteArray::fromBase64(QByteArray::fromStdString(text("signature")), QByteArray::AbortOnBase64DecodingErrors);
    item.signature = signature.toStdString();
    if (const auto notes = object.find("notes"); notes != object.end() && notes->is_string())
        item.notes = notes->get<std::string>();
    const QUrl url(QString::fromStdString(item.url), QUrl::StrictMode);
    // Upper-case hex is refused because verifyArchive compares the hash as text.
    if (item.version.empty() || !url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()
        || item.sha256.size() != 64 || !isLowerHex(item.sha256) || item.signature.size() != 64)
        fail();
    return item;
}

} // namespace

bool verifyEd25519(std::string_view publicKeyPem, std::string_view message, std::string_view signature)
{
    if (signature.size() != 64)
        return false;
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    if (!bio)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing. It also needs the one-shot
    // EVP_DigestVerify below, not piecewise updates.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because an error can return a negative value, which would convert to true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size())
           == 1;
}

std::vector<UpdateItem> readVerifiedFeed(std::string_view feed, std::string_view signature,
                                         std::string_view publicKeyPem)
{
    if (feed.size() > maxFeedBytes)
        throw UpdateError("The update feed is too large.");
    if (!verifyEd25519(publicKeyPem, feed, signature))
        throw UpdateError("The update feed could not be verified.");
    // With exceptions turned off, bad JSON gives a discarded value, which is_object() turns away.
    // An empty items list is valid and gives an empty result.
    const nlohmann::json document = nlohmann::json::parse(feed, nullptr, false);
    if (!document.is_object() || !document.contains("items") || !document.at("items").is_array())
        throw UpdateError("The update feed could not be read.");
    std::vector<UpdateItem> items;
    for (const nlohmann::json& object : document.at("items"))
        items.push_back(itemFrom(object));
    return items;
}

void verifyArchive(const std::filesystem::path& archive, const UpdateItem& item, std::string_view publicKeyPem)
{
    std::error_code error;
    // The size is compared before the buffer is allocated, so a wrong length in the feed does not
    // cost memory. A symbolic link is refused.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(archive, error))
        || std::filesystem::file_size(archive, error) != item.length || error)
        throw UpdateError(updateNotVerifiedText);
    std::ifstream in(archive, std::ios::binary);
    std::string bytes(item.length, '\0');
    // A file that shrank or grew since the size check fails here.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))
        || in.peek() != std::char_traits<char>::eof())
        throw UpdateError(updateNotVerifiedText);
    // Hash and signature are both checked over the same bytes in memory, not over two reads of the
    // file.
    if (sha256Hex(bytes) != item.sha256 || !verifyEd25519(publicKeyPem, bytes, item.signature))
        throw UpdateError(updateNotVerifiedText);
}

} // namespace brevant
