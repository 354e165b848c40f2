// Feed and archive verification with locally made keys: nothing unverified is accepted.

#include <QByteArray>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Core/Sha256.h"
#include "Platform/Update/UpdateVerification.h"
#include "UpdateFixtures.h"

using namespace brevant;
using namespace brevant::testing_update;

namespace {

// Runs feed reading and archive checking against key pairs generated in the test, so valid
// signatures can be made for any bytes, malformed feeds included. Each test first shows that a
// correct input passes, then walks a table of inputs that each depart from it and expects
// UpdateError. The item's length, digest and signature are all derived from the same archive
// bytes, so a case is wrong only where it was changed.
std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The signature covers the archive bytes themselves, not the digest text. It goes in as base64
// because dump() throws on strings that are not valid UTF-8, which raw signature bytes need not
// be.
nlohmann::json itemJson(const std::string& archive, const SigningKey& key)
{
    return {{"version", "1.1"},
            {"url", "https://updates.example/brevant-1.1.zip"},
            {"length", archive.size()},
            {"sha256", sha256Hex(archive)},
            {"signature", base64(key.sign(archive))},
            {"notes", "Fixes"}};
}

} // namespace

TEST(UpdateFeedVerification, OnlyAProvenWellFormedFeedIsRead)
{
    const SigningKey key;
    const SigningKey otherKey;
    const std::string archive = "archive bytes";
    const std::string good = nlohmann::json{{"items", {itemJson(archive, key)}}}.dump();

    const auto items = readVerifiedFeed(good, key.sign(good), key.publicPem());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, "1.1");
    EXPECT_EQ(items[0].length, archive.size());
    // The item holds the decoded signature bytes. Comparing them with a second sign() call relies
    // on the same key and bytes giving the same signature.
    EXPECT_EQ(items[0].signature, key.sign(archive));

    // Returns the feed text unsigned; the loop below signs it after the change, so the signature
    // still matches.
    const auto withItem = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json item = itemJson(archive, key);
        change(item);
        return nlohmann::json{{"items", {item}}}.dump();
    };
    std::string changedByte = good;
    // Flips the lowest bit of the middle byte, leaving the size as it was. The case passes the
    // signature of the unchanged text explicitly: left empty, the loop would sign the changed
    // text.
    changedByte[changedByte.size() / 2] ^= 1;
    struct Case {
        const char* what;
        std::string feed;
        std::string signature; // empty: signed by the right key
        std::string publicKey; // empty: the right key
    };
    // The first five cases fail on the signature or the key. From "not JSON" on, both are right,
    // so the content alone must get the feed refused.
    const std::vector<Case> cases = {
        {"another key signed it", good, otherKey.sign(good), ""},
        {"checked with another key", good, "", otherKey.publicPem()},
        {"a changed byte", changedByte, key.sign(good), ""},
        {"a short signature", good, key.sign(good).substr(0, 63), ""},
        {"no key", good, "", "not a key"},
        {"not JSON", "{items", "", ""},
        {"no items", "{}", "", ""},
        {"items not a list", R"({"items":{}})", "", ""},
        {"http address", withItem([](auto& i) { i["url"] = "http://updates.example/a.zip"; }), "", ""},
        {"file address", withItem([](auto& i) { i["url"] = "file:///etc/passwd"; }), "", ""},
        {"no length", withItem([](auto& i) { i.erase("length"); }), "", ""},
        {"negative length", withItem([](auto& i) { i["length"] = -1; }), "", ""},
        {"digest not hex", withItem([](auto& i) { i["sha256"] = std::string(64, 'z'); }), "", ""},
        {"short digest", withItem([](auto& i) { i["sha256"] = "abcd"; }), "", ""},
        {"signature not base64", withItem([](auto& i) { i["signature"] = "!!!"; }), "", ""},
        {"no version", withItem([](auto& i) { i["version"] = ""; }), "", ""},
        {"too large", std::string(maxFeedBytes + 1, ' '), "", ""},
    };
    for (const Case& c : cases) {
        // Signs the case's own text: "no items" gets a valid signature over "{}".
        const std::string signature = c.signature.empty() ? key.sign(c.feed) : c.signature;
        const std::string publicKey = c.publicKey.empty() ? key.publicPem() : c.publicKey;
        EXPECT_THROW(readVerifiedFeed(c.feed, signature, publicKey), UpdateError) << c.what;
    }
}

TEST(UpdateArchiveVerification, LengthDigestAndSignature)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/staged.zip";
    const SigningKey key;
    const SigningKey otherKey;
    const std::string archive(10000, 'a');
    UpdateItem item{"1.1", "https://u.example/a.zip", archive.size(), sha256Hex(archive), key.sign(archive), ""};

    const auto stage = [&](const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, before
        // verifyArchive reads the file. Truncation matters between cases: 10000 bytes follow the
        // 10001 of "long".
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    stage(archive);
    EXPECT_NO_THROW(verifyArchive(file, item, key.publicPem()));

    std::string changed = archive;
    // The size stays 10000, so the length check cannot be what refuses it.
    changed[5000] = 'b';
    struct Case {
        const char* what;
        std::string bytes;
        UpdateItem item;
    };
    UpdateItem wrongDigest = item;
    wrongDigest.sha256 = sha256Hex("other");
    UpdateItem otherSigner = item;
    // Length and digest still fit the archive; only the signer differs.
    otherSigner.signature = otherKey.sign(archive);
    // A changed byte with a digest that matches it: only the signature catches it.
    UpdateItem digestOfChanged = item;
    digestOfChanged.sha256 = sha256Hex(changed);
    const Case cases[] = {
        {"short", archive.substr(1), item},     {"long", archive + "x", item},
        {"changed byte", changed, item},        {"changed byte, digest to match", changed, digestOfChanged},
        {"wrong digest", archive, wrongDigest}, {"another key", archive, otherSigner},
    };
    for (const Case& c : cases) {
        stage(c.bytes);
        // Caught by hand to compare the text as well: each case must give the same message,
        // whichever check refused it.
        try {
            verifyArchive(file, c.item, key.publicPem());
            ADD_FAILURE() << c.what;
        } catch (const UpdateError& e) {
            EXPECT_STREQ(e.what(), "The update could not be verified and was not installed.") << c.what;
        }
    }
    // With the file gone, the otherwise correct item must still end in UpdateError, not in some
    // other exception.
    std::filesystem::remove(file);
    EXPECT_THROW(verifyArchive(file, item, key.publicPem()), UpdateError);
}
